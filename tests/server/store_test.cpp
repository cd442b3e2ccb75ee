// The same tests on both stores: SQLite in a temporary file and PostgreSQL in a cluster the
// test starts itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "server/postgres_cluster.h"
#include "server/sample_upload.h"
#include "server/store.h"

namespace brisquel::server {
namespace {

using testing::sampleBody;
using testing::SampleRun;

// Gives every test a fresh store, so ids and counts depend on nothing another test left behind.
// The parameter "sqlite" picks a temporary file; any other value starts a PostgreSQL cluster. A
// fatal failure in SetUp skips the test body but still runs TearDown, which therefore has to cope
// with members that were never set.
class StoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            // mkdtemp replaces the X's in place, so this must be a writable array and not a
            // pointer to a literal.
            char pattern[] = "/tmp/brisquel-store-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            directory_ = pattern;
            url_ = "sqlite:" + directory_ + "/results.db";
        } else {
            cluster_ = std::make_unique<testing::PostgresCluster>();
            ASSERT_TRUE(cluster_->ok()) << cluster_->error();
            url_ = cluster_->createDatabase("results");
            ASSERT_FALSE(url_.empty());
        }
        store_ = openStore(url_);
        store_->migrate();
    }
    void TearDown() override {
        // The store goes first, while the database behind it still exists; only then may the
        // cluster stop or the directory be deleted.
        store_.reset();
        cluster_.reset();
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_);
        }
    }

    // Creates the account on first use and afterwards returns the same id, so tests can call it
    // wherever they need an account's id.
    int64_t account(const std::string& name) {
        if (!store_->findAccount(name)) {
            EXPECT_TRUE(store_->addAccount(name, "hash of " + name, 1000));
        }
        return store_->findAccount(name)->id;
    }

    // Stores a sample run for its user; the id it got.
    int64_t store(const SampleRun& run, StoreOutcome expected = StoreOutcome::Stored) {
        UploadForm form;
        std::string reason;
        // The sample passes through the upload parser, so the store receives the same form
        // structure that a parsed request body gives.
        EXPECT_TRUE(parseUploadForm(sampleBody(run), form, reason)) << reason;
        int64_t id = 0;
        // The account is created here if needed. `id` is filled in for AlreadyStored too, which
        // lets a test compare a resent run with the first one.
        EXPECT_EQ(store_->storeUpload(account(run.user), form, uploadIdentity(run.user, form.data),
                                      2000, id),
                  expected);
        return id;
    }

    // A set forgets order and repeats, so this suits filter checks only; the paging test compares
    // vectors instead. At most 100 uploads are seen.
    std::set<int64_t> listed(const UploadFilter& filter) {
        std::set<int64_t> ids;
        for (const UploadSummary& upload : store_->listUploads(filter, std::nullopt, 100)) {
            ids.insert(upload.id);
        }
        return ids;
    }

    std::string directory_;
    std::string url_;
    std::unique_ptr<testing::PostgresCluster> cluster_;
    std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, Accounts) {
    EXPECT_TRUE(store_->addAccount("alice", "h1", 10));
    EXPECT_FALSE(store_->addAccount("alice", "h2", 11)) << "a name is taken once";
    EXPECT_TRUE(store_->addAccount("bob", "h3", 12));
    std::optional<Account> alice = store_->findAccount("alice");
    ASSERT_TRUE(alice);
    // Still "h1": the refused second addAccount must not have overwritten the first hash.
    EXPECT_EQ(alice->passwordHash, "h1");
    EXPECT_EQ(alice->createdAt, 10);
    EXPECT_FALSE(store_->findAccount("Alice")) << "names are exact";
    // The default sample run belongs to alice, which gives her the one upload counted below and
    // makes her removal without the flag fail.
    store(SampleRun{});
    std::vector<Account> all = store_->listAccounts();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "alice");
    EXPECT_EQ(all[0].uploads, 1);
    EXPECT_EQ(all[1].uploads, 0);
    EXPECT_EQ(all[0].passwordHash, "") << "lists carry no hashes";

    EXPECT_EQ(store_->removeAccount("carol", false), Store::RemoveOutcome::NoSuchAccount);
    EXPECT_EQ(store_->removeAccount("alice", false), Store::RemoveOutcome::HasUploads);
    EXPECT_TRUE(store_->findAccount("alice"));
    EXPECT_EQ(store_->removeAccount("bob", false), Store::RemoveOutcome::Removed);
    // With true, the account's uploads are deleted along with it; with false, the same call was
    // refused above and changed nothing.
    EXPECT_EQ(store_->removeAccount("alice", true), Store::RemoveOutcome::Removed);
    EXPECT_TRUE(store_->listAccounts().empty());
    EXPECT_TRUE(store_->listUploads({}, std::nullopt, 10).empty()) << "the uploads went with it";
}

