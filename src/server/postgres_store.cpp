/*
 * Keeps accounts, sessions, uploads with their results, and failed logins in PostgreSQL. Each
 * operation borrows a pooled connection through one private helper, works in a single transaction
 * and gives back plain values. Leaving a writing transaction without commit rolls it back, which
 * the early returns and the throws rely on. migrate has to have run before the other operations,
 * except schemaVersion, because it creates the tables they use. Filtered queries get their text
 * from shared SQL helpers, while the values travel apart from it as parameters.
 */
#include "server/postgres_store.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "server/connection_pool.h"
#include "server/sql_filter.h"

namespace brisquel::server {
namespace {

constexpr size_t ConnectionLimit = 32;
// Any fixed number: the lock that serialises schema changes between processes.
constexpr int64_t MigrationLock = 0x6272697371756c;

// Each entry brings the schema from its index to the next version; never edit a landed one.
const char* const Migrations[] = {
    R"sql(
CREATE TABLE accounts (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE TABLE uploads (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    identity TEXT NOT NULL UNIQUE,
    received_at BIGINT NOT NULL,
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
    upload_id BIGINT NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (upload_id, position)
);
CREATE TABLE results (
    upload_id BIGINT NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,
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
    at BIGINT NOT NULL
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
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_expiry ON sessions(expires_at);
INSERT INTO settings (name, value) VALUES ('deletions', '0');
CREATE FUNCTION count_upload_deletions() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
    UPDATE settings SET value = (value::bigint + 1)::text WHERE name = 'deletions';
    RETURN NULL;
END
$fn$;
CREATE TRIGGER uploads_deleted AFTER DELETE ON uploads
    FOR EACH STATEMENT EXECUTE FUNCTION count_upload_deletions();
)sql",
};
// Counts the entries above, so adding one raises the version by itself: with two entries it is 2.
constexpr int SchemaVersion = sizeof Migrations / sizeof Migrations[0];

// Reads by position, so a query must give these ten columns first and in this order; findUpload
// adds raw_form after them as column 10. The results are left for the caller to fill in with
// readResults.
UploadSummary readSummary(const pqxx::row& row) {
    UploadSummary summary;
    summary.id = row[0].as<int64_t>();
    summary.account = row[1].as<std::string>();
    summary.receivedAt = row[2].as<int64_t>();
    summary.deviceName = row[3].as<std::string>();
    summary.deviceId = row[4].as<std::string>();
    summary.glVendor = row[5].as<std::string>();
    summary.glRenderer = row[6].as<std::string>();
    summary.glVersion = row[7].as<std::string>();
    summary.screenWidth = row[8].as<int32_t>();
    summary.screenHeight = row[9].as<int32_t>();
    return summary;
}

// Runs inside the caller's transaction. The select list follows the initialiser below, with
// error_code before kind, which is not the order storeUpload writes them in. Sorting by position
// gives the results back in the order they had in the upload.
std::vector<UploadResultRow> readResults(pqxx::transaction_base& work, int64_t uploadId) {
    std::vector<UploadResultRow> results;
    for (const pqxx::row& row :
         work.exec_params("SELECT test_id, error_code, kind, value, reserved FROM results "
                          "WHERE upload_id = $1 ORDER BY position",
                          uploadId)) {
        results.push_back(UploadResultRow{row[0].as<int32_t>(), row[1].as<int32_t>(),
                                          row[2].as<int32_t>(), row[3].as<int32_t>(),
                                          row[4].as<int32_t>()});
    }
    return results;
}

// PostgreSQL works out a parameter's type from its place in the query, so numbers can go over as
// text: 42 is sent as the characters 42 and still compares as a number with an integer column. The
// values have to stay in the order of their placeholders.
std::vector<std::string> textValues(const std::vector<SqlValue>& values) {
    std::vector<std::string> texts;
    for (const SqlValue& value : values) {
        texts.push_back(value.isText ? value.text : std::to_string(value.number));
    }
    return texts;
}

class PostgresStore final : public Store {
    // Runs one piece of work on a pooled connection; a connection that broke is dropped, and
    // every database failure becomes a StoreError.
  private:
    template <typename Work>
    auto run(Work&& work) {
        try {
            auto connection = pool_.acquire();
            // The inner try is needed because the connection is still in scope there: a broken one
            // can be discarded before the error goes on to the handlers below.
            try {
                return work(*connection);
            } catch (const pqxx::broken_connection&) {
                connection.discard();
                throw;
            }
        } catch (const StoreError&) {
            // Errors raised on purpose by the work, such as the version check in migrate, keep
            // their text and do not get the PostgreSQL prefix.
            throw;
        } catch (const std::exception& error) {
            throw StoreError(std::string("PostgreSQL: ") + error.what());
        }
    }

  public:
    explicit PostgresStore(std::string url)
        : url_(std::move(url)),
          pool_(ConnectionLimit, [this] { return std::make_unique<pqxx::connection>(url_); }) {
        // Takes a connection at once and does nothing with it, so a database that cannot be
        // reached fails here and not at the first query.
        run([](pqxx::connection&) { return 0; });
    }

    // Everything happens in one transaction, table changes included, which PostgreSQL allows: if a
    // step fails, the database stays at its old version. Running it again on a current database
    // applies no migration and keeps the secret.
    void migrate() override {
        run([](pqxx::connection& connection) {
            pqxx::work work(connection);
            // Held until the transaction ends, so a second process starting at the same time waits
            // here and then reads the version the first one left. It comes before the CREATE TABLE
            // because two processes may both find schema_version missing.
            work.exec_params("SELECT pg_advisory_xact_lock($1)", MigrationLock);
            work.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            pqxx::result rows = work.exec("SELECT version FROM schema_version");
            int version = rows.empty() ? 0 : rows[0][0].as<int>();
            // Without this check the loop below would do nothing for a newer database and the
            // UPDATE after it would lower the recorded version.
            if (version > SchemaVersion) {
                throw StoreError("the database has schema version " + std::to_string(version) +
                                 ", newer than this program's " + std::to_string(SchemaVersion));
            }
            // The version is also the index of the next entry to run. An empty table counts as
            // version 0 and runs both entries, version 1 runs only Migrations[1], and version 2
            // runs none.
            for (int v = version; v < SchemaVersion; ++v) {
                work.exec(Migrations[v]);
            }
            if (rows.empty()) {
                work.exec_params("INSERT INTO schema_version (version) VALUES ($1)", SchemaVersion);
            } else {
                work.exec_params("UPDATE schema_version SET version = $1", SchemaVersion);
            }
            // A new secret is drawn on each run but stored only if there is none yet, so the one
            // databaseSecret returns stays the same from start to start.
            unsigned char secret[32];
            randombytes_buf(secret, sizeof secret);
            // 32 bytes make 64 hex digits, and the terminating zero makes 65.
            char hex[sizeof secret * 2 + 1];
            sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
            work.exec_params(
                "INSERT INTO settings (name, value) VALUES ('secret', $1) "
                "ON CONFLICT (name) DO NOTHING",
                std::string(hex));
            work.commit();
            return 0;
        });
    }

    int schemaVersion() override {
        return run([](pqxx::connection& connection) {
            pqxx::work work(connection);
            // to_regclass gives NULL for a missing table, where selecting from it would be an
            // error. A database that was never migrated therefore reports 0.
            pqxx::result exists = work.exec("SELECT to_regclass('schema_version') IS NOT NULL");
            if (!exists[0][0].as<bool>()) {
                return 0;
            }
            pqxx::result rows = work.exec("SELECT version FROM schema_version");
            return rows.empty() ? 0 : rows[0][0].as<int>();
        });
    }

    // ON CONFLICT leaves a taken name as it is and returns no row, which makes the result false.
    // The UNIQUE constraint on the name settles it even when two callers add the same one at once.
    bool addAccount(const std::string& name, const std::string& passwordHash,
                    int64_t now) override {
        return run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            pqxx::result rows = work.exec_params(
                "INSERT INTO accounts (name, password_hash, created_at) VALUES ($1, $2, $3) "
                "ON CONFLICT (name) DO NOTHING RETURNING id",
                name, passwordHash, now);
            work.commit();
            return !rows.empty();
        });
    }

