// The SQL both stores share: the WHERE clause of an upload list (fixed SQL fragments chosen by
// the filters given, every value a numbered parameter, "?1" for SQLite, "$1" for PostgreSQL)
// and the statements built on it.
#pragma once

#include <string>
#include <string_view>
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

// What both stores select for an UploadSummary, in the order they read it, and from where
// (uploads "u", accounts "a").
constexpr const char* SummaryColumns =
    "SELECT u.id, a.name, u.received_at, u.device_name, u.device_id, u.gl_vendor, u.gl_renderer, "
    "u.gl_version, u.screen_width, u.screen_height";
constexpr const char* SummaryTables = " FROM uploads u JOIN accounts a ON a.id = u.account_id";
// A TestPoint's columns for testResultsSql.
constexpr const char* TestPointColumns =
    "u.id, u.gl_renderer, u.device_name, u.screen_width, u.screen_height, r.value";

// The uploads table is "u".
SqlFilter uploadFilterSql(const UploadFilter& filter, std::optional<int64_t> beforeId, char sigil);

// Appends `value` to sql's values and returns its placeholder ("?n" / "$n").
std::string addParameter(SqlFilter& sql, SqlValue value, char sigil);

// The statement that selects `columns` of one test's results ("r", failed runs left out)
// joined with their uploads for the uploads `sql` keeps, then `tail` (an ORDER BY or nothing);
// the test id joins sql's values.
std::string testResultsSql(SqlFilter& sql, std::string_view columns, int32_t testId,
                           std::string_view tail, char sigil);

}  // namespace brisquel::server