TEST_P(StoreTest, UploadIsStoredOnceAndReadBackWhole) {
    SampleRun run;
    int64_t id = store(run);
    // Only freeMemory differs, and the run must still count as the same upload: that field takes
    // no part in the identity.
    SampleRun resent = run;
    resent.freeMemory = 99;
    EXPECT_EQ(store(resent, StoreOutcome::AlreadyStored), id);

    std::optional<StoredUpload> upload = store_->findUpload(id);
    ASSERT_TRUE(upload);
    UploadForm sent;
    std::string reason;
    ASSERT_TRUE(parseUploadForm(sampleBody(run), sent, reason));
    EXPECT_EQ(upload->fields, sent.data.fields) << "every field, in order, from the first send";
    EXPECT_EQ(upload->rawForm, sent.rawForm);
    EXPECT_EQ(upload->summary.account, "alice");
    EXPECT_EQ(upload->summary.receivedAt, 2000);
    EXPECT_EQ(upload->summary.glRenderer, "llvmpipe (test)");
    EXPECT_EQ(upload->summary.deviceName, "Test board");
    EXPECT_EQ(upload->summary.screenWidth, 480);
    ASSERT_EQ(upload->summary.results.size(), 2u);
    EXPECT_EQ(upload->summary.results[1].testId, 900);
    EXPECT_EQ(upload->summary.results[1].value, 4000);
    EXPECT_FALSE(store_->findUpload(id + 1000));

    // The third number of a result is its value; changing it alone must give a new identity.
    SampleRun other = run;
    other.results[0][2] = 301;
    EXPECT_NE(store(other), id) << "another run is another upload";
}

