// The results database behind one interface, with SQLite and PostgreSQL implementations that
// pass the same tests. Every method is safe to call from many threads at once; nothing that
// several server processes must agree on lives in a process's memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/upload_form.h"

namespace brisquel::server {

// A failure of the database itself (not of the request); the server answers 500.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Account {
    int64_t id = 0;
    std::string name;
    std::string passwordHash;
    int64_t createdAt = 0;  // Unix seconds
    int64_t uploads = 0;    // filled by listAccounts
};

// An upload as the API shows it in lists.
struct UploadSummary {
    int64_t id = 0;
    std::string account;
    int64_t receivedAt = 0;
    std::string deviceName;
    std::string deviceId;
    std::string glVendor;
    std::string glRenderer;
    std::string glVersion;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    std::vector<UploadResultRow> results;
};

struct StoredUpload {
    UploadSummary summary;
    std::vector<FormField> fields;  // every field as received, without the password
    std::string rawForm;
};

// Every filter is optional; all given must hold.
struct UploadFilter {
    std::optional<std::string> renderer;  // GL_RENDERER, exact
    std::optional<std::string> device;    // the device name typed into the login, exact
    std::optional<int32_t> test;          // has a result for this test id
    std::optional<int32_t> screenWidth;   // with screenHeight
    std::optional<int32_t> screenHeight;
    std::optional<int64_t> account;       // uploaded by this account
};

// One value of a test with the upload it belongs to, for the charts that link each point.
struct TestPoint {
    int64_t uploadId = 0;
    std::string renderer;
    std::string deviceName;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t value = 0;
};

// The values the upload filters can take, for the filter forms of the pages.
struct UploadFacets {
    std::vector<std::string> renderers;
    std::vector<std::string> devices;
    std::vector<std::pair<int32_t, int32_t>> screens;
};

// A logged-in browser: the account behind a session cookie.
struct Session {
    int64_t accountId = 0;
    std::string accountName;
};

struct TestValue {
    std::string renderer;
    int32_t value = 0;
};

enum class StoreOutcome { Stored, AlreadyStored };

class Store {
  public:
    virtual ~Store() = default;

    // Brings the schema to the newest version; safe when several processes start at once.
    virtual void migrate() = 0;
    virtual int schemaVersion() = 0;

    virtual bool addAccount(const std::string& name, const std::string& passwordHash,
                            int64_t now) = 0;  // false: the name is taken
    virtual std::optional<Account> findAccount(const std::string& name) = 0;
    virtual std::vector<Account> listAccounts() = 0;
    // Removes the account; with `withUploads` its uploads go too, otherwise an account that
    // still has uploads stays. The number of uploads that kept it, or -1 when no such account.
    enum class RemoveOutcome { Removed, NoSuchAccount, HasUploads };
    virtual RemoveOutcome removeAccount(const std::string& name, bool withUploads) = 0;

    // Stores the upload once per identity; `id` receives the stored (or earlier) upload's id.
    // Returns only after the transaction has committed.
    virtual StoreOutcome storeUpload(int64_t accountId, const UploadForm& form,
                                     const std::string& identity, int64_t now, int64_t& id) = 0;
    // Newest first; `beforeId` continues a list after its last id (keyset pagination).
    virtual std::vector<UploadSummary> listUploads(const UploadFilter& filter,
                                                   std::optional<int64_t> beforeId, int limit) = 0;
    virtual std::optional<StoredUpload> findUpload(int64_t id) = 0;
    // The values of one test (results of kind Failed left out), with each upload's renderer.
    virtual std::vector<TestValue> testValues(int32_t testId, const UploadFilter& filter) = 0;
    // Deletes the upload if `accountId` owns it; false otherwise.
    virtual bool deleteUpload(int64_t id, int64_t accountId) = 0;

    // The login throttle: failures per key (an account or a hashed client address) since a time.
    virtual int64_t failuresSince(const std::string& key, int64_t since) = 0;
    // Records one failure under every key and drops the entries older than `expireBefore`.
    virtual void recordFailure(const std::vector<std::string>& keys, int64_t now,
                               int64_t expireBefore) = 0;
    virtual void clearFailures(const std::string& key) = 0;

    // A random secret made once per database (the key for client address hashes).
    virtual std::string databaseSecret() = 0;

    // The values of one test (results of kind Failed left out) with their uploads, by upload.
    virtual std::vector<TestPoint> testPoints(int32_t testId, const UploadFilter& filter) = 0;
    // How many uploads were ever deleted: a page that reuses what it read earlier checks this,
    // so a deleted upload leaves every page at once, in every server process.
    virtual int64_t deletionCount() = 0;
    // The newest upload's id, 0 without uploads.
    virtual int64_t latestUploadId() = 0;
    // Every renderer, device name and screen size that some upload has, sorted.
    virtual UploadFacets uploadFacets() = 0;

    // Web sessions, kept by a hash of the cookie's token only, so the table gives no session
    // away. Sessions past their expiry are dropped when the next one is made.
    virtual void createSession(const std::string& tokenHash, int64_t accountId, int64_t now,
                               int64_t expiresAt) = 0;
    virtual std::optional<Session> findSession(const std::string& tokenHash, int64_t now) = 0;
    virtual void deleteSession(const std::string& tokenHash) = 0;
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://"). Throws StoreError when the URL is
// not one of those or the database cannot be opened.
std::unique_ptr<Store> openStore(const std::string& url);

}  // namespace brisquel::server
