// Small conversions the server's commands, API and pages share: the clock in Unix seconds,
// times in UTC as the API, pages and listings show them, and whole numbers from text that must
// be nothing else.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace brisquel::server {

inline int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A time in UTC as strftime's `format` writes it (up to 31 characters).
inline std::string utcText(int64_t seconds, const char* format) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// "2026-12-22 10:44" in UTC.
inline std::string utcMinuteText(int64_t seconds) {
    return utcText(seconds, "%Y-%m-%d %H:%M");
}

// The whole text as a number of type Int; nullopt for anything else (signs, blanks, overflow).
template <typename Int>
std::optional<Int> parseNumber(std::string_view text) {
    Int value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace brisquel::server
