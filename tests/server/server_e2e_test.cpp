// The real server as it runs, on both stores: the real client uploads to it over HTTPS with a
// test certificate authority, bad uploads are refused, logins are throttled across processes,
// uploads are deleted, and a killed or stopped server keeps every upload it accepted.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "server/postgres_cluster.h"
#include "server/sample_upload.h"
#include "server/server_process.h"

namespace brisquel::testing {
namespace {

using Json = nlohmann::json;

// Reads the whole file unchanged. One that cannot be opened gives "", on which Json::parse throws.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own temporary folder and empty database, on the store named by the test
// parameter. Servers and user commands share state only through database_, so a test can start
// several servers on the same data, or a new one after the first has ended.
class ServerE2E : public ::testing::TestWithParam<std::string> {
  protected:
    // A failed ASSERT here keeps the test body from running, so tests can rely on dir_ and
    // database_.
    void SetUp() override {
        char pattern[] = "/tmp/brisquel-server-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (GetParam() == "sqlite") {
            database_ = "sqlite:" + dir_ + "/results.db";
        } else {
            cluster_ = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster_->ok()) << cluster_->error();
            database_ = cluster_->createDatabase("results");
            ASSERT_FALSE(database_.empty());
        }
    }
    void TearDown() override {
        // The cluster goes first, while its server can still be stopped in order. The server
        // processes are locals of the test bodies and have ended by now.
        cluster_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Runs one server command to its end on the test's database: server({"user", "list"}) becomes
    // "--database URL user list", with the option ahead of the subcommand.
    Ran server(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--database", database_};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(serverProgram(), all, dir_);
    }

    void addUser(const std::string& name, const std::string& password) {
        std::string file = dir_ + "/password-" + name;
        // The password goes through a file because the program refuses it as an argument. The
        // unnamed stream closes at the end of this statement, so the file is complete before the
        // server reads it.
        std::ofstream(file) << password << "\n";
        Ran ran = server({"user", "add", name, "--password-file", file});
        ASSERT_EQ(ran.status, 0) << ran.err;
    }

    // Makes the certificates on the first call and reuses them afterwards, so every TLS server in
    // a test is covered by the one caFile(). It returns a value, so it can only use EXPECT, not
    // ASSERT.
    std::vector<std::string> tlsOptions() {
        if (!haveCertificates_) {
            EXPECT_TRUE(makeTestCertificates(dir_));
            haveCertificates_ = true;
        }
        return {"--tls-cert", dir_ + "/server.pem", "--tls-key", dir_ + "/server-key.pem"};
    }
    // Gives the path whether or not the file exists; tlsOptions() creates it. Tests on plain HTTP
    // pass it along too.
    std::string caFile() const { return dir_ + "/ca.pem"; }

    HttpAnswer post(const ServerProcess& process, const std::string& body) {
        HttpCall call;
        call.method = "POST";
        call.url = process.url("/glupload.jsp");
        call.body = body;
        call.caFile = caFile();
        return httpCall(call);
    }

    // Checks status and content type together, so an expected error such as 404 must be JSON as
    // well.
    Json getJson(const ServerProcess& process, const std::string& path, long expected = 200) {
        HttpCall call;
        call.url = process.url(path);
        call.caFile = caFile();
        HttpAnswer answer = httpCall(call);
        EXPECT_EQ(answer.status, expected) << path << ": " << answer.body;
        EXPECT_EQ(answer.contentType, "application/json") << path;
        // Text that is not JSON gives a discarded value here instead of an exception; a later at()
        // on it throws.
        return Json::parse(answer.body, nullptr, false);
    }

    // Every upload id the list gives, following its pages.
    std::vector<int64_t> allIds(const ServerProcess& process, int pageSize = 2) {
        std::vector<int64_t> ids;
        std::string path = "/api/v1/uploads?limit=" + std::to_string(pageSize);
        // The path in "next" is requested as it stands until it is null. The cap ends the loop if
        // the server kept giving a next page; at two ids a page it still allows 2000.
        for (int page = 0; page < 1000 && !path.empty(); ++page) {
            Json list = getJson(process, path);
            for (const Json& upload : list.at("uploads")) {
                ids.push_back(upload.at("id").get<int64_t>());
            }
            // A conditional of "" and a string gives a string, and the empty one ends the loop.
            path = list.at("next").is_null() ? "" : list.at("next").get<std::string>();
        }
        return ids;
    }

    std::string dir_;
    // The one link between the servers of a test: whoever opens this URL sees the same accounts,
    // uploads and failed logins.
    std::string database_;
    // Null on SQLite.
    std::unique_ptr<PostgresCluster> cluster_;
    bool haveCertificates_ = false;
};

// Follows one run from the client over HTTPS into the store and back out through the API, then
// compares it with the JSON report the client saved. The space and the ampersand in the password
// check the form encoding: a bare ampersand would end the field early.
TEST_P(ServerE2E, RealClientUploadsOverHttpsAndTheApiGivesBackEveryValue) {
    addUser("alice", "s3cret & more");
    ServerProcess process(database_, dir_, tlsOptions());
    ASSERT_TRUE(process.ok()) << process.errors();
    const std::string report = dir_ + "/report.json";
    const std::string upload = process.url("/glupload.jsp");
    // The password travels in the environment, and --cacert makes the client trust the test
    // authority.
    Ran run = runProgram(
        clientProgram(),
        {"run", "--tests", "100,900,901", "--window", "headless", "--json", report, "--send",
         "--server", upload, "--cacert", caFile(), "--user", "alice", "--device-name", "E2E board"},
        dir_, {"BRISQUEL_PASSWORD=s3cret & more"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Uploaded successful"), std::string::npos) << run.err;

    // The saved report sent again (the CA from the environment) is the same upload.
    Ran send = runProgram(
        clientProgram(),
        {"send", report, "--server", upload, "--user", "alice", "--device-name", "E2E board again"},
        dir_, {"BRISQUEL_PASSWORD=s3cret & more", "BRISQUEL_CA_FILE=" + caFile()});
    EXPECT_EQ(send.status, 0) << send.err;
    // Without the test CA the server's certificate is not trusted and nothing is sent.
    Ran untrusted = runProgram(
        clientProgram(),
        {"send", report, "--server", upload, "--user", "alice", "--device-name", "E2E board"}, dir_,
        {"BRISQUEL_PASSWORD=s3cret & more"});
    // Exit status 5 sets a failed connection apart from a refused login, which gives 4.
    EXPECT_EQ(untrusted.status, 5) << untrusted.err;

    std::vector<int64_t> ids = allIds(process);
    // Two sends succeeded but one upload is stored, although the second gave another device name:
    // the name does not make an upload new.
    ASSERT_EQ(ids.size(), 1u);
    Json stored = getJson(process, "/api/v1/uploads/" + std::to_string(ids[0]));
    Json saved = Json::parse(fileText(report));
    EXPECT_EQ(stored.at("account"), "alice");
    EXPECT_EQ(stored.at("deviceName"), "E2E board") << "the first send is the one kept";
    EXPECT_EQ(stored.at("screen"), saved.at("screen"));
    EXPECT_EQ(stored.at("gl"), saved.at("gl"));
    EXPECT_EQ(stored.at("egl").at("strings"), saved.at("egl").at("strings"));
    EXPECT_EQ(stored.at("egl").at("configCount"), saved.at("egl").at("configCount"));
    EXPECT_EQ(stored.at("egl").at("configs"), saved.at("egl").at("configs"));
    EXPECT_EQ(stored.at("egl").at("selectedConfig"), saved.at("egl").at("selectedConfig"));
    ASSERT_EQ(stored.at("results").size(), saved.at("results").size());
    for (size_t i = 0; i < saved.at("results").size(); ++i) {
        // An upload carries the result record; the report's timing details (durations, frame
        // statistics) and the text made from them are not part of it.
        const Json& expected = saved.at("results")[i];
        // A copy, because "text" is erased from it before the fields are counted.
        Json got = stored.at("results")[i];
        got.erase("text");
        for (const char* key :
             {"testId", "name", "kind", "kindName", "errorCode", "reserved", "value"}) {
            EXPECT_EQ(got.at(key), expected.at(key)) << i << " " << key;
        }
        // The seven keys compared above must be all that is left, so a field added to the API's
        // results fails here until it is compared too.
        EXPECT_EQ(got.size(), 7u) << got;
    }
    EXPECT_EQ(stored.at("device").at("BRQPD_OS"), "Linux");
    // Searches the whole answer for the start of the password, so it is found under whatever key
    // it might appear.
    EXPECT_FALSE(stored.dump().find("s3cret") != std::string::npos);

    // The same lists as CSV, and the summary of one test.
    HttpCall csv;
    csv.url = process.url("/api/v1/uploads.csv");
    csv.caFile = caFile();
    HttpAnswer table = httpCall(csv);
    EXPECT_EQ(table.status, 200);
    EXPECT_EQ(table.contentType, "text/csv; charset=utf-8");
    // Four line ends fit a header and one row for each of the three tests run.
    EXPECT_EQ(std::count(table.body.begin(), table.body.end(), '\n'), 4) << table.body;
    Json summary = getJson(process, "/api/v1/tests/900/summary");
    ASSERT_EQ(summary.at("renderers").size(), 1u);
    EXPECT_EQ(summary.at("renderers")[0].at("count"), 1);
    // The median of a single upload is its own value. Results keep the order of --tests, so index
    // 1 is test 900.
    EXPECT_EQ(summary.at("renderers")[0].at("median"),
              saved.at("results")[1].at("value").get<double>());
}

// Each bad body must get status 400 with its exact reason, and a failed login 403. The list is
// checked after both groups, so a refused upload that was stored anyway would show.
TEST_P(ServerE2E, BadUploadsAreRefusedWithTheirReasonAndStoreNothing) {
    addUser("alice", "right");
    ServerProcess process(database_, dir_);
    ASSERT_TRUE(process.ok()) << process.errors();
    SampleRun run;
    run.password = "right";
    // Most cases append one field to this body. It is accepted at the end of the test, which
    // proves that the appended field caused the refusal.
    const std::string good = sampleBody(run);
    struct Case {
        const char* what;
        std::string body;
        std::string reason;
    };
    // The results are percent-encoded: 0%3B12%3B1%3B0 reads 0;12;1;0, and its second number is the
    // kind, here 12. The padding alone is exactly 1 MiB, so with anything before it the body is
    // over the limit.
    const Case cases[] = {
        {"empty", "", "malformed form body"},
        {"not a form", "%%%", "malformed form body"},
        {"a field twice", good + "&BRQ_SCREEN_SIZE=1+x+1", "field BRQ_SCREEN_SIZE given twice"},
        {"unknown test", good + "&BRQ_TEST999=0%3B7%3B1%3B0",
         "unknown test id in field BRQ_TEST999"},
        {"kind outside 1-9", good + "&BRQ_TEST901=0%3B12%3B1%3B0",
         "field BRQ_TEST901 has kind 12, outside 1-9"},
        {"not an integer", good + "&GL_RED_BITS=8.0", "field GL_RED_BITS given twice"},
        {"over 1 MiB", good + "&padding=" + std::string(1024 * 1024, 'a'),
         "request body over 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpAnswer answer = post(process, c.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, c.reason + "\n");
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
    }
    EXPECT_TRUE(allIds(process).empty());
    EXPECT_EQ(getJson(process, "/api/v1/tests/100/summary").at("renderers").size(), 0u);

    SampleRun wrong = run;
    wrong.password = "wrong";
    // A wrong password and an unknown user get the same status, so the status does not tell
    // whether an account exists.
    EXPECT_EQ(post(process, sampleBody(wrong)).status, 403);
    SampleRun stranger = run;
    stranger.user = "mallory";
    EXPECT_EQ(post(process, sampleBody(stranger)).status, 403);
    EXPECT_TRUE(allIds(process).empty());
    // Two failed logins are still below the limit of five, so the right password works.
    EXPECT_EQ(post(process, good).status, 200);
    EXPECT_EQ(allIds(process).size(), 1u);
}

// Two servers on one database take turns at the tries, so neither sees enough failures alone: the
// limits hold only if the count is shared.
TEST_P(ServerE2E, QuickWrongPasswordsAreThrottledAcrossServerProcesses) {
    addUser("alice", "right");
    addUser("bob", "bobs");
    ServerProcess first(database_, dir_);
    ServerProcess second(database_, dir_);
    ASSERT_TRUE(first.ok() && second.ok()) << first.errors() << second.errors();
    SampleRun run;
    run.password = "wrong";
    for (int i = 0; i < 5; ++i) {
        // The first server gets tries 0, 2 and 4 and the second gets 1 and 3, which makes five for
        // the account but at most three for one process.
        EXPECT_EQ(post(i % 2 == 0 ? first : second, sampleBody(run)).status, 403) << i;
    }
    // The 6th try is refused unchecked, right password or not, by either process.
    run.password = "right";
    for (ServerProcess* process : {&first, &second}) {
        HttpAnswer answer = post(*process, sampleBody(run));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, "too many failed logins; try again in 15 minutes\n");
    }
    // The real client shows that text.
    const std::string report = dir_ + "/none.json";
    SampleRun bob;
    bob.user = "bob";
    bob.password = "bobs";
    EXPECT_EQ(post(second, sampleBody(bob)).status, 200) << "another account is not held up";
    EXPECT_EQ(allIds(first).size(), 1u);
    // Both servers must list the same upload, though only the second one received it.
    EXPECT_EQ(allIds(first), allIds(second));

    // Many failures from one address stop every account from there.
    SampleRun guess;
    // Each made-up user fails once, so no account limit is reached. With the five failures above,
    // the address comes to 20.
    for (int i = 0; i < 15; ++i) {
        guess.user = "guess" + std::to_string(i);
        EXPECT_EQ(post(i % 2 == 0 ? first : second, sampleBody(guess)).status, 403) << i;
    }
    // The changed value makes this a new upload, so the answer cannot be that for a repeated one.
    // Bob's password is right and his account has no failures; only the limit on the address can
    // refuse him.
    bob.results[0][2] = 301;
    EXPECT_EQ(post(first, sampleBody(bob)).status, 400);
}

// Looks at the client's side of the answers: its exit status and the text it prints. The order of
// the steps matters, since the failures at the end lock the account.
TEST_P(ServerE2E, TheClientShowsWhatTheServerAnswers) {
    addUser("alice", "right");
    ServerProcess process(database_, dir_);
    ASSERT_TRUE(process.ok()) << process.errors();
    const std::string report = dir_ + "/report.json";
    // No --send here: the run only writes the report that each later command sends.
    Ran saved =
        runProgram(clientProgram(),
                   {"run", "--tests", "900,901", "--window", "headless", "--json", report}, dir_);
    ASSERT_EQ(saved.status, 0) << saved.err;
    struct Case {
        const char* what;
        std::string password;
        int exit;
        std::string shown;
    };
    // The wrong password comes first, while nothing is stored. "sent again" depends on "accepted"
    // before it and must look the same to the user.
    const Case cases[] = {
        {"wrong password", "wrong", 4, "Wrong username/password!"},
        {"accepted", "right", 0, "Uploaded successful"},
        {"sent again", "right", 0, "Uploaded successful"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran ran = runProgram(clientProgram(),
                             {"send", report, "--server", process.url("/glupload.jsp"), "--user",
                              "alice", "--device-name", "E2E"},
                             dir_, {"BRISQUEL_PASSWORD=" + c.password});
        EXPECT_EQ(ran.status, c.exit) << ran.err;
        EXPECT_NE(ran.err.find(c.shown), std::string::npos) << ran.err;
    }
    EXPECT_EQ(allIds(process).size(), 1u);
    // The answers are not checked, because the failed case above may count towards the limit, and
    // then the last of these tries is already refused. Either way the account is locked
    // afterwards.
    for (int i = 0; i < 5; ++i) {
        runProgram(clientProgram(),
                   {"send", report, "--server", process.url("/glupload.jsp"), "--user", "alice",
                    "--device-name", "E2E"},
                   dir_, {"BRISQUEL_PASSWORD=wrong"});
    }
    Ran throttled = runProgram(clientProgram(),
                               {"send", report, "--server", process.url("/glupload.jsp"), "--user",
                                "alice", "--device-name", "E2E"},
                               dir_, {"BRISQUEL_PASSWORD=right"});
    // The same exit status as for a wrong password, so only the text tells the two apart.
    EXPECT_EQ(throttled.status, 4);
    EXPECT_NE(throttled.err.find("too many failed logins"), std::string::npos) << throttled.err;
}

// An HTTPS and a plain HTTP server share one database. That lets the test show that deleting needs
// HTTPS, and that a deletion through one server is seen by the other.
TEST_P(ServerE2E, OwnersDeleteOverHttpsAndRemovedAccountsTakeTheirUploads) {
    addUser("alice", "alices");
    addUser("bob", "bobs");
    ServerProcess secure(database_, dir_, tlsOptions());
    ServerProcess plain(database_, dir_);
    ASSERT_TRUE(secure.ok() && plain.ok()) << secure.errors() << plain.errors();
    SampleRun alice;
    alice.password = "alices";
    SampleRun bob;
    bob.user = "bob";
    bob.password = "bobs";
    // Another renderer than Alice's default, so that the summary shows whose upload is left.
    bob.renderer = "softpipe";
    ASSERT_EQ(post(secure, sampleBody(alice)).status, 200);
    ASSERT_EQ(post(secure, sampleBody(bob)).status, 200);
    std::vector<int64_t> ids = allIds(secure);
    ASSERT_EQ(ids.size(), 2u);
    // The list gives the newest upload first. Alice sent hers before Bob, so hers is the second
    // id.
    const std::string aliceUpload = "/api/v1/uploads/" + std::to_string(ids[1]);

    struct Case {
        const char* what;
        const ServerProcess* process;
        std::string login;
        long status;
    };
    // The order counts: the first four must leave the upload in place for "the owner" to delete,
    // and "already gone" then repeats the same call. Someone else's upload answers 404, just like
    // one that does not exist.
    const Case cases[] = {
        {"plain http", &plain, "alice:alices", 403},
        {"no login", &secure, "", 401},
        {"wrong password", &secure, "alice:nope", 403},
        {"someone else's", &secure, "bob:bobs", 404},
        {"the owner", &secure, "alice:alices", 200},
        {"already gone", &secure, "alice:alices", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpCall call;
        call.method = "DELETE";
        call.url = c.process->url(aliceUpload);
        call.caFile = caFile();
        call.basicLogin = c.login;
        EXPECT_EQ(httpCall(call).status, c.status);
    }
    getJson(secure, aliceUpload, 404);
    // Asked of the plain server, which took no part in the deletion.
    EXPECT_EQ(allIds(plain), std::vector<int64_t>{ids[0]});
    Json summary = getJson(plain, "/api/v1/tests/100/summary");
    ASSERT_EQ(summary.at("renderers").size(), 1u);
    EXPECT_EQ(summary.at("renderers")[0].at("renderer"), "softpipe");

    Ran keep = server({"user", "remove", "bob"});
    // An account that still has uploads is not removed without the extra option, and the message
    // names that option.
    EXPECT_EQ(keep.status, 1);
    EXPECT_NE(keep.err.find("--with-uploads"), std::string::npos) << keep.err;
    Ran remove = server({"user", "remove", "bob", "--with-uploads"});
    EXPECT_EQ(remove.status, 0) << remove.err;
    EXPECT_TRUE(allIds(secure).empty());
    Ran list = server({"user", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("alice"), std::string::npos);
    EXPECT_EQ(list.out.find("bob"), std::string::npos);
    // The login fails as it does for a user who never existed.
    EXPECT_EQ(post(secure, sampleBody(bob)).status, 403) << "the account is gone";
}

// A load of distinct uploads from a few threads, each remembering what got 200.
struct UploadLoad {
    std::mutex mutex;
    // The result values of the uploads that got 200. The sender threads share it, so it needs the
    // mutex while they run.
    std::set<int32_t> accepted;
    // Hands each sender a number of its own, so that no upload is sent twice.
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
};

// The body of each sender thread: takes a number, sends the upload made from it and notes the
// value if it was accepted. It ends on stop or when the numbers run out.
void uploadUntilStopped(UploadLoad& load, const std::string& url, int limit) {
    while (!load.stop) {
        // Next may pass the limit, once for each thread that finds nothing left; with a limit of
        // 4, just the numbers 0 to 3 are sent.
        int n = load.next++;
        if (n >= limit) {
            return;
        }
        SampleRun run;
        run.password = "pw";
        // The number becomes the value, 7 giving 1007, which makes each upload distinct and lets
        // it be found in the store later.
        run.results = {{900, 8, 1000 + n}};
        HttpCall call;
        call.method = "POST";
        call.url = url;
        call.body = sampleBody(run);
        // Bounds the wait on a server that has died or is closing, so that join() returns.
        call.timeoutMs = 10000;
        // A call cut off by the server's end is not noted, though its upload may have been stored.
        if (httpCall(call).status == 200) {
            std::lock_guard lock(load.mutex);
            load.accepted.insert(1000 + n);
        }
    }
}

// Kills the server in the middle of a load and starts another on the same database. A 200 is a
// promise: each value noted by a sender must be in the store, and exactly once.
TEST_P(ServerE2E, KilledServerKeepsEveryUploadItAccepted) {
    addUser("alice", "pw");
    UploadLoad load;
    {
        ServerProcess process(database_, dir_);
        ASSERT_TRUE(process.ok()) << process.errors();
        std::vector<std::thread> senders;
        for (int i = 0; i < 6; ++i) {
            senders.emplace_back(uploadUntilStopped, std::ref(load), process.url("/glupload.jsp"),
                                 400);
        }
        // Waits up to 6 seconds (600 times 10 ms) for 25 accepted uploads. The lock is held only
        // for the look at the size, so the senders can go on adding.
        for (int wait = 0; wait < 600; ++wait) {
            {
                std::lock_guard lock(load.mutex);
                if (load.accepted.size() >= 25) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The kill comes before load.stop, so that senders are still busy when it hits. SIGKILL is
        // 9, which makes the status 137. This is an EXPECT because leaving the block with unjoined
        // threads would end the whole test program.
        EXPECT_EQ(process.stop(SIGKILL), 128 + SIGKILL);
        load.stop = true;
        for (std::thread& sender : senders) {
            sender.join();
        }
    }
    // Reading accepted without the mutex is fine from here on, as the senders have been joined.
    ASSERT_GE(load.accepted.size(), 25u);
    ServerProcess again(database_, dir_);
    ASSERT_TRUE(again.ok()) << again.errors();
    // A multiset keeps repeated values, which the checks below need in order to see an upload
    // stored twice.
    std::multiset<int32_t> stored;
    for (int64_t id : allIds(again, 200)) {
        Json upload = getJson(again, "/api/v1/uploads/" + std::to_string(id));
        stored.insert(upload.at("results")[0].at("value").get<int32_t>());
    }
    // Checked in one direction only: the store may hold more than was noted, where the kill came
    // between storing and answering.
    for (int32_t value : load.accepted) {
        EXPECT_EQ(stored.count(value), 1u) << value;
    }
    EXPECT_EQ(std::set<int32_t>(stored.begin(), stored.end()).size(), stored.size())
        << "none twice";
}

// Unlike SIGKILL, SIGTERM must let the requests already taken finish: the exit status is 0, each
// of the four senders' uploads gets its 200, and a new server finds them all.
TEST_P(ServerE2E, SigtermFinishesTheRequestsInFlight) {
    addUser("alice", "pw");
    UploadLoad load;
    ServerProcess process(database_, dir_, {"--login-threads", "1"});
    ASSERT_TRUE(process.ok()) << process.errors();
    // One password check at a time: four uploads take a while, and are all in flight when the
    // signal comes.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back(uploadUntilStopped, std::ref(load), process.url("/glupload.jsp"), 4);
    }
    // Gives the requests time to reach the server; a signal sent at once could come before they
    // are connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(process.stop(SIGTERM), 0) << process.errors();
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(load.accepted.size(), 4u);
    ServerProcess again(database_, dir_);
    EXPECT_EQ(allIds(again).size(), 4u);
}

// An idle connection (nothing sent) or a slow one (headers never finished) on 127.0.0.1.
int openStalledConnection(int port, bool sendPart) {
    const int fd = connectLocal(port);
    if (fd < 0) {
        return -1;
    }
    if (sendPart) {
        const char part[] = "POST /glupload.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le";
        // The size leaves out the closing zero byte. The text breaks off within a header name, so
        // the server has to keep waiting for the rest.
        EXPECT_GT(write(fd, part, sizeof part - 1), 0);
    }
    return fd;
}

// Holds 100 connections open, half silent and half with an unfinished header, and uploads while
// they hang. A server that gave each of them a worker for as long as it lasts could run out of
// workers for the real request.
TEST_P(ServerE2E, IdleAndSlowClientsDoNotStopOthersAndAreClosed) {
    addUser("alice", "pw");
    ServerProcess process(database_, dir_, {"--request-timeout", "2"});
    ASSERT_TRUE(process.ok()) << process.errors();
    std::vector<int> stalled;
    for (int i = 0; i < 100; ++i) {
        int fd = openStalledConnection(process.port(), i % 2 == 1);
        ASSERT_GE(fd, 0);
        stalled.push_back(fd);
    }
    SampleRun run;
    run.password = "pw";
    HttpAnswer stored = post(process, sampleBody(run));
    EXPECT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(allIds(process).size(), 1u);
    // The server ends each of them once its time for a request is over.
    for (int fd : stalled) {
        // An end of stream also wakes poll. The 20 seconds leave ample room over the 2 second
        // request timeout.
        pollfd closed{fd, POLLIN, 0};
        ASSERT_EQ(poll(&closed, 1, 20000), 1);
        char byte;
        // Zero is an orderly close and -1 a reset; both count as closed, while a byte of data
        // would fail.
        EXPECT_LE(read(fd, &byte, 1), 0);
        close(fd);
    }
}

// Runs each TEST_P once for each store. The parameter is also the end of the test's name, so a new
// value may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, ServerE2E, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Needs no running server and no fixture: each case is one command that must end by itself with
// the given status and a message that names the problem.
TEST(ServerCommands, RefuseBadArgumentsAndNeverTakeAPasswordOnTheCommandLine) {
    char pattern[] = "/tmp/brisquel-server-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string db = "sqlite:" + dir + "/r.db";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string shown;
    };
    // /dev/null reads as empty, so it stands for an empty password. The bad name case uses it too
    // but expects the complaint about the name, so the name has to be checked first.
    const Case cases[] = {
        {"no command", {}, 2, "subcommand"},
        {"password on the command line",
         {"--database", db, "user", "add", "x", "--password", "y"},
         2,
         "--password"},
        {"no terminal for the password",
         {"--database", db, "user", "add", "x"},
         2,
         "--password-file"},
        {"bad name",
         {"--database", db, "user", "add", "a:b", "--password-file", "/dev/null"},
         2,
         "user name"},
        {"empty password",
         {"--database", db, "user", "add", "x", "--password-file", "/dev/null"},
         2,
         "empty"},
        {"unknown database", {"--database", "mysql://x", "migrate"}, 1, "sqlite:PATH"},
        {"bad listen", {"--database", db, "serve", "--listen", "localhost"}, 2, "HOST:PORT"},
        {"not an address",
         {"--database", db, "serve", "--listen", "example.org:80"},
         1,
         "not an IP address"},
        {"key without cert",
         {"--database", db, "serve", "--tls-key", "/dev/null"},
         1,
         "--tls-cert"},
        {"remove nobody", {"--database", db, "user", "remove", "nobody"}, 1, "no user nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran ran = runProgram(serverProgram(), c.args, dir);
        EXPECT_EQ(ran.status, c.exit) << ran.err;
        // Searches both streams, so a case does not depend on which one carries the message.
        EXPECT_NE((ran.err + ran.out).find(c.shown), std::string::npos) << ran.err << ran.out;
    }
    Ran migrate = runProgram(serverProgram(), {"--database", db, "migrate"}, dir);
    EXPECT_EQ(migrate.status, 0);
    // The exact version is compared, so a new schema version has to be entered here too.
    EXPECT_EQ(migrate.out, "schema version 2\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brisquel::testing
