#include "server/sql_filter.h"

namespace brisquel::server {

std::string nextPlaceholder(const SqlFilter& sql, char sigil) {
    return sigil + std::to_string(sql.values.size() + 1);
}

SqlFilter uploadFilterSql(const UploadFilter& filter, std::optional<int64_t> beforeId, char sigil) {
    SqlFilter sql;
    std::vector<std::string> terms;
    auto add = [&](const std::string& before, SqlValue value) {
        terms.push_back(before + nextPlaceholder(sql, sigil));
        sql.values.push_back(std::move(value));
    };
    if (filter.renderer) {
        add("u.gl_renderer = ", *filter.renderer);
    }
    if (filter.device) {
        add("u.device_name = ", *filter.device);
    }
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
            nextPlaceholder(sql, sigil) + ")");
        sql.values.push_back(int64_t{*filter.test});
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