// Seven runs with overlapping properties: alice has the even ones and bob the odd; 0 to 3 use
// llvmpipe and 4 to 6 softpipe; the boards repeat 0, 1, 2. Only run 5 has test 901, and only run 6
// is 800 wide.
TEST_P(StoreTest, FiltersAndKeysetPages) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 7; ++i) {
        SampleRun run;
        run.user = i % 2 == 0 ? "alice" : "bob";
        run.renderer = i < 4 ? "llvmpipe" : "softpipe";
        run.deviceName = "board " + std::to_string(i % 3);
        run.width = i == 6 ? 800 : 480;
        // The value 300 + i keeps the runs distinct, so none is answered with AlreadyStored.
        run.results = {{100, 7, 300 + i}};
        if (i == 5) {
            run.results.push_back({901, 8, 7});
        }
        ids.push_back(store(run));
    }
    EXPECT_EQ(listed({}), std::set<int64_t>(ids.begin(), ids.end()));
    UploadFilter byRenderer;
    byRenderer.renderer = "softpipe";
    EXPECT_EQ(listed(byRenderer), (std::set<int64_t>{ids[4], ids[5], ids[6]}));
    UploadFilter byDevice;
    byDevice.device = "board 1";
    EXPECT_EQ(listed(byDevice), (std::set<int64_t>{ids[1], ids[4]}));
    UploadFilter byTest;
    byTest.test = 901;
    EXPECT_EQ(listed(byTest), (std::set<int64_t>{ids[5]}));
    UploadFilter byScreen;
    byScreen.screenWidth = 800;
    // 640 is the sample's default height, which the loop leaves alone.
    byScreen.screenHeight = 640;
    EXPECT_EQ(listed(byScreen), (std::set<int64_t>{ids[6]}));
    // Filter fields narrow each other: softpipe gives runs 4, 5 and 6, board 2 gives 2 and 5, and
    // only 5 is in both.
    UploadFilter both = byRenderer;
    both.device = "board 2";
    EXPECT_EQ(listed(both), (std::set<int64_t>{ids[5]}));
    // The quotes must be compared as plain text; pasted into the SQL, the condition would hold for
    // every row.
    UploadFilter hostile;
    hostile.renderer = "x' OR '1'='1";
    EXPECT_TRUE(listed(hostile).empty());

    // Pages of 3, newest first, meet every upload once.
    std::vector<int64_t> paged;
    std::optional<int64_t> before;
    // Seven uploads fill pages of 3, 3 and 1, and the fourth comes back empty. The limit of five
    // ends the loop even if a store kept returning the same page.
    for (int page = 0; page < 5; ++page) {
        std::vector<UploadSummary> uploads = store_->listUploads({}, before, 3);
        if (uploads.empty()) {
            break;
        }
        for (const UploadSummary& upload : uploads) {
            paged.push_back(upload.id);
        }
        // The last id is the cursor and is itself excluded, so the next page starts with the next
        // smaller id.
        before = uploads.back().id;
    }
    EXPECT_EQ(paged, std::vector<int64_t>(ids.rbegin(), ids.rend()));
    // Cursor and filter together: of the softpipe runs 4, 5 and 6, those before 6 are 5 and 4,
    // newest first.
    std::vector<UploadSummary> page = store_->listUploads(byRenderer, ids[6], 10);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id, ids[5]);
    EXPECT_EQ(page[0].results.size(), 2u);
}

TEST_P(StoreTest, TestValuesLeaveOutFailedResults) {
    for (int i = 0; i < 4; ++i) {
        SampleRun run;
        run.renderer = i < 3 ? "llvmpipe" : "softpipe";
        // A second number of 1 marks a failed result, so run 2 with its value 30 must be missing
        // below. Test 900 is there to show that its values do not leak into the answer for test
        // 100.
        run.results = {{100, i == 2 ? 1 : 7, 10 * (i + 1)}, {900, 8, 5}};
        store(run);
    }
    // The order of the values is left open, but a repeated or lost one would show.
    std::multiset<std::pair<std::string, int32_t>> values;
    for (const TestValue& value : store_->testValues(100, {})) {
        values.insert({value.renderer, value.value});
    }
    EXPECT_EQ(values, (std::multiset<std::pair<std::string, int32_t>>{
                          {"llvmpipe", 10}, {"llvmpipe", 20}, {"softpipe", 40}}));
    UploadFilter filter;
    filter.renderer = "softpipe";
    ASSERT_EQ(store_->testValues(100, filter).size(), 1u);
    EXPECT_TRUE(store_->testValues(500, {}).empty());
}

TEST_P(StoreTest, DeleteOnlyOwnUploadsAndGoneFromEveryAnswer) {
    SampleRun run;
    int64_t id = store(run);
    int64_t bob = account("bob");
    // Bob does not own the upload, so the call reports false and the upload must still be there
    // afterwards.
    EXPECT_FALSE(store_->deleteUpload(id, bob));
    EXPECT_TRUE(store_->findUpload(id));
    EXPECT_TRUE(store_->deleteUpload(id, account("alice")));
    // Deleting again gives false, the same answer as for someone else's upload.
    EXPECT_FALSE(store_->deleteUpload(id, account("alice")));
    EXPECT_FALSE(store_->findUpload(id));
    EXPECT_TRUE(store_->listUploads({}, std::nullopt, 10).empty());
    EXPECT_TRUE(store_->testValues(100, {}).empty());
    // The run may be sent again afterwards and is a new upload.
    EXPECT_GT(store(run), id);
}

