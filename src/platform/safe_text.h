// Texts that come from outside the program (file names, driver strings, saved reports, server
// answers) made safe to put into JSON and onto a terminal: broken UTF-8 is replaced and
// control characters are taken out, so no such text can break a report or steer the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisquel {

// Length of the well-formed UTF-8 sequence at `pos` (1 to 4) with its code point, or 0 when
// the bytes there are not one (overlong forms, surrogates and cut sequences included).
size_t decodeUtf8(std::string_view bytes, size_t pos, uint32_t& codePoint);

// Whether every byte belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view bytes);

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
bool isControlCharacter(uint32_t codePoint);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

// validUtf8, then every control character removed, except that a line break or tab becomes
// one blank: one line, safe to print.
std::string printableText(std::string_view bytes);

}  // namespace brisquel
