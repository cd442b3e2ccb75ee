/*
 * Keeps accounts, uploads, sessions and login failures in one SQLite file. Each store method takes
 * a connection from a pool, prepares its statements on it and copies the rows out before letting
 * it go. Methods that write several rows, or whose reads must agree with each other, run inside a
 * Transaction, which rolls back unless commit is reached. Errors from SQLite surface as
 * StoreError. On a new file migrate has to run before the other methods, as opening it creates no
 * tables.
 */
#include "server/sqlite_store.h"

#include <sodium.h>
#include <sqlite3.h>

#include "server/connection_pool.h"
#include "server/sql_filter.h"

namespace brisquel::server {
namespace {

// Thirty seconds: how long a statement waits for a lock held by another connection before it fails
// as busy.
constexpr int BusyTimeoutMs = 30000;
// The limit handed to the pool of connections.
constexpr size_t ConnectionLimit = 32;

// Each entry brings the schema from its index to the next version; never edit a landed one.
const char* const Migrations[] = {
    R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE uploads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    identity TEXT NOT NULL UNIQUE,
    received_at INTEGER NOT NULL,
    device_name TEXT NOT NULL,
    device_id TEXT NOT NULL,
    gl_vendor TEXT NOT NULL,
    gl_renderer TEXT NOT NULL,
    gl_version TEXT NOT NULL,
    screen_width INTEGER NOT NULL,
    screen_height INTEGER NOT NULL,
    raw_form TEXT NOT NULL
);
CREATE INDEX uploads_account ON uploads(account_id);
CREATE INDEX uploads_renderer ON uploads(gl_renderer, id);
CREATE INDEX uploads_device ON uploads(device_name, id);
CREATE TABLE upload_fields (
    upload_id INTEGER NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (upload_id, position)
);
CREATE TABLE results (
    upload_id INTEGER NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    test_id INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    error_code INTEGER NOT NULL,
    value INTEGER NOT NULL,
    reserved INTEGER NOT NULL,
    PRIMARY KEY (upload_id, test_id)
);
CREATE INDEX results_test ON results(test_id, upload_id);
CREATE TABLE login_failures (
    key TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX login_failures_key ON login_failures(key, at);
CREATE INDEX login_failures_at ON login_failures(at);
CREATE TABLE settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql",
    R"sql(
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_expiry ON sessions(expires_at);
INSERT INTO settings (name, value) VALUES ('deletions', '0');
CREATE TRIGGER uploads_deleted AFTER DELETE ON uploads BEGIN
    UPDATE settings SET value = CAST(value AS INTEGER) + 1 WHERE name = 'deletions';
END;
)sql",
};
// The version equals the number of migrations, so adding an entry raises it by itself.
constexpr int SchemaVersion = sizeof Migrations / sizeof Migrations[0];

// The text comes from the latest call on this handle, so this must be called right after the
// failing one, before anything else uses the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw StoreError("SQLite: " + what + ": " +
                     (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// Owns one database handle with its settings applied. It is opened without SQLite's own mutex, so
// two threads must not use the same Connection at once.
class Connection {
  public:
    explicit Connection(const std::string& path) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle that holds the message and has to be
            // closed. The message is copied first, since closing frees it. Closing a null handle
            // does nothing.
            std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("SQLite: cannot open " + path + ": " + message);
        }
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
        // In WAL mode readers go on while one connection writes.
        run("PRAGMA journal_mode=WAL");
        // Syncs the log at every commit, so a committed upload survives a power loss.
        run("PRAGMA synchronous=FULL");
        // SQLite leaves foreign keys off unless each connection turns them on, and the ON DELETE
        // CASCADE clauses of the schema depend on it. The setting has no effect inside a
        // transaction, so it is made here, before one can begin.
        run("PRAGMA foreign_keys=ON");
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() { return db_; }

    // Statements without parameters (pragmas, transactions, the migrations).
    void run(const char* sql) {
        char* error = nullptr;
        // Unlike a prepared statement, sqlite3_exec runs every statement in the text, which the
        // migrations need. It stops at the first error. The message is allocated by SQLite, so it
        // is copied and freed before throwing.
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error != nullptr ? error : "failed";
            sqlite3_free(error);
            throw StoreError(std::string("SQLite: ") + message);
        }
    }

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement, finalised when it goes out of scope. It must not outlive its Connection,
// so it is declared after it. The order of use is bind, step until false, then reset before
// binding again.
class Statement {
  public:
    Statement(Connection& connection, const std::string& sql) : db_(connection.db()) {
        // Only the first statement in the text is compiled. On an error the statement stays null,
        // so there is nothing to finalise when this throws.
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_,
                               nullptr) != SQLITE_OK) {
            fail(db_, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns read back count from 0. The binds return the
    // statement itself so that calls can be chained up to step().
    Statement& bind(int index, int64_t value) {
        check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    Statement& bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries such as
        // "account:" + name, which are gone before step() runs.
        check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, const SqlValue& value) {
        return value.isText ? bind(index, value.text) : bind(index, value.number);
    }
    // Binds the values to ?1, ?2, ...
    void bindAll(const std::vector<SqlValue>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            bind(static_cast<int>(i + 1), values[i]);
        }
    }
    // True while there is a row.
    bool step() {
        // An INSERT or DELETE without rows to return finishes in one call and gives false. Broken
        // constraints and a lock wait that ran out throw here, which leads an open Transaction to
        // roll back.
        int status = sqlite3_step(statement_);
        if (status == SQLITE_ROW) {
            return true;
        }
        if (status != SQLITE_DONE) {
            fail(db_, "step");
        }
        return false;
    }
    // A statement that has been stepped refuses new bindings until it is reset. Clearing the old
    // ones sets them to NULL, so a value forgotten in a loop does not silently repeat the one from
    // the previous row.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) {
        // The text is fetched before its length, because sqlite3_column_bytes reports the size of
        // the form the value was last converted to. The length also keeps embedded zero bytes. A
        // NULL column becomes an empty string.
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes != nullptr
                   ? std::string(reinterpret_cast<const char*>(bytes),
                                 static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string();
    }

  private:
    void check(int status) {
        if (status != SQLITE_OK) {
            fail(db_, "bind");
        }
    }
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock up front, so two writers wait for each other instead of
// failing halfway; the destructor rolls back what was not committed.
class Transaction {
  public:
    // A plain BEGIN takes no lock yet; the first read fixes the snapshot that later reads in the
    // transaction see. Statements are declared after the Transaction, so they are finalised before
    // its destructor rolls back.
    Transaction(Connection& connection, bool write) : connection_(connection) {
        connection_.run(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        if (open_) {
            // Calls SQLite directly and ignores the result, because run() throws and this may be
            // executing while another exception unwinds.
            sqlite3_exec(connection_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void commit() {
        // The flag is cleared only once COMMIT has succeeded; if it throws, the destructor still
        // rolls back.
        connection_.run("COMMIT");
        open_ = false;
    }

  private:
    Connection& connection_;
    bool open_ = true;
};

// The indexes follow the order of SummaryColumns, so the two must change together. The results are
// not part of this row; callers fill them in with readResults.
UploadSummary readSummary(Statement& row) {
    UploadSummary summary;
    summary.id = row.integer(0);
    summary.account = row.text(1);
    summary.receivedAt = row.integer(2);
    summary.deviceName = row.text(3);
    summary.deviceId = row.text(4);
    summary.glVendor = row.text(5);
    summary.glRenderer = row.text(6);
    summary.glVersion = row.text(7);
    summary.screenWidth = static_cast<int32_t>(row.integer(8));
    summary.screenHeight = static_cast<int32_t>(row.integer(9));
    return summary;
}

// Gives the rows in the order they had in the upload, not sorted by test. Run it in the same
// transaction as the query for the upload, so both come from one snapshot.
std::vector<UploadResultRow> readResults(Connection& connection, int64_t uploadId) {
    Statement query(connection,
                    "SELECT test_id, error_code, kind, value, reserved FROM results "
                    "WHERE upload_id = ?1 ORDER BY position");
    query.bind(1, uploadId);
    std::vector<UploadResultRow> results;
    while (query.step()) {
        results.push_back(UploadResultRow{
            static_cast<int32_t>(query.integer(0)), static_cast<int32_t>(query.integer(1)),
            static_cast<int32_t>(query.integer(2)), static_cast<int32_t>(query.integer(3)),
            static_cast<int32_t>(query.integer(4))});
    }
    return results;
}

class SqliteStore final : public Store {
  public:
    explicit SqliteStore(std::string path)
        : path_(std::move(path)),
          pool_(ConnectionLimit, [this] { return std::make_unique<Connection>(path_); }) {
        // Opening one connection now reports a file that cannot be opened at start.
        pool_.acquire();
    }

    // May be run at each start: an up-to-date database gets no schema change and keeps its secret.
    // Everything happens in one transaction, so a failing migration leaves the schema and its
    // version as they were.
    void migrate() override {
        auto connection = pool_.acquire();
        Transaction transaction(*connection, true);
        // Read after the write lock is taken. A second process migrating at the same time waits,
        // then sees the new version and skips the work.
        int version = currentVersion(*connection);
        // A newer program has already changed the schema in ways this one does not know, so it
        // stops before touching anything.
        if (version > SchemaVersion) {
            throw StoreError("the database has schema version " + std::to_string(version) +
                             ", newer than this program's " + std::to_string(SchemaVersion));
        }
        // A new file has version 0 and runs every entry; one at version 1 starts with
        // Migrations[1]. The version is written once, after the last entry.
        for (int v = version; v < SchemaVersion; ++v) {
            connection->run(Migrations[v]);
        }
        if (version < SchemaVersion) {
            connection->run(("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str());
        }
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        // Two hex digits for each of the 32 bytes and one closing zero: 65 characters.
        char hex[sizeof secret * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
        // A fresh secret is made on each run, but the insert is ignored when one is stored, so the
        // first secret stays for the life of the database.
        Statement insert(*connection,
                         "INSERT OR IGNORE INTO settings (name, value) VALUES ('secret', ?1)");
        insert.bind(1, std::string(hex)).step();
        transaction.commit();
    }

    int schemaVersion() override {
        auto connection = pool_.acquire();
        return currentVersion(*connection);
    }

    bool addAccount(const std::string& name, const std::string& passwordHash,
                    int64_t now) override {
        auto connection = pool_.acquire();
        Statement insert(
            *connection,
            "INSERT INTO accounts (name, password_hash, created_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (name) DO NOTHING");
        insert.bind(1, name).bind(2, passwordHash).bind(3, now).step();
        // On a name that is taken the insert changes no row, so the count is 0 and the result
        // false. The database decides this in one statement, with no gap between a check and the
        // insert.
        return sqlite3_changes(connection->db()) == 1;
    }

    std::optional<Account> findAccount(const std::string& name) override {
        auto connection = pool_.acquire();
        Statement query(*connection,
                        "SELECT id, name, password_hash, created_at FROM accounts WHERE name = ?1");
        query.bind(1, name);
        if (!query.step()) {
            return std::nullopt;
        }
        // The last field, the number of uploads, is not looked up here and stays 0; listAccounts
        // fills it in.
        return Account{query.integer(0), query.text(1), query.text(2), query.integer(3), 0};
    }

    std::vector<Account> listAccounts() override {
        auto connection = pool_.acquire();
        Statement query(*connection,
                        "SELECT a.id, a.name, a.created_at, (SELECT count(*) FROM uploads u WHERE "
                        "u.account_id = a.id) FROM accounts a ORDER BY a.name");
        std::vector<Account> accounts;
        while (query.step()) {
            // The password hash is left empty, since a list has no need of it. An entry from here
            // cannot be used to check a login.
            accounts.push_back(
                Account{query.integer(0), query.text(1), "", query.integer(2), query.integer(3)});
        }
        return accounts;
    }

    // The count and the deletions share one write transaction, so no upload can arrive between the
    // check and the removal. The early returns have changed nothing, and the rollback just gives
    // up the lock.
    RemoveOutcome removeAccount(const std::string& name, bool withUploads) override {
        auto connection = pool_.acquire();
        Transaction transaction(*connection, true);
        Statement query(*connection,
                        "SELECT a.id, (SELECT count(*) FROM uploads u WHERE u.account_id = a.id) "
                        "FROM accounts a WHERE a.name = ?1");
        query.bind(1, name);
        if (!query.step()) {
            return RemoveOutcome::NoSuchAccount;
        }
        int64_t id = query.integer(0);
        if (query.integer(1) > 0 && !withUploads) {
            return RemoveOutcome::HasUploads;
        }
        // The uploads go before the account they refer to. Their fields and results follow by
        // cascade, and the trigger adds each deleted upload to the deletion count.
        Statement removeUploads(*connection, "DELETE FROM uploads WHERE account_id = ?1");
        removeUploads.bind(1, id).step();
        Statement remove(*connection, "DELETE FROM accounts WHERE id = ?1");
        remove.bind(1, id).step();
        // Failures are linked by a text key and not by a foreign key, so no cascade reaches them.
        // Without this, a new account of the same name would inherit the old failures.
        Statement forget(*connection, "DELETE FROM login_failures WHERE key = ?1");
        forget.bind(1, "account:" + name).step();
        transaction.commit();
        return RemoveOutcome::Removed;
    }

    // Stores an upload with its fields and results completely or not at all. For an upload already
    // present it sets id to the stored one and writes nothing.
    StoreOutcome storeUpload(int64_t accountId, const UploadForm& form, const std::string& identity,
                             int64_t now, int64_t& id) override {
        const UploadData& data = form.data;
        auto connection = pool_.acquire();
        Transaction transaction(*connection, true);
        // The lookup runs under the write lock, so another process cannot insert the same identity
        // between it and the insert. The UNIQUE column still guards the rule.
        Statement existing(*connection, "SELECT id FROM uploads WHERE identity = ?1");
        existing.bind(1, identity);
        if (existing.step()) {
            id = existing.integer(0);
            return StoreOutcome::AlreadyStored;
        }
        Statement insert(*connection,
                         "INSERT INTO uploads (account_id, identity, received_at, device_name, "
                         "device_id, gl_vendor, gl_renderer, gl_version, screen_width, "
                         "screen_height, raw_form) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                         "?10, ?11)");
        insert.bind(1, accountId).bind(2, identity).bind(3, now).bind(4, data.deviceName);
        // The three strings are vendor, renderer and version, in the order of the columns.
        insert.bind(5, data.deviceId).bind(6, data.glStrings[0]).bind(7, data.glStrings[1]);
        insert.bind(8, data.glStrings[2]).bind(9, int64_t{data.screenWidth});
        insert.bind(10, int64_t{data.screenHeight}).bind(11, form.rawForm).step();
        // Must be read before the inserts below, as each of them sets the connection's last row id
        // anew.
        id = sqlite3_last_insert_rowid(connection->db());
        Statement field(*connection,
                        "INSERT INTO upload_fields (upload_id, position, name, value) "
                        "VALUES (?1, ?2, ?3, ?4)");
        // The index is stored as the position, which lets findUpload give the fields back in their
        // order, repeated names included.
        for (size_t i = 0; i < data.fields.size(); ++i) {
            field.bind(1, id).bind(2, static_cast<int64_t>(i)).bind(3, data.fields[i].first);
            field.bind(4, data.fields[i].second).step();
            field.reset();
        }
        Statement result(*connection,
                         "INSERT INTO results (upload_id, position, test_id, kind, error_code, "
                         "value, reserved) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        // The primary key allows one result per test in an upload. A second row for the same test
        // makes step() throw, and the whole upload is rolled back.
        for (size_t i = 0; i < data.results.size(); ++i) {
            const UploadResultRow& row = data.results[i];
            result.bind(1, id).bind(2, static_cast<int64_t>(i)).bind(3, int64_t{row.testId});
            result.bind(4, int64_t{row.kind}).bind(5, int64_t{row.errorCode});
            result.bind(6, int64_t{row.value}).bind(7, int64_t{row.reserved}).step();
            result.reset();
        }
        transaction.commit();
        return StoreOutcome::Stored;
    }

    std::vector<UploadSummary> listUploads(const UploadFilter& filter,
                                           std::optional<int64_t> beforeId, int limit) override {
        // The SQL is built before a connection is taken, so the pool is not held for it.
        SqlFilter sql = uploadFilterSql(filter, beforeId, '?');
        // The limit is added after the filters and takes the next number: with two filters it is
        // ?3. Since addParameter also extends the values, bindAll has to come after the text is
        // complete.
        std::string text = std::string(SummaryColumns) + SummaryTables + sql.clause +
                           " ORDER BY u.id DESC LIMIT " + addParameter(sql, int64_t{limit}, '?');
        auto connection = pool_.acquire();
        // The list and the results of each upload are read by separate queries. One transaction
        // keeps them on the same snapshot, so an upload deleted meanwhile does not appear with its
        // results missing.
        Transaction transaction(*connection, false);
        Statement query(*connection, text);
        query.bindAll(sql.values);
        std::vector<UploadSummary> uploads;
        while (query.step()) {
            uploads.push_back(readSummary(query));
        }
        for (UploadSummary& upload : uploads) {
            upload.results = readResults(*connection, upload.id);
        }
        transaction.commit();
        return uploads;
    }

    std::optional<StoredUpload> findUpload(int64_t id) override {
        auto connection = pool_.acquire();
        Transaction transaction(*connection, false);
        // The raw form is added behind the ten summary columns, so readSummary's indexes still
        // hold and the form is column 10.
        Statement query(*connection, std::string(SummaryColumns) + ", u.raw_form" + SummaryTables +
                                         " WHERE u.id = ?1");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        StoredUpload upload;
        upload.summary = readSummary(query);
        upload.rawForm = query.text(10);
        upload.summary.results = readResults(*connection, id);
        Statement fields(*connection,
                         "SELECT name, value FROM upload_fields WHERE upload_id = ?1 "
                         "ORDER BY position");
        fields.bind(1, id);
        while (fields.step()) {
            upload.fields.emplace_back(fields.text(0), fields.text(1));
        }
        transaction.commit();
        return upload;
    }

    // One statement sees one snapshot by itself, so no transaction is needed. The rows come in no
    // set order.
    std::vector<TestValue> testValues(int32_t testId, const UploadFilter& filter) override {
        SqlFilter sql = uploadFilterSql(filter, std::nullopt, '?');
        // Adds the test id behind the filter's values: with a device filter as ?1 it becomes ?2.
        // The values are therefore bound only afterwards.
        std::string text = testResultsSql(sql, "u.gl_renderer, r.value", testId, "", '?');
        auto connection = pool_.acquire();
        Statement query(*connection, text);
        query.bindAll(sql.values);
        std::vector<TestValue> values;
        while (query.step()) {
            values.push_back(TestValue{query.text(0), static_cast<int32_t>(query.integer(1))});
        }
        return values;
    }

    std::vector<TestPoint> testPoints(int32_t testId, const UploadFilter& filter) override {
        SqlFilter sql = uploadFilterSql(filter, std::nullopt, '?');
        // Sorted by upload id, from the oldest on. An upload has at most one result per test, so
        // it gives at most one point.
        std::string text = testResultsSql(sql, TestPointColumns, testId, " ORDER BY u.id", '?');
        auto connection = pool_.acquire();
        Statement query(*connection, text);
        query.bindAll(sql.values);
        std::vector<TestPoint> points;
        while (query.step()) {
            points.push_back(TestPoint{query.integer(0), query.text(1), query.text(2),
                                       static_cast<int32_t>(query.integer(3)),
                                       static_cast<int32_t>(query.integer(4)),
                                       static_cast<int32_t>(query.integer(5))});
        }
        return points;
    }

    // Collects the distinct values that exist in the uploads, sorted. The transaction makes the
    // three lists describe the same set of uploads, even when one is stored or deleted in between.
    UploadFacets uploadFacets() override {
        auto connection = pool_.acquire();
        Transaction transaction(*connection, false);
        UploadFacets facets;
        Statement renderers(*connection,
                            "SELECT DISTINCT gl_renderer FROM uploads ORDER BY gl_renderer");
        while (renderers.step()) {
            facets.renderers.push_back(renderers.text(0));
        }
        Statement devices(*connection,
                          "SELECT DISTINCT device_name FROM uploads ORDER BY device_name");
        while (devices.step()) {
            facets.devices.push_back(devices.text(0));
        }
        Statement screens(*connection, "SELECT DISTINCT screen_width, screen_height FROM uploads "
                                       "ORDER BY screen_width, screen_height");
        while (screens.step()) {
            facets.screens.emplace_back(static_cast<int32_t>(screens.integer(0)),
                                        static_cast<int32_t>(screens.integer(1)));
        }
        transaction.commit();
        return facets;
    }

    int64_t latestUploadId() override {
        auto connection = pool_.acquire();
        // max() over an empty table is NULL, which coalesce turns into 0. Ids are never used twice
        // because of AUTOINCREMENT, yet this value drops when the newest upload is deleted.
        Statement query(*connection, "SELECT coalesce(max(id), 0) FROM uploads");
        return query.step() ? query.integer(0) : 0;
    }

    // The trigger on the uploads table keeps this count, so deletions by any path raise it. It
    // shows the removal of an older upload, which latestUploadId alone would not.
    int64_t deletionCount() override {
        auto connection = pool_.acquire();
        Statement query(*connection, "SELECT value FROM settings WHERE name = 'deletions'");
        // The settings table holds text, so the number is parsed from it. A missing row counts as
        // no deletions.
        return query.step() ? std::stoll(query.text(0)) : 0;
    }

    void createSession(const std::string& tokenHash, int64_t accountId, int64_t now,
                       int64_t expiresAt) override {
        auto connection = pool_.acquire();
        Transaction transaction(*connection, true);
        // Each new session clears out the expired ones, so they do not pile up. A session whose
        // expiry equals now is already over, just as in findSession.
        Statement expired(*connection, "DELETE FROM sessions WHERE expires_at <= ?1");
        expired.bind(1, now).step();
        Statement insert(*connection, "INSERT INTO sessions (token_hash, account_id, created_at, "
                                      "expires_at) VALUES (?1, ?2, ?3, ?4)");
        insert.bind(1, tokenHash).bind(2, accountId).bind(3, now).bind(4, expiresAt).step();
        transaction.commit();
    }

    // Sessions are looked up by the hash of their token, never by the token itself, which is not
    // stored. An expired session is treated as absent even while its row is still there.
    std::optional<Session> findSession(const std::string& tokenHash, int64_t now) override {
        auto connection = pool_.acquire();
        Statement query(*connection,
                        "SELECT a.id, a.name FROM sessions s JOIN accounts a ON a.id = "
                        "s.account_id WHERE s.token_hash = ?1 AND s.expires_at > ?2");
        query.bind(1, tokenHash).bind(2, now);
        if (!query.step()) {
            return std::nullopt;
        }
        return Session{query.integer(0), query.text(1)};
    }

    // An unknown hash deletes nothing and is no error, so ending a session twice does no harm.
    void deleteSession(const std::string& tokenHash) override {
        auto connection = pool_.acquire();
        Statement remove(*connection, "DELETE FROM sessions WHERE token_hash = ?1");
        remove.bind(1, tokenHash).step();
    }

    bool deleteUpload(int64_t id, int64_t accountId) override {
        auto connection = pool_.acquire();
        // The owner is part of the condition, so check and deletion are one step, and false does
        // not tell whether the upload is missing or belongs to another account.
        Statement remove(*connection, "DELETE FROM uploads WHERE id = ?1 AND account_id = ?2");
        remove.bind(1, id).bind(2, accountId).step();
        // Counts only the row deleted by the statement itself. Fields and results removed by
        // cascade, and the trigger's update, are left out, so 1 is right however many results the
        // upload had.
        return sqlite3_changes(connection->db()) == 1;
    }

    int64_t failuresSince(const std::string& key, int64_t since) override {
        auto connection = pool_.acquire();
        Statement query(*connection,
                        "SELECT count(*) FROM login_failures WHERE key = ?1 AND at >= ?2");
        // A count without grouping always yields exactly one row, so the column can be read
        // without testing step(). A failure exactly at since is included.
        query.bind(1, key).bind(2, since).step();
        return query.integer(0);
    }

    // Drops failures older than expireBefore, then adds one for each key, all in one transaction,
    // so the keys of one failed login are recorded together or not at all. Rows need not be
    // unique: two failures of a key at the same time count as two.
    void recordFailure(const std::vector<std::string>& keys, int64_t now,
                       int64_t expireBefore) override {
        auto connection = pool_.acquire();
        Transaction transaction(*connection, true);
        Statement expire(*connection, "DELETE FROM login_failures WHERE at < ?1");
        expire.bind(1, expireBefore).step();
        Statement insert(*connection, "INSERT INTO login_failures (key, at) VALUES (?1, ?2)");
        for (const std::string& key : keys) {
            insert.bind(1, key).bind(2, now).step();
            // Needed before the next key can be bound to the same statement.
            insert.reset();
        }
        transaction.commit();
    }

    // Affects this one key; failures recorded under other keys by the same login attempts stay.
    void clearFailures(const std::string& key) override {
        auto connection = pool_.acquire();
        Statement remove(*connection, "DELETE FROM login_failures WHERE key = ?1");
        remove.bind(1, key).step();
    }

    std::string databaseSecret() override {
        auto connection = pool_.acquire();
        Statement query(*connection, "SELECT value FROM settings WHERE name = 'secret'");
        // The row is written by migrate and nowhere else, so its absence means that migrate has
        // not been run.
        if (!query.step()) {
            throw StoreError("the database has no secret: run 'brisquel-server migrate'");
        }
        return query.text(0);
    }

  private:
    // Takes a connection instead of acquiring one, so that migrate can call it inside its own
    // transaction. A new database file reports 0.
    static int currentVersion(Connection& connection) {
        Statement query(connection, "PRAGMA user_version");
        query.step();
        return static_cast<int>(query.integer(0));
    }

    // Declared before the pool, whose factory reads it through this, already in the constructor.
    // The captured pointer also means that the store must stay at its address, which the
    // unique_ptr from openSqliteStore ensures.
    std::string path_;
    ConnectionPool<Connection> pool_;
};

}  // namespace

// Creates the file if it is missing and throws StoreError if it cannot be opened. It does not
// migrate; that is left to the caller.
std::unique_ptr<Store> openSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace brisquel::server