// Runs 0 to 2 are alice's and run 3 is bob's; 0 and 1 use llvmpipe, 2 and 3 softpipe; the boards
// alternate. Run 0 alone is 800 wide, and run 1 fails test 100.
TEST_P(StoreTest, TestPointsFacetsAndAccountFilterServeThePages) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        SampleRun run;
        run.user = i == 3 ? "bob" : "alice";
        run.renderer = i < 2 ? "llvmpipe" : "softpipe";
        run.deviceName = "board " + std::to_string(i % 2);
        run.width = i == 0 ? 800 : 480;
        run.results = {{100, i == 1 ? 1 : 7, 10 * (i + 1)}, {900, 8, 5}};
        ids.push_back(store(run));
    }
    std::vector<TestPoint> points = store_->testPoints(100, {});
    ASSERT_EQ(points.size(), 3u) << "the failed result is left out";
    // Points come oldest first here, so the first one must be run 0 with its own renderer, board
    // and width.
    EXPECT_EQ(points[0].uploadId, ids[0]);
    EXPECT_EQ(points[0].renderer, "llvmpipe");
    EXPECT_EQ(points[0].deviceName, "board 0");
    EXPECT_EQ(points[0].screenWidth, 800);
    EXPECT_EQ(points[0].value, 10);
    UploadFilter bySoftpipe;
    bySoftpipe.renderer = "softpipe";
    EXPECT_EQ(store_->testPoints(100, bySoftpipe).size(), 2u);

    UploadFilter mine;
    mine.account = account("bob");
    EXPECT_EQ(listed(mine), (std::set<int64_t>{ids[3]}));

    // Each facet lists a distinct value once and in sorted order: four runs give two renderers,
    // two devices and two screen sizes.
    UploadFacets facets = store_->uploadFacets();
    EXPECT_EQ(facets.renderers, (std::vector<std::string>{"llvmpipe", "softpipe"}));
    EXPECT_EQ(facets.devices, (std::vector<std::string>{"board 0", "board 1"}));
    EXPECT_EQ(facets.screens, (std::vector<std::pair<int32_t, int32_t>>{{480, 640}, {800, 640}}));

    // Every deletion is counted, so pages that reuse what they read know to read again.
    const int64_t before = store_->deletionCount();
    EXPECT_TRUE(store_->deleteUpload(ids[0], account("alice")));
    EXPECT_EQ(store_->deletionCount(), before + 1);
    EXPECT_EQ(store_->removeAccount("bob", true), Store::RemoveOutcome::Removed);
    // Removing bob also deletes his run 3, and that must raise the count too; by how much is left
    // open.
    EXPECT_GT(store_->deletionCount(), before + 1);
    // Runs 1 and 2 are left, and run 1 failed test 100, so a single point remains.
    EXPECT_EQ(store_->testPoints(100, {}).size(), 1u);
}

TEST_P(StoreTest, SessionsAreFoundByHashUntilTheyExpireOrEnd) {
    const int64_t alice = account("alice");
    // The last two numbers are the creation and expiry times, and findSession gets the current
    // time from its caller, so no test has to wait.
    store_->createSession("hash-a", alice, 1000, 2000);
    std::optional<Session> found = store_->findSession("hash-a", 1500);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->accountId, alice);
    EXPECT_EQ(found->accountName, "alice");
    // The expiry time is already outside the session: at 1500 it is found, at 2000 it is not.
    EXPECT_FALSE(store_->findSession("hash-a", 2000)) << "expired";
    EXPECT_FALSE(store_->findSession("hash-b", 1500));
    store_->createSession("hash-b", alice, 1500, 9000);
    store_->deleteSession("hash-b");
    EXPECT_FALSE(store_->findSession("hash-b", 1600)) << "logged out";
    // Making a session drops the expired ones; removing the account ends its sessions.
    store_->createSession("hash-c", alice, 3000, 9000);
    // Time 0 lies before the expiry of hash-a, so a row still in the table would be found; the
    // miss shows that it was really deleted.
    EXPECT_FALSE(store_->findSession("hash-a", 0));
    EXPECT_EQ(store_->removeAccount("alice", true), Store::RemoveOutcome::Removed);
    // 3001 is well inside the life of hash-c, which leaves the account's removal as the only
    // reason for the miss.
    EXPECT_FALSE(store_->findSession("hash-c", 3001));
}

