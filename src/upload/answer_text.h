// Makes a results server's answer text safe to show: the bytes kept are bounded, control
// characters (C0, DEL, C1) are removed, line breaks and tabs become one blank, and broken UTF-8
// becomes "?", so an answer can neither flood the screen nor steer the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisquel {

// At most this much of an answer body is read (the whole of it when it states a smaller
// Content-Length).
inline constexpr size_t MaxAnswerBytes = 64 * 1024;

std::string sanitizeServerText(std::string_view bytes);

}  // namespace brisquel
