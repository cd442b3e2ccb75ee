/*
 * Turns system texts handed in by the caller into plain values; nothing here opens a file. The
 * kernel and memory readers scan digits by hand, and the os-release reader finds a line by its
 * key, then undoes the quoting. Input that doesn't fit gives a neutral result (zeros, an empty
 * string or no value) instead of an exception. The device identifier is the one step with effects
 * beyond its result: it starts the wiping heap before using OpenSSL, and it overwrites its binary
 * key on each way out once the key exists.
 */
#include "upload/system_facts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

#include "upload/secret_text.h"
#include "upload/wiping_heap.h"

namespace brisquel {
namespace {

// This program's identifier, the message of the device identifier's HMAC. Never change it:
// every device would get a new identifier.
constexpr std::array<unsigned char, 16> ApplicationId = {
    0x5b, 0x1e, 0x8c, 0x42, 0xd7, 0x93, 0x4f, 0x0a, 0xb6, 0x2d, 0x71, 0xe9, 0x38, 0xc4, 0x0f, 0x65};

// Takes either letter case and gives -1 for anything else, so callers must test the sign before
// combining digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the digits at `pos`, moves past them. Numbers too large for 32 bits stop at the max.
uint32_t readNumber(std::string_view text, size_t& pos, bool& found) {
    // 64 bits leave room for one more digit after the cap: 4294967295 * 10 + 9 still fits. A
    // longer run stays at the cap and is still consumed to its end.
    uint64_t value = 0;
    found = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        if (value > UINT32_MAX) {
            value = UINT32_MAX;
        }
        found = true;
        ++pos;
    }
    return static_cast<uint32_t>(value);
}

// The key must start the line and be followed directly by '=', so "NAME" doesn't match
// "PRETTY_NAME=...". The first match wins. The result points into `text`, and a missing key looks
// the same as an empty value.
std::string_view lineValue(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // The strict size comparison comes first because it keeps the index of the '=' test inside
        // the line.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=') {
            return line.substr(key.size() + 1);
        }
        pos = end + 1;
    }
    return {};
}

// os-release values are shell-like: optionally quoted, with backslash escapes.
std::string unquote(std::string_view value) {
    // Trailing blanks and a carriage return go first; otherwise the closing quote wouldn't be the
    // last character and the quotes would stay.
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
        value.remove_suffix(1);
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        char quote = value.front();
        value = value.substr(1, value.size() - 2);
        // Backslashes are literal inside single quotes, as in a shell, so the escape loop is
        // skipped.
        if (quote == '\'') {
            return std::string(value);
        }
    }
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // The escaped character is copied as it is: a\"b becomes a"b. A lone backslash at the very
        // end is kept.
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        out.push_back(value[i]);
    }
    return out;
}

}  // namespace

KernelVersion parseKernelRelease(std::string_view release) {
    KernelVersion version;
    uint32_t* parts[] = {&version.major, &version.minor, &version.build};
    size_t pos = 0;
    for (uint32_t* part : parts) {
        bool found = false;
        *part = readNumber(release, pos, found);
        // Only a dot leads to the next number. In "6.1.0-18-amd64" the '-' after the 0 ends the
        // scan, and "6.1-rc2" stops after the 1 with build still 0.
        if (!found || pos >= release.size() || release[pos] != '.') {
            break;
        }
        ++pos;
    }
    return version;
}

std::string parseOsReleaseName(std::string_view text) {
    std::string name = unquote(lineValue(text, "PRETTY_NAME"));
    if (name.empty()) {
        name = unquote(lineValue(text, "NAME"));
    }
    return name;
}

std::optional<uint64_t> parseMemAvailable(std::string_view meminfo) {
    constexpr std::string_view key = "MemAvailable:";
    size_t at = meminfo.find(key);
    // The key has to begin a line; a match in the middle of one gives no value.
    if (at == std::string_view::npos || (at > 0 && meminfo[at - 1] != '\n')) {
        return std::nullopt;
    }
    size_t pos = meminfo.find_first_not_of(' ', at + key.size());
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    uint64_t kib = 0;
    bool found = false;
    while (pos < meminfo.size() && std::isdigit(static_cast<unsigned char>(meminfo[pos]))) {
        kib = kib * 10 + static_cast<unsigned>(meminfo[pos] - '0');
        found = true;
        ++pos;
    }
    if (!found) {
        return std::nullopt;
    }
    return kib * 1024;  // the kernel writes "kB" and means KiB
}

int32_t colorsForBits(int32_t bitsPerPixel) {
    if (bitsPerPixel <= 0) {
        return 0;
    }
    // 8 bits give 256 colours and 1 bit gives 2; 24 or 32 bits give -1. The shift is never more
    // than 8.
    return bitsPerPixel <= 8 ? (1 << bitsPerPixel) : -1;
}

std::string hexLower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Without the cast a char above 127 could be negative, and the shift would index outside
        // the table.
        auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::string deviceIdFromMachineId(std::string_view machineIdText) {
    // One line feed is dropped, no more: 32 digits followed by "\r\n" leave 33 characters and are
    // refused.
    if (!machineIdText.empty() && machineIdText.back() == '\n') {
        machineIdText.remove_suffix(1);
    }
    if (machineIdText.size() != 32) {
        return {};
    }
    std::array<unsigned char, 16> key{};
    for (size_t i = 0; i < key.size(); ++i) {
        int high = hexDigit(machineIdText[2 * i]);
        int low = hexDigit(machineIdText[2 * i + 1]);
        if (high < 0 || low < 0) {
            wipeMemory(key.data(), key.size());
            return {};
        }
        // Two digits make one byte: 'a' and '3' give 10 << 4 | 3, which is 0xa3.
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    // OpenSSL takes the wiping heap only before its first allocation, and this may come
    // before the upload starts libcurl.
    startWipingHttpLibraries();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    unsigned char* ok =
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), ApplicationId.data(),
             ApplicationId.size(), digest.data(), &digestSize);
    // Wiped before the result is tested, so a failed HMAC leaves no key on the stack either.
    wipeMemory(key.data(), key.size());
    if (ok == nullptr) {
        return {};
    }
    return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digestSize));
}

}  // namespace brisquel