    std::optional<Account> findAccount(const std::string& name) override {
        return run([&](pqxx::connection& connection) -> std::optional<Account> {
            pqxx::read_transaction work(connection);
            pqxx::result rows = work.exec_params(
                "SELECT id, name, password_hash, created_at FROM accounts WHERE name = $1", name);
            if (rows.empty()) {
                return std::nullopt;
            }
            // The uploads are not counted here and the number is given as 0. listAccounts does
            // count them, and leaves the password hash empty instead.
            return Account{rows[0][0].as<int64_t>(), rows[0][1].as<std::string>(),
                           rows[0][2].as<std::string>(), rows[0][3].as<int64_t>(), 0};
        });
    }

    std::vector<Account> listAccounts() override {
        return run([&](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            std::vector<Account> accounts;
            for (const pqxx::row& row :
                 work.exec("SELECT a.id, a.name, a.created_at, (SELECT count(*) FROM uploads u "
                           "WHERE u.account_id = a.id) FROM accounts a ORDER BY a.name")) {
                accounts.push_back(Account{row[0].as<int64_t>(), row[1].as<std::string>(), "",
                                           row[2].as<int64_t>(), row[3].as<int64_t>()});
            }
            return accounts;
        });
    }

    RemoveOutcome removeAccount(const std::string& name, bool withUploads) override {
        return run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            pqxx::result rows = work.exec_params(
                "SELECT a.id, (SELECT count(*) FROM uploads u WHERE u.account_id = a.id) FROM "
                "accounts a WHERE a.name = $1 FOR UPDATE",
                name);
            if (rows.empty()) {
                return RemoveOutcome::NoSuchAccount;
            }
            int64_t id = rows[0][0].as<int64_t>();
            // Returns without a commit: nothing has been changed yet, and the rollback lets go of
            // the row lock.
            if (rows[0][1].as<int64_t>() > 0 && !withUploads) {
                return RemoveOutcome::HasUploads;
            }
            work.exec_params("DELETE FROM uploads WHERE account_id = $1", id);
            work.exec_params("DELETE FROM accounts WHERE id = $1", id);
            // Failed logins hang on a text key and not on the account row, so no cascade reaches
            // them as it does the sessions. Left behind, they would still be found under the name
            // if it were used again.
            work.exec_params("DELETE FROM login_failures WHERE key = $1", "account:" + name);
            work.commit();
            return RemoveOutcome::Removed;
        });
    }

    // Sending the same upload again gives the id it already has: the unique identity stops a
    // second row, and id is set for both outcomes. The upload, its fields and its results are
    // written in one transaction, so a failure leaves none of them behind.
    StoreOutcome storeUpload(int64_t accountId, const UploadForm& form, const std::string& identity,
                             int64_t now, int64_t& id) override {
        const UploadData& data = form.data;
        // Fields and results go in as one JSON parameter each: one round trip, no SQL text made
        // from values.
        nlohmann::json fields = nlohmann::json::array();
        for (const FormField& field : data.fields) {
            fields.push_back(nlohmann::json::array({field.first, field.second}));
        }
        nlohmann::json results = nlohmann::json::array();
        for (const UploadResultRow& row : data.results) {
            // The INSERT into results picks these out by index, 0 to 4, so the order here and
            // there must match.
            results.push_back(nlohmann::json::array(
                {row.testId, row.kind, row.errorCode, row.value, row.reserved}));
        }
        return run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            pqxx::result inserted = work.exec_params(
                "INSERT INTO uploads (account_id, identity, received_at, device_name, device_id, "
                "gl_vendor, gl_renderer, gl_version, screen_width, screen_height, raw_form) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
                "ON CONFLICT (identity) DO NOTHING RETURNING id",
                accountId, identity, now, data.deviceName, data.deviceId, data.glStrings[0],
                data.glStrings[1], data.glStrings[2], data.screenWidth, data.screenHeight,
                form.rawForm);
            if (inserted.empty()) {
                // ON CONFLICT waits for an insert of the same identity still under way elsewhere,
                // and this new statement can then see the committed row.
                id = work.exec_params1("SELECT id FROM uploads WHERE identity = $1", identity)[0]
                         .as<int64_t>();
                work.commit();
                return StoreOutcome::AlreadyStored;
            }
            id = inserted[0][0].as<int64_t>();
            // The database unpacks the array into rows. ORDINALITY counts from 1, so ord - 1 gives
            // the positions 0, 1, 2 in the order of the form. An empty array inserts no rows.
            work.exec_params(
                "INSERT INTO upload_fields (upload_id, position, name, value) "
                "SELECT $1, e.ord - 1, e.item->>0, e.item->>1 "
                "FROM json_array_elements($2::json) WITH ORDINALITY AS e(item, ord)",
                id, fields.dump());
            // The ->> operator yields text, hence the casts. The primary key allows one row per
            // test in an upload, so a test id that comes twice fails this INSERT, and the upload
            // and its fields are rolled back with it.
            work.exec_params(
                "INSERT INTO results (upload_id, position, test_id, kind, error_code, value, "
                "reserved) SELECT $1, e.ord - 1, (e.item->>0)::integer, (e.item->>1)::integer, "
                "(e.item->>2)::integer, (e.item->>3)::integer, (e.item->>4)::integer "
                "FROM json_array_elements($2::json) WITH ORDINALITY AS e(item, ord)",
                id, results.dump());
            work.commit();
            return StoreOutcome::Stored;
        });
    }

    // Gives at most limit uploads, highest id first. Their results take one further query for each
    // upload, so a list of 50 runs 51 queries.
    std::vector<UploadSummary> listUploads(const UploadFilter& filter,
                                           std::optional<int64_t> beforeId, int limit) override {
        SqlFilter sql = uploadFilterSql(filter, beforeId, '$');
        std::string text = std::string(SummaryColumns) + SummaryTables + sql.clause +
                           " ORDER BY u.id DESC LIMIT " + addParameter(sql, int64_t{limit}, '$');
        // Taken only once the text is complete, because addParameter above adds the limit to the
        // values; any earlier, the query would have more placeholders than values.
        std::vector<std::string> values = textValues(sql.values);
        return run([&](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            std::vector<UploadSummary> uploads;
            for (const pqxx::row& row :
                 work.exec_params(text, pqxx::prepare::make_dynamic_params(values))) {
                uploads.push_back(readSummary(row));
            }
            for (UploadSummary& upload : uploads) {
                upload.results = readResults(work, upload.id);
            }
            return uploads;
        });
    }

    std::optional<StoredUpload> findUpload(int64_t id) override {
        return run([&](pqxx::connection& connection) -> std::optional<StoredUpload> {
            pqxx::read_transaction work(connection);
            pqxx::result rows = work.exec_params(
                std::string(SummaryColumns) + ", u.raw_form" + SummaryTables + " WHERE u.id = $1",
                id);
            if (rows.empty()) {
                return std::nullopt;
            }
            StoredUpload upload;
            upload.summary = readSummary(rows[0]);
            upload.rawForm = rows[0][10].as<std::string>();
            upload.summary.results = readResults(work, id);
            for (const pqxx::row& row :
                 work.exec_params("SELECT name, value FROM upload_fields WHERE upload_id = $1 "
                                  "ORDER BY position",
                                  id)) {
                upload.fields.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
            }
            return upload;
        });
    }

    // Gives the renderer and value of the matching results in no set order: the empty argument
    // stands where testPoints passes its ORDER BY.
    std::vector<TestValue> testValues(int32_t testId, const UploadFilter& filter) override {
        SqlFilter sql = uploadFilterSql(filter, std::nullopt, '$');
        std::string text = testResultsSql(sql, "u.gl_renderer, r.value", testId, "", '$');
        std::vector<std::string> values = textValues(sql.values);
        return run([&](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            std::vector<TestValue> found;
            for (const pqxx::row& row :
                 work.exec_params(text, pqxx::prepare::make_dynamic_params(values))) {
                found.push_back(TestValue{row[0].as<std::string>(), row[1].as<int32_t>()});
            }
            return found;
        });
    }

    std::vector<TestPoint> testPoints(int32_t testId, const UploadFilter& filter) override {
        SqlFilter sql = uploadFilterSql(filter, std::nullopt, '$');
        std::string text = testResultsSql(sql, TestPointColumns, testId, " ORDER BY u.id", '$');
        std::vector<std::string> values = textValues(sql.values);
        return run([&](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            std::vector<TestPoint> found;
            for (const pqxx::row& row :
                 work.exec_params(text, pqxx::prepare::make_dynamic_params(values))) {
                // Six columns are read by position, so TestPointColumns and this initialiser have
                // to change together.
                found.push_back(TestPoint{row[0].as<int64_t>(), row[1].as<std::string>(),
                                          row[2].as<std::string>(), row[3].as<int32_t>(),
                                          row[4].as<int32_t>(), row[5].as<int32_t>()});
            }
            return found;
        });
    }

    // The distinct values now in use, sorted by the database. Screens sort as numbers, by width
    // and then by height, so 480x800 comes before 1080x1920, which sorting as text would turn
    // round.
    UploadFacets uploadFacets() override {
        return run([](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            UploadFacets facets;
            for (const pqxx::row& row :
                 work.exec("SELECT DISTINCT gl_renderer FROM uploads ORDER BY gl_renderer")) {
                facets.renderers.push_back(row[0].as<std::string>());
            }
            for (const pqxx::row& row :
                 work.exec("SELECT DISTINCT device_name FROM uploads ORDER BY device_name")) {
                facets.devices.push_back(row[0].as<std::string>());
            }
            for (const pqxx::row& row : work.exec("SELECT DISTINCT screen_width, screen_height "
                                                  "FROM uploads ORDER BY 1, 2")) {
                facets.screens.emplace_back(row[0].as<int32_t>(), row[1].as<int32_t>());
            }
            return facets;
        });
    }

    // Gives 0 for an empty table, where max alone would be NULL. Deleting the newest upload lowers
    // the number, while deleting an older one leaves it as it was; deletionCount moves in both
    // cases.
    int64_t latestUploadId() override {
        return run([](pqxx::connection& connection) -> int64_t {
            pqxx::read_transaction work(connection);
            return work.exec1("SELECT coalesce(max(id), 0) FROM uploads")[0].as<int64_t>();
        });
    }

    // The trigger on uploads keeps this number and adds 1 for each DELETE statement, not for each
    // row: one statement that removes five uploads adds 1, and so does one that matches none. It
    // tells that something may have gone, not how much.
    int64_t deletionCount() override {
        return run([](pqxx::connection& connection) -> int64_t {
            pqxx::read_transaction work(connection);
            pqxx::result rows = work.exec("SELECT value FROM settings WHERE name = 'deletions'");
            return rows.empty() ? 0 : std::stoll(rows[0][0].as<std::string>());
        });
    }

    void createSession(const std::string& tokenHash, int64_t accountId, int64_t now,
                       int64_t expiresAt) override {
        run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            // Old sessions are cleared out whenever a new one is made. The rows deleted are those
            // findSession already refuses: with expires_at 1000 a session is found at 999, but at
            // 1000 it is refused and may be deleted.
            work.exec_params("DELETE FROM sessions WHERE expires_at <= $1", now);
            work.exec_params("INSERT INTO sessions (token_hash, account_id, created_at, "
                             "expires_at) VALUES ($1, $2, $3, $4)",
                             tokenHash, accountId, now, expiresAt);
            work.commit();
            return 0;
        });
    }

    std::optional<Session> findSession(const std::string& tokenHash, int64_t now) override {
        return run([&](pqxx::connection& connection) -> std::optional<Session> {
            pqxx::read_transaction work(connection);
            pqxx::result rows = work.exec_params(
                "SELECT a.id, a.name FROM sessions s JOIN accounts a ON a.id = s.account_id "
                "WHERE s.token_hash = $1 AND s.expires_at > $2",
                tokenHash, now);
            if (rows.empty()) {
                return std::nullopt;
            }
            return Session{rows[0][0].as<int64_t>(), rows[0][1].as<std::string>()};
        });
    }

    void deleteSession(const std::string& tokenHash) override {
        run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            work.exec_params("DELETE FROM sessions WHERE token_hash = $1", tokenHash);
            work.commit();
            return 0;
        });
    }

    // The account id is part of the condition, so another account's upload gives false, just like
    // an id that does not exist. Fields and results go with the upload by cascade.
    bool deleteUpload(int64_t id, int64_t accountId) override {
        return run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            pqxx::result rows = work.exec_params(
                "DELETE FROM uploads WHERE id = $1 AND account_id = $2 RETURNING id", id,
                accountId);
            work.commit();
            return !rows.empty();
        });
    }

    int64_t failuresSince(const std::string& key, int64_t since) override {
        return run([&](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            return work
                .exec_params1("SELECT count(*) FROM login_failures WHERE key = $1 AND at >= $2",
                              key, since)[0]
                .as<int64_t>();
        });
    }

    // Records one attempt under each key with the same time, all of them or none. expireBefore
    // must not be later than the since that failuresSince is asked about, or failures are deleted
    // that should still be counted.
    void recordFailure(const std::vector<std::string>& keys, int64_t now,
                       int64_t expireBefore) override {
        run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            work.exec_params("DELETE FROM login_failures WHERE at < $1", expireBefore);
            for (const std::string& key : keys) {
                work.exec_params("INSERT INTO login_failures (key, at) VALUES ($1, $2)", key, now);
            }
            work.commit();
            return 0;
        });
    }

    void clearFailures(const std::string& key) override {
        run([&](pqxx::connection& connection) {
            pqxx::work work(connection);
            work.exec_params("DELETE FROM login_failures WHERE key = $1", key);
            work.commit();
            return 0;
        });
    }

    // Returns the hex text that migrate stored, not the raw bytes. A missing row is an error, so
    // no caller goes on with an empty secret.
    std::string databaseSecret() override {
        return run([](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            pqxx::result rows = work.exec("SELECT value FROM settings WHERE name = 'secret'");
            if (rows.empty()) {
                throw StoreError("the database has no secret: run 'brisquel-server migrate'");
            }
            return rows[0][0].as<std::string>();
        });
    }

  private:
    // Has to stay above pool_, because members are initialised in this order and the pool's
    // factory reads url_ through this. For the same reason the store must not be moved once built.
    std::string url_;
    ConnectionPool<pqxx::connection> pool_;
};

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url) {
    return std::make_unique<PostgresStore>(url);
}

}  // namespace brisquel::server
