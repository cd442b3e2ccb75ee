/*
 * Turns arbitrary bytes into text that can stand in an HTML page. htmlEscape walks the input once,
 * handles ASCII bytes in a switch and asks utf8SequenceLength about the rest, copying a whole
 * valid sequence or replacing a single byte. base64Encode is independent of both and takes any
 * bytes. None of them keeps state or reports an error; bad text shows up as U+FFFD in the output.
 */
#include "report/html_text.h"

#include <cstdint>

namespace brisquel {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[at], or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included).
size_t utf8SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint32_t point = 0;
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none of
    // them is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    // Refuses a sequence cut off by the end of the text, which also keeps the loop below inside
    // it.
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        point = (point << 6) | (byte(at + i) & 0x3Fu);
    }
    // E0 80 AF decodes to 0x2F, which needs only one byte, so it is overlong. Two-byte forms need
    // no test, as the lowest lead C2 already starts at 0x80.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    if (overlong || surrogate || point > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<uint8_t>(text[at]);
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                case '\t':
                case '\n':
                    out += static_cast<char>(c);
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out += REPLACEMENT;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++at;
            continue;
        }
        const size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            // Only one byte is consumed, so whatever follows a bad lead is examined by itself: E2
            // followed by < gives U+FFFD and then &lt;.
            out += REPLACEMENT;
            ++at;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // The cast to uint8_t comes before the widening, because a negative char would set the
        // bits of the other bytes too. "Man" becomes "TWFu".
        const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
                               static_cast<uint8_t>(bytes[at + 2]);
        out += ALPHABET[(group >> 18) & 63];
        out += ALPHABET[(group >> 12) & 63];
        out += ALPHABET[(group >> 6) & 63];
        out += ALPHABET[group & 63];
    }
    const size_t left = bytes.size() - at;
    // One byte left gives two characters and two signs of padding, two bytes give three and one:
    // "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (left > 0) {
        uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16;
        if (left == 2) {
            group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
        }
        out += ALPHABET[(group >> 18) & 63];
        out += ALPHABET[(group >> 12) & 63];
        out += left == 2 ? ALPHABET[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace brisquel