// recordFailure takes the keys to charge, the time of the failure, and a cutoff below which old
// entries are dropped; a cutoff of 0 drops nothing here.
TEST_P(StoreTest, ThrottleEntriesCountExpireAndClear) {
    store_->recordFailure({"account:alice", "address:1"}, 100, 0);
    store_->recordFailure({"account:alice", "address:1"}, 200, 0);
    store_->recordFailure({"account:bob", "address:1"}, 300, 0);
    EXPECT_EQ(store_->failuresSince("account:alice", 0), 2);
    // Of the failures at 100 and 200, only the second falls in the window from 150.
    EXPECT_EQ(store_->failuresSince("account:alice", 150), 1);
    EXPECT_EQ(store_->failuresSince("address:1", 0), 3);
    EXPECT_EQ(store_->failuresSince("account:carol", 0), 0);
    store_->clearFailures("account:alice");
    EXPECT_EQ(store_->failuresSince("account:alice", 0), 0);
    // Clearing one key leaves the others alone, although the same failures were recorded under
    // both.
    EXPECT_EQ(store_->failuresSince("address:1", 0), 3);
    // Entries older than the window are dropped when the next failure is recorded.
    store_->recordFailure({"address:2"}, 1000, 250);
    // The cutoff of 250 removed the entries at 100 and 200 under every key, not just the one being
    // recorded, and left the one at 300.
    EXPECT_EQ(store_->failuresSince("address:1", 0), 1);

    // A second connection to the database (another server process) sees the same counts.
    std::unique_ptr<Store> other = openStore(url_);
    EXPECT_EQ(other->failuresSince("address:1", 0), 1);
    other->recordFailure({"account:bob"}, 1001, 0);
    // Bob's failure at 300 plus the one at 1001 written through the other connection.
    EXPECT_EQ(store_->failuresSince("account:bob", 0), 2);
}

TEST_P(StoreTest, MigrationsAreRepeatableAndKeepTheSecret) {
    const int version = store_->schemaVersion();
    EXPECT_GE(version, 1);
    const std::string secret = store_->databaseSecret();
    EXPECT_EQ(secret.size(), 64u);
    int64_t id = store(SampleRun{});
    // Migrates a database that already holds data, through a second connection while the first is
    // still open; version, secret and upload must all survive.
    std::unique_ptr<Store> again = openStore(url_);
    again->migrate();
    EXPECT_EQ(again->schemaVersion(), version);
    EXPECT_EQ(again->databaseSecret(), secret);
    EXPECT_TRUE(again->findUpload(id));
}

// The lambda puts the store's name in the test name, as in Stores/StoreTest.Accounts/sqlite. Such
// names may hold only letters, digits and underscores, so a new parameter value must keep to
// these.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(OpenStore, UnusableUrlsAreRefused) {
    // In turn: an unknown scheme, a scheme without a path, a path without a scheme, and a file in
    // a directory that does not exist. openStore itself must throw, before any migrate().
    for (const char* url : {"mysql://x", "sqlite:", "results.db", "sqlite:/nonexistent/dir/x.db"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(openStore(url), StoreError);
    }
}

}  // namespace
}  // namespace brisquel::server
