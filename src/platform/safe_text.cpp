/*
 * Walks bytes one UTF-8 sequence at a time, with decodeUtf8 alone deciding what is well formed.
 * isValidUtf8 stops at the first failure, while validUtf8 and printableText share copyValid and
 * differ only in what their callback keeps of a good sequence.
 */
#include "platform/safe_text.h"

namespace brisquel {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// The text with each byte outside well-formed UTF-8 replaced by U+FFFD and each well-formed
// sequence handed to `keep(out, sequence, codePoint)`, which appends what stays of it.
template <typename Keep>
std::string copyValid(std::string_view bytes, Keep keep) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint32_t codePoint = 0;
        const size_t length = decodeUtf8(bytes, pos, codePoint);
        if (length == 0) {
            out.append(REPLACEMENT);
            // One byte only, so decoding can resume inside a broken sequence: E2 82 41 gives two
            // replacements, then "A".
            pos += 1;
            continue;
        }
        keep(out, bytes.substr(pos, length), codePoint);
        pos += length;
    }
    return out;
}

}  // namespace

size_t decodeUtf8(std::string_view bytes, size_t pos, uint32_t& codePoint) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // `pos` must lie inside `bytes`; only the bytes after the lead are checked against the end.
    const unsigned char lead = byte(pos);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // C0 and C1 could start only overlong forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > bytes.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800, and F4 90 80
    // 80 to 0x110000.
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint32_t codePoint = 0;
        const size_t length = decodeUtf8(bytes, pos, codePoint);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

bool isControlCharacter(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string validUtf8(std::string_view bytes) {
    return copyValid(
        bytes, [](std::string& out, std::string_view sequence, uint32_t) { out.append(sequence); });
}

std::string printableText(std::string_view bytes) {
    return copyValid(bytes, [](std::string& out, std::string_view sequence, uint32_t codePoint) {
        // Tested before the control check, which would drop all three. "\r\n" becomes two blanks.
        if (codePoint == '\n' || codePoint == '\r' || codePoint == '\t') {
            out.push_back(' ');
        } else if (!isControlCharacter(codePoint)) {
            out.append(sequence);
        }
    });
}

}  // namespace brisquel
