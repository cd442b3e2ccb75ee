// A results server's answer text: whatever the bytes, what is shown is valid UTF-8 without
// control characters and no longer than the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upload/answer_text.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Walks the text as UTF-8, aborting on anything malformed or on a control character.
void checkShowable(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        auto lead = static_cast<unsigned char>(text[pos]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        check(lead < 0x80 || lead >= 0xC2);
        check(pos + length <= text.size());
        uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(text[pos + i]);
            check((next & 0xC0) == 0x80);
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        check(codePoint >= 0x20 && !(codePoint >= 0x7F && codePoint <= 0x9F));
        check(codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF));
        pos += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string shown = brisquel::sanitizeServerText(bytes);
    check(shown.size() <= brisquel::MaxAnswerBytes);
    // Only a broken byte grows ("?" is one byte too), so the text never gets longer.
    check(shown.size() <= size);
    checkShowable(shown);
    return 0;
}
