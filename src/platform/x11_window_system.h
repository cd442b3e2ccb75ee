// The x11 window system: an Xlib window covering the screen (the screen size unless a size is
// given) on EGL's X11 platform. A pointer press, touch or key press on it is the tap; closing
// it or Ctrl-C is Stop. The screen saver is held off during the run.
#pragma once

#include <memory>

#include "platform/window_system.h"

namespace brisquel {

std::unique_ptr<WindowSystem> makeX11WindowSystem(const WindowSystemOptions& options);

// Whether an X display can be opened now (DISPLAY set and answering).
bool x11DisplayAvailable();

}  // namespace brisquel
