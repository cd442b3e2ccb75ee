// The wayland window system: an xdg-shell toplevel, full screen at the size the compositor
// configures (or a window of --size), drawn through wl_egl_window on EGL's Wayland platform.
// A pointer button, touch down or key press on it is the tap; the toplevel's close request or
// Ctrl-C is Stop. The compositor's ping is answered whenever events are read, and an idle
// inhibitor (where the compositor offers one) keeps the screen on during the run.
//
// Nothing here throttles frames: no frame callback is requested by this backend, so swap
// interval 0 leaves pacing to EGL alone (Mesa asks for a frame callback only at interval 1 or
// more).
#pragma once

#include <memory>

#include "platform/window_system.h"

namespace brisquel {

std::unique_ptr<WindowSystem> makeWaylandWindowSystem(const WindowSystemOptions& options);

// Whether WAYLAND_DISPLAY names a compositor that answers now.
bool waylandCompositorAvailable();

}  // namespace brisquel
