/*
 * Picks the database backend from the prefix of the URL and refuses other prefixes with a
 * StoreError.
 */
#include "server/postgres_store.h"
#include "server/sqlite_store.h"
#include "server/store.h"

namespace brisquel::server {

std::unique_ptr<Store> openStore(const std::string& url) {
    if (url.starts_with("sqlite:")) {
        // Drops the 7 characters of the prefix, so sqlite:a.db opens a.db.
        std::string path = url.substr(7);
        if (path.empty()) {
            throw StoreError("sqlite: needs a file, as in sqlite:/var/lib/brisquel/results.db");
        }
        return openSqliteStore(path);
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return openPostgresStore(url);
    }
    throw StoreError("unknown database '" + url + "': use sqlite:PATH or postgresql://...");
}

}  // namespace brisquel::server
