/*
 * Turns raw answer bytes into a single line of displayable text, in one pass that decodes a
 * character at a time and copies, replaces or drops it.
 */
#include "upload/answer_text.h"

#include <cstdint>

#include "platform/safe_text.h"

namespace brisquel {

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
        } else if (length == 0 || !isControlCharacter(codePoint)) {
            // The blank waits until another character is kept, so breaks at the end leave none
            // behind: "a\r\n\nb\n" becomes "a b".
            if (pendingBlank) {
                out.push_back(' ');
                pendingBlank = false;
            }
            if (length == 0) {
                out.push_back('?');
                // Steps over one undecodable byte; with length 0 the loop would never advance.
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
