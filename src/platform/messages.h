// Message boxes: "Info" for guidance, "Error" for failures. Where they appear depends on the
// user interface in use (a dialog in the terminal UI, a line on stderr for `brisquel run`).
#pragma once

#include <functional>
#include <string>

namespace brisquel {

enum class MessageCaption { Info, Error };

const char* messageCaptionText(MessageCaption caption);  // "Info" or "Error"

using MessageSink = std::function<void(MessageCaption caption, const std::string& text)>;

// Replaces the sink; an empty function restores the default (a line on stderr).
void setMessageSink(MessageSink sink);

void showMessage(MessageCaption caption, const std::string& text);
void showError(const std::string& text);
void showInfo(const std::string& text);

}  // namespace brisquel
