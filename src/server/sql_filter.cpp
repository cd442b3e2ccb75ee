/*
 * Builds the parts of SQL that depend on which filters were given. Text and values grow together
 * in one SqlFilter: each value is appended and its placeholder takes the new count as its number,
 * so the numbers match the order of the values. uploadFilterSql comes first, and later parameters
 * such as a test id or a limit continue its numbering.
 */
#include "server/sql_filter.h"

namespace brisquel::server {

std::string addParameter(SqlFilter& sql, SqlValue value, char sigil) {
    sql.values.push_back(std::move(value));
    return sigil + std::to_string(sql.values.size());
}

std::string testResultsSql(SqlFilter& sql, std::string_view columns, int32_t testId,
                           std::string_view tail, char sigil) {
    std::string text = "SELECT ";
    text += columns;
    text += " FROM results r JOIN uploads u ON u.id = r.upload_id" + sql.clause;
    text += sql.clause.empty() ? " WHERE " : " AND ";
    text += "r.test_id = " + addParameter(sql, int64_t{testId}, sigil) + " AND r.kind <> 1";
    text += tail;
    return text;
}

SqlFilter uploadFilterSql(const UploadFilter& filter, std::optional<int64_t> beforeId, char sigil) {
    SqlFilter sql;
    std::vector<std::string> terms;
    auto add = [&](const std::string& before, SqlValue value) {
        terms.push_back(before + addParameter(sql, std::move(value), sigil));
    };
    if (filter.renderer) {
        add("u.gl_renderer = ", *filter.renderer);
    }
    if (filter.device) {
        add("u.device_name = ", *filter.device);
    }
    // A screen counts only with both sides given. Filtering by renderer and by 1080x1920 gives "
    // WHERE u.gl_renderer = ?1 AND u.screen_width = ?2 AND u.screen_height = ?3", and the next
    // parameter added becomes ?4.
    if (filter.screenWidth && filter.screenHeight) {
        add("u.screen_width = ", int64_t{*filter.screenWidth});
        add("u.screen_height = ", int64_t{*filter.screenHeight});
    }
    if (filter.account) {
        add("u.account_id = ", *filter.account);
    }
    if (filter.test) {
        terms.push_back(
            "EXISTS (SELECT 1 FROM results r WHERE r.upload_id = u.id AND r.test_id = " +
            addParameter(sql, int64_t{*filter.test}, sigil) + ")");
    }
    if (beforeId) {
        add("u.id < ", *beforeId);
    }
    for (size_t i = 0; i < terms.size(); ++i) {
        sql.clause += (i == 0 ? " WHERE " : " AND ") + terms[i];
    }
    return sql;
}

}  // namespace brisquel::server
