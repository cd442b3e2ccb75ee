/*
 * Makes random tokens, derives from them the values that are stored or put in forms, and carries
 * them in cookies. All of it works on the hex text, not the raw bytes: what newToken returns
 * passes the check in cookieToken when the browser sends it back, and both hashes take that same
 * text. Nothing is kept between calls.
 */
#include "server/web_session.h"

#include <sodium.h>

#include <array>

namespace brisquel::server {
namespace {

constexpr size_t TokenBytes = 32;

std::string hex(const unsigned char* bytes, size_t size) {
    // sodium_bin2hex also writes a closing zero, so 32 bytes need 65 characters; pop_back then
    // leaves 64.
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

bool isTokenText(std::string_view text) {
    if (text.size() != TokenBytes * 2) {
        return false;
    }
    for (char c : text) {
        // Lower case only, as hex() writes it.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string newToken() {
    std::array<unsigned char, TokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return hex(bytes.data(), bytes.size());
}

std::string tokenHash(std::string_view token) {
    std::array<unsigned char, crypto_generichash_BYTES> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return hex(hash.data(), hash.size());
}

std::string csrfForSession(std::string_view sessionToken) {
    static constexpr std::string_view Purpose = "brisquel form token";
    std::array<unsigned char, crypto_generichash_BYTES> hash{};
    // The session token is the key and Purpose the message, so the result differs from tokenHash
    // of the same token. A token's 64 characters are the longest key this call takes.
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(Purpose.data()), Purpose.size(),
                       reinterpret_cast<const unsigned char*>(sessionToken.data()),
                       sessionToken.size());
    return hex(hash.data(), hash.size());
}

bool sameToken(std::string_view a, std::string_view b) {
    // Sizes are compared first because sodium_memcmp reads a.size() bytes from both; two empty
    // tokens do not match.
    return a.size() == b.size() && !a.empty() &&
           sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> cookieToken(std::string_view header, std::string_view name) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        std::string_view pair =
            header.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            std::string_view value = pair.substr(equals + 1);
            while (!value.empty() && value.back() == ' ') {
                value.remove_suffix(1);
            }
            // A malformed value does not end the search; a later cookie of the same name can still
            // be taken.
            if (isTokenText(value)) {
                return std::string(value);
            }
        }
        // Without this break, npos + 1 would wrap to 0 and the scan would start over.
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::string setCookie(std::string_view name, std::string_view value, int64_t maxAgeSeconds,
                      bool tls) {
    std::string cookie = std::string(name) + "=" + std::string(value) +
                         "; Path=/; Max-Age=" + std::to_string(maxAgeSeconds) +
                         "; HttpOnly; SameSite=Strict";
    if (tls) {
        cookie += "; Secure";
    }
    return cookie;
}

}  // namespace brisquel::server
