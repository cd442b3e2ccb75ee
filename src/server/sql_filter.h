// The WHERE clause of an upload list, shared by both stores: fixed SQL fragments chosen by the
// filters given, every value a numbered parameter ("?1" for SQLite, "$1" for PostgreSQL).
#pragma once

#include <string>
#include <vector>

#include "server/store.h"

namespace brisquel::server {

struct SqlValue {
    SqlValue(int64_t n) : number(n) {}
    SqlValue(std::string t) : isText(true), text(std::move(t)) {}
    bool isText = false;
    int64_t number = 0;
    std::string text;
};

struct SqlFilter {
    std::string clause;  // " WHERE ..." or ""
    std::vector<SqlValue> values;
};

// The uploads table is "u".
SqlFilter uploadFilterSql(const UploadFilter& filter, std::optional<int64_t> beforeId, char sigil);

// "?n" / "$n" for the next parameter after those already in `sql`.
std::string nextPlaceholder(const SqlFilter& sql, char sigil);

}  // namespace brisquel::server
