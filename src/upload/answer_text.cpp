#include "upload/answer_text.h"

#include <cstdint>

namespace brisquel {
namespace {

// Length of the well-formed UTF-8 sequence at `pos` and its code point, or 0.
size_t decodeUtf8(std::string_view bytes, size_t pos, uint32_t& codePoint) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(pos);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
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
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

bool isControl(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace

std::string sanitizeServerText(std::string_view bytes) {
    if (bytes.size() > MaxAnswerBytes) {
        bytes = bytes.substr(0, MaxAnswerBytes);
    }
    std::string out;
    out.reserve(bytes.size());
    bool pendingBlank = false;
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint32_t codePoint = 0;
        size_t length = decodeUtf8(bytes, pos, codePoint);
        if (length == 1 && (codePoint == '\n' || codePoint == '\r' || codePoint == '\t')) {
            // Line breaks separate words: one blank keeps them apart on a single line.
            pendingBlank = !out.empty() && out.back() != ' ';
        } else if (length == 0 || !isControl(codePoint)) {
            if (pendingBlank) {
                out.push_back(' ');
                pendingBlank = false;
            }
            if (length == 0) {
                out.push_back('?');
                length = 1;
            } else {
                out.append(bytes.substr(pos, length));
            }
        }
        pos += length;
    }
    return out;
}

}  // namespace brisquel
