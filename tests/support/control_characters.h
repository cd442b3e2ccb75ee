// What the terminal-facing tests look for in a program's output: the control characters a
// crafted text could steer a terminal with, and the texts those tests craft.
#pragma once

#include <cstdio>
#include <string>

namespace brisquel::testing {

// The control characters in `text`, line breaks aside, each as "\xNN" for the failure message;
// empty when there are none. C1 controls count in their UTF-8 form (C2 80 to C2 9F).
inline std::string controlCharactersIn(const std::string& text) {
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X",
                          c1 ? static_cast<unsigned char>(text[i + 1]) : byte);
            found += code;
        }
    }
    return found;
}

struct CraftedControl {
    const char* name;
    const char* bytes;
};

// What a crafted file or answer would use to drive a terminal.
inline constexpr CraftedControl CRAFTED_CONTROLS[] = {
    {"ESC", "\x1b[2J\x1b]0;owned"},
    {"BEL", "\x07"},
    {"CSI as C1",
     "\xc2\x9b"
     "31m"},
    {"DEL", "\x7f"},
};

}  // namespace brisquel::testing
