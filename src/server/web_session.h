// Browser sessions of the web pages: a random token in an HttpOnly, SameSite=Strict cookie
// (Secure under TLS), of which the database keeps only a hash; logging out deletes it there.
// Forms carry a CSRF token: for a logged-in browser a keyed hash of its session token, before
// logging in the value of a separate random cookie that the form must repeat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisquel::server {

inline constexpr std::string_view SessionCookie = "brisquel_session";
inline constexpr std::string_view FormCookie = "brisquel_form";
inline constexpr int64_t SessionSeconds = 14 * 24 * 3600;

// 32 bytes from the operating system's random source, as 64 hex digits.
std::string newToken();

// What the database keeps of a token (hex of a BLAKE2b hash).
std::string tokenHash(std::string_view token);

// The CSRF token of the forms of a logged-in browser.
std::string csrfForSession(std::string_view sessionToken);

// Constant-time equality of two tokens.
bool sameToken(std::string_view a, std::string_view b);

// The value of one cookie of a Cookie header; nullopt when absent. Only tokens of 64 hex digits
// are taken, so a crafted cookie never reaches the database as anything else.
std::optional<std::string> cookieToken(std::string_view header, std::string_view name);

// A Set-Cookie value: HttpOnly, SameSite=Strict, Path=/, Secure when `tls`; an empty value with
// Max-Age=0 removes the cookie.
std::string setCookie(std::string_view name, std::string_view value, int64_t maxAgeSeconds,
                      bool tls);

}  // namespace brisquel::server
