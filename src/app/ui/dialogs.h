// The modal pieces drawn in the terminal: message boxes ("Info"/"Error" with an OK button),
// the login dialog, and the About and Help dialogs. Each runs its own key loop until closed.
#pragma once

#include <functional>
#include <string>

#include "app/ui/login_form.h"
#include "platform/messages.h"

namespace brisquel {

// Redraws whatever lies behind a box (after a resize, for instance).
using Painter = std::function<void()>;

void messageBox(MessageCaption caption, const std::string& text, const Painter& behind = {});

// Shows the login dialog with the user and device names of the buffers (an earlier login's,
// refused or not), the device name `deviceName` when the buffers hold none, and an empty
// password; returns LOGIN_RESULT_OK with `buffers` filled, LOGIN_RESULT_CANCEL or
// LOGIN_RESULT_CLOSE. The buffers receive what was typed on every "Send", accepted or not.
int loginDialog(LoginBuffers& buffers, const std::string& deviceName);

// Both return 1 for the OK button and 16 for a close request (Escape).
int aboutDialog();
int helpDialog();

// The lines of a box text: split at line breaks, each cut into pieces of at most `width`.
std::vector<std::string> wrapText(const std::string& text, int width);

}  // namespace brisquel
