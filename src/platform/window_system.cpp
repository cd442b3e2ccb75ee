#include "platform/window_system.h"

#include "platform/headless_window_system.h"
#include "platform/x11_window_system.h"

namespace brisquel {

bool parseWindowSystemKind(const std::string& text, WindowSystemKind& kind) {
    if (text == "auto") {
        kind = WindowSystemKind::Auto;
    } else if (text == "headless") {
        kind = WindowSystemKind::Headless;
    } else if (text == "x11") {
        kind = WindowSystemKind::X11;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<WindowSystem> makeWindowSystem(WindowSystemKind kind,
                                               const WindowSystemOptions& options) {
    if (kind == WindowSystemKind::Auto) {
        kind = x11DisplayAvailable() ? WindowSystemKind::X11 : WindowSystemKind::Headless;
    }
    if (kind == WindowSystemKind::X11) {
        return makeX11WindowSystem(options);
    }
    return std::make_unique<HeadlessWindowSystem>(options);
}

}  // namespace brisquel
