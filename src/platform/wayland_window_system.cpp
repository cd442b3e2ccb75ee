/*
 * Shows a run in one xdg-shell toplevel and turns Wayland input into taps and stop requests.
 * createWindow connects, binds the compositor's globals and waits for the first configure, which
 * settles the size that createSurface later gives EGL. The static listeners get the object as
 * their data pointer and record what happened in its fields; openWindow and poll pump the
 * connection through readEvents and then act on those fields. destroyWindow takes everything down
 * in dependency order, also after a createWindow that failed halfway.
 */
#include "platform/wayland_window_system.h"

#include <EGL/eglext.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/stop_signal.h"
#include "xdg-shell-client-protocol.h"

namespace brisquel {
namespace {

// Events are looked at every few milliseconds rather than every frame (see headless).
constexpr long EVENT_CHECK_MS = 4;
// How long the first configure of the toplevel may take before the window counts as failed.
constexpr int CONFIGURE_TIMEOUT_MS = 5000;
// The size of a full-screen window when the compositor leaves it to us and names no output.
constexpr int32_t FALLBACK_WIDTH = 640;
constexpr int32_t FALLBACK_HEIGHT = 480;

// An empty WAYLAND_DISPLAY counts as unset. The check matters because wl_display_connect(nullptr)
// would otherwise try the default name "wayland-0", a compositor the user did not name.
bool compositorNamed() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && name[0] != '\0';
}

// Owns the connection and the proxies made from it; a null display_ means there is no window. The
// listeners hold this object's address, so it must not be copied or moved while connected.
class WaylandWindowSystem : public WindowSystem {
  public:
    explicit WaylandWindowSystem(const WindowSystemOptions& options) : options_(options) {}
    ~WaylandWindowSystem() override { destroyWindow(); }
    WaylandWindowSystem(const WaylandWindowSystem&) = delete;
    WaylandWindowSystem& operator=(const WaylandWindowSystem&) = delete;

    const char* name() const override { return "wayland"; }

    bool createWindow() override {
        if (!compositorNamed()) {
            showError("no Wayland compositor: WAYLAND_DISPLAY is not set");
            return false;
        }
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) {
            showError(std::string("wl_display_connect failed: cannot reach the compositor ") +
                      (std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "") +
                      " (" + std::strerror(errno) + ")");
            return false;
        }
        // openWindow may stop at any step and leaves the clean-up to destroyWindow, which skips
        // whatever is still null.
        if (!openWindow()) {
            destroyWindow();
            return false;
        }
        return true;
    }

    void destroyWindow() override {
        // Makes a second call harmless, so the destructor may follow an explicit destroyWindow.
        if (display_ == nullptr) {
            return;
        }
        // The EGL window wraps surface_ and so goes before it. An EGLSurface created on it has to
        // be destroyed by the caller before this point.
        if (eglWindow_ != nullptr) {
            wl_egl_window_destroy(eglWindow_);
            eglWindow_ = nullptr;
        }
        if (inhibitor_ != nullptr) {
            zwp_idle_inhibitor_v1_destroy(inhibitor_);
            inhibitor_ = nullptr;
        }
        // xdg-shell asks for this order: the toplevel role first, then the xdg_surface, then the
        // wl_surface below them.
        if (toplevel_ != nullptr) {
            xdg_toplevel_destroy(toplevel_);
            toplevel_ = nullptr;
        }
        if (xdgSurface_ != nullptr) {
            xdg_surface_destroy(xdgSurface_);
            xdgSurface_ = nullptr;
        }
        if (surface_ != nullptr) {
            wl_surface_destroy(surface_);
            surface_ = nullptr;
        }
        // Pointer, keyboard and touch were obtained from the seat, so they go before it.
        releaseSeat();
        if (seat_ != nullptr) {
            wl_seat_destroy(seat_);
            seat_ = nullptr;
        }
        if (output_ != nullptr) {
            wl_output_destroy(output_);
            output_ = nullptr;
        }
        if (inhibitManager_ != nullptr) {
            zwp_idle_inhibit_manager_v1_destroy(inhibitManager_);
            inhibitManager_ = nullptr;
        }
        // Destroying xdg_wm_base while one of its xdg_surfaces is alive is a protocol error, so it
        // waits until here.
        if (wmBase_ != nullptr) {
            xdg_wm_base_destroy(wmBase_);
            wmBase_ = nullptr;
        }
        if (compositor_ != nullptr) {
            wl_compositor_destroy(compositor_);
            compositor_ = nullptr;
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
            registry_ = nullptr;
        }
        // The destroy requests above are only queued. Disconnecting does not send them, so they
        // are flushed while the socket is still open.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
        display_ = nullptr;
        // A later createWindow must wait for its own configure and must not inherit an old close
        // request, loss or tap.
        configured_ = false;
        closeRequested_ = false;
        lostShown_ = false;
        pendingTaps_ = 0;
    }

    int32_t screenWidth() const override { return width_; }
    int32_t screenHeight() const override { return height_; }

    EGLDisplay eglDisplay() override {
        if (display_ == nullptr) {
            return EGL_NO_DISPLAY;
        }
        // EGL 1.5's entry point where the library has it, else the extension's.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(
            eglGetProcAddress("eglGetPlatformDisplay"));
        // displayCall_ remembers which entry point was used, for eglDisplayCall to name. It starts
        // as the extension's name, which fits the fallback below without another assignment.
        if (getPlatformDisplay != nullptr) {
            displayCall_ = "eglGetPlatformDisplay";
            return getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display_, nullptr);
        }
        auto getPlatformDisplayExt = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplayExt == nullptr) {
            return EGL_NO_DISPLAY;
        }
        return getPlatformDisplayExt(EGL_PLATFORM_WAYLAND_KHR, display_, nullptr);
    }

    EGLint surfaceTypeBit() const override { return EGL_WINDOW_BIT; }
    std::string eglPlatform() const override { return "wayland"; }
    const char* eglDisplayCall() const override { return displayCall_; }

    EGLSurface createSurface(EGLDisplay display, EGLConfig config) override {
        if (surface_ == nullptr) {
            return EGL_NO_SURFACE;
        }
        // Made once, at the size openWindow settled, and reused by later calls. EGL allows one
        // surface at a time on a native window, so the previous EGLSurface must be destroyed
        // before asking for another.
        if (eglWindow_ == nullptr) {
            eglWindow_ = wl_egl_window_create(surface_, width_, height_);
            if (eglWindow_ == nullptr) {
                showError("wl_egl_window_create failed");
                return EGL_NO_SURFACE;
            }
        }
        // A failure here shows no message; the caller sees EGL_NO_SURFACE and can ask eglGetError.
        return eglCreateWindowSurface(display, config,
                                      reinterpret_cast<EGLNativeWindowType>(eglWindow_), nullptr);
    }

    // Gives at most one event per call and does not wait for input. A stop request comes first,
    // then a lost connection, then a close request, then a single tap.
    WindowEvent poll() override {
        if (stopRequested()) {
            return WindowEvent::Stop;
        }
        if (display_ == nullptr) {
            return WindowEvent::None;
        }
        if (lostShown_) {
            return WindowEvent::Stop;  // the connection is gone for good
        }
        // The connection is read only when nothing is waiting. Two presses that arrive together
        // set pendingTaps_ to 2 and come out as Tap on two successive calls before the next read.
        if (pendingTaps_ == 0 && !closeRequested_) {
            const long now = coarseMilliseconds();
            // With a check made at 1000 the next is due at 1004; calls in between return without
            // touching the connection.
            if (now < nextEventCheck_) {
                return WindowEvent::None;
            }
            nextEventCheck_ = now + EVENT_CHECK_MS;
            if (!readEvents(0)) {
                if (!lostShown_) {
                    // Keeps the error to one message and makes later calls return Stop before they
                    // reach the broken connection.
                    lostShown_ = true;
                    showError("the Wayland compositor closed the connection");
                }
                return WindowEvent::Stop;
            }
        }
        // A close request wins over taps read along with it. The flag stays set until
        // destroyWindow, so each later call gives Stop too.
        if (closeRequested_) {
            return WindowEvent::Stop;
        }
        if (pendingTaps_ > 0) {
            --pendingTaps_;
            return WindowEvent::Tap;
        }
        return WindowEvent::None;
    }

  private:
    // Takes a fresh connection to a configured window of known size. Each failure shows its own
    // message and returns false, with the objects made so far left in their fields for
    // destroyWindow.
    bool openWindow() {
        registry_ = wl_display_get_registry(display_);
        // Added before the first round trip, since libwayland discards events for an object that
        // has no listener.
        wl_registry_add_listener(registry_, &registryListener, this);
        // The first round trip lists the globals, the second delivers what binding them sent
        // (the seat's capabilities, the output's mode).
        if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
            showError("wl_display_roundtrip failed while listing the compositor's globals");
            return false;
        }
        // Only these two are required. Without a seat there are no taps, without an output one
        // size fallback is missing, and without the idle manager no inhibitor is made.
        if (compositor_ == nullptr || wmBase_ == nullptr) {
            showError(std::string("the Wayland compositor offers no ") +
                      (compositor_ == nullptr ? "wl_compositor" : "xdg_wm_base (xdg-shell)"));
            return false;
        }
        surface_ = wl_compositor_create_surface(compositor_);
        // The wl_surface gets its role in two steps, xdg_surface and then toplevel. Both listeners
        // must be in place before the commit below asks for the first configure.
        xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
        xdg_surface_add_listener(xdgSurface_, &xdgSurfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel_, "Loading...");
        xdg_toplevel_set_app_id(toplevel_, "brisquel");
        // Both sizes must be positive to get a window of that size; 800 by 0 goes full screen. The
        // null output leaves the choice of screen to the compositor.
        if (options_.width <= 0 || options_.height <= 0) {
            xdg_toplevel_set_fullscreen(toplevel_, nullptr);
        }
        // Keeps the screen from blanking or locking while the surface is visible, where the
        // compositor supports it.
        if (inhibitManager_ != nullptr) {
            inhibitor_ = zwp_idle_inhibit_manager_v1_create_inhibitor(inhibitManager_, surface_);
        }
        // This first commit carries no buffer, as xdg-shell requires. The compositor answers it
        // with a configure, and attaching a buffer before acknowledging that is a protocol error,
        // so createSurface must come after openWindow.
        wl_surface_commit(surface_);

        const long deadline = coarseMilliseconds() + CONFIGURE_TIMEOUT_MS;
        // Other events can wake a read before the configure arrives, so the loop waits in slices
        // of up to 50 ms and looks at the flag and the deadline between them.
        while (!configured_ && coarseMilliseconds() < deadline) {
            if (!readEvents(50)) {
                showError("the Wayland compositor closed the connection before showing the window");
                return false;
            }
        }
        if (!configured_) {
            showError("the Wayland compositor did not configure the window within 5 s");
            return false;
        }
        // The requested size wins, then the compositor's, then the output's mode. A configure of 0
        // by 0 means the client may choose, so with no requested size on a 1920x1080 output the
        // window becomes 1920x1080.
        if (options_.width > 0 && options_.height > 0) {
            width_ = options_.width;
            height_ = options_.height;
        } else if (configuredWidth_ > 0 && configuredHeight_ > 0) {
            width_ = configuredWidth_;
            height_ = configuredHeight_;
        } else if (outputWidth_ > 0 && outputHeight_ > 0) {
            width_ = outputWidth_;
            height_ = outputHeight_;
        } else {
            width_ = FALLBACK_WIDTH;
            height_ = FALLBACK_HEIGHT;
        }
        // Every pixel is drawn, so the compositor need not blend what lies below.
        wl_region* opaque = wl_compositor_create_region(compositor_);
        wl_region_add(opaque, 0, 0, width_, height_);
        // Surface state is double-buffered: the region takes effect with the next commit, which
        // eglSwapBuffers makes.
        wl_surface_set_opaque_region(surface_, opaque);
        // The compositor has copied the region by the time it handles this request, so the object
        // need not outlive the call.
        wl_region_destroy(opaque);
        // Input from before the window was up is not a tap.
        pendingTaps_ = 0;
        wl_display_flush(display_);  // the configure's acknowledgement goes now
        return true;
    }

    // Sends what is queued, reads what has arrived (waiting up to timeoutMs), runs the
    // listeners. False once the connection is broken.
    bool readEvents(int timeoutMs) {
        // Runs the listeners for events that an earlier read already queued, before any waiting.
        if (wl_display_dispatch_pending(display_) < 0) {
            return false;
        }
        // prepare_read refuses while events are still queued, so they are dispatched until it
        // succeeds. From then on each path must either read or cancel; otherwise another thread
        // reading this connection, such as one in the EGL library, could block.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                return false;
            }
        }
        // EAGAIN only means the socket is full: the rest stays queued for a later flush, and the
        // connection is still good.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return false;
        }
        pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, timeoutMs);
        // A timeout, or a poll interrupted by a signal, takes the other branch: the read is
        // cancelled and the connection still counts as alive.
        if (ready > 0 && (descriptor.revents & POLLIN) != 0) {
            if (wl_display_read_events(display_) < 0) {
                return false;
            }
        } else {
            wl_display_cancel_read(display_);
            // Reached only when nothing is readable. If the compositor hangs up with data left,
            // the branch above reads that data first.
            if (ready > 0 && (descriptor.revents & (POLLERR | POLLHUP)) != 0) {
                return false;
            }
        }
        // Listeners run here, on the calling thread. The error check also catches a protocol
        // error, after which the connection is unusable.
        return wl_display_dispatch_pending(display_) >= 0 && wl_display_get_error(display_) == 0;
    }

    // Frees the input devices made by onSeatCapabilities. Any of them may be absent, so each is
    // checked on its own.
    void releaseSeat() {
        if (pointer_ != nullptr) {
            wl_pointer_destroy(pointer_);
            pointer_ = nullptr;
        }
        if (keyboard_ != nullptr) {
            wl_keyboard_destroy(keyboard_);
            keyboard_ = nullptr;
        }
        if (touch_ != nullptr) {
            wl_touch_destroy(touch_);
            touch_ = nullptr;
        }
    }

    // Valid only because each listener that uses it was added with the object itself as its data
    // pointer.
    static WaylandWindowSystem* self(void* data) { return static_cast<WaylandWindowSystem*>(data); }

    // Globals: versions are held at what this code speaks.
    static void onGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface,
                         uint32_t version) {
        WaylandWindowSystem* ws = self(data);
        const std::string name = interface;
        // The first global of each kind is kept and later ones are ignored, so with two outputs
        // only the first one announced supplies the fallback size.
        if (name == wl_compositor_interface.name && ws->compositor_ == nullptr) {
            // Binding above the announced version is a protocol error, hence the minimum: a
            // compositor at version 6 is bound at 4, one at version 3 at 3.
            ws->compositor_ = static_cast<wl_compositor*>(
                wl_registry_bind(registry, id, &wl_compositor_interface, std::min(version, 4u)));
        } else if (name == xdg_wm_base_interface.name && ws->wmBase_ == nullptr) {
            ws->wmBase_ = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(ws->wmBase_, &wmBaseListener, ws);
        } else if (name == wl_seat_interface.name && ws->seat_ == nullptr) {
            // Version 5 is where wl_pointer gained frame, axis_source, axis_stop and
            // axis_discrete, so pointerListener has to fill those slots.
            ws->seat_ = static_cast<wl_seat*>(
                wl_registry_bind(registry, id, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(ws->seat_, &seatListener, ws);
        } else if (name == wl_output_interface.name && ws->output_ == nullptr) {
            ws->output_ = static_cast<wl_output*>(
                wl_registry_bind(registry, id, &wl_output_interface, 1));
            wl_output_add_listener(ws->output_, &outputListener, ws);
        } else if (name == zwp_idle_inhibit_manager_v1_interface.name &&
                   ws->inhibitManager_ == nullptr) {
            ws->inhibitManager_ = static_cast<zwp_idle_inhibit_manager_v1*>(
                wl_registry_bind(registry, id, &zwp_idle_inhibit_manager_v1_interface, 1));
        }
    }
    // Removal is ignored: a bound object stays in its field until destroyWindow.
    static void onGlobalRemove(void*, wl_registry*, uint32_t) {}

    // A compositor may treat a client that does not answer as hung. Pings are handled only while
    // readEvents runs, and the pong leaves with a later flush, so poll must be called regularly
    // during a run.
    static void onPing(void*, xdg_wm_base* wmBase, uint32_t serial) {
        xdg_wm_base_pong(wmBase, serial);
    }

    // Ends a configure sequence, after the toplevel's own event, so the size is already stored
    // when configured_ turns true. Each configure must be acknowledged, including later ones whose
    // size is ignored.
    static void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        self(data)->configured_ = true;
    }

    static void onToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                    wl_array*) {
        WaylandWindowSystem* ws = self(data);
        // Later configures (an output that changes) do not resize a running test's screen.
        if (!ws->configured_) {
            ws->configuredWidth_ = width;
            ws->configuredHeight_ = height;
        }
    }
    static void onToplevelClose(void* data, xdg_toplevel*) { self(data)->closeRequested_ = true; }

    // Can come again whenever devices appear or vanish, with the full current set. Each device is
    // compared with the one held: made when its bit is new, destroyed when the bit is gone, and
    // otherwise left alone so that no second listener counts a press twice.
    static void onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
        WaylandWindowSystem* ws = self(data);
        const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
        const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
        if (pointer && ws->pointer_ == nullptr) {
            ws->pointer_ = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(ws->pointer_, &pointerListener, ws);
        } else if (!pointer && ws->pointer_ != nullptr) {
            wl_pointer_destroy(ws->pointer_);
            ws->pointer_ = nullptr;
        }
        if (keyboard && ws->keyboard_ == nullptr) {
            ws->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(ws->keyboard_, &keyboardListener, ws);
        } else if (!keyboard && ws->keyboard_ != nullptr) {
            wl_keyboard_destroy(ws->keyboard_);
            ws->keyboard_ = nullptr;
        }
        if (touch && ws->touch_ == nullptr) {
            ws->touch_ = wl_seat_get_touch(seat);
            wl_touch_add_listener(ws->touch_, &touchListener, ws);
        } else if (!touch && ws->touch_ != nullptr) {
            wl_touch_destroy(ws->touch_);
            ws->touch_ = nullptr;
        }
    }
    static void onSeatName(void*, wl_seat*, const char*) {}

    // Each press is one tap, so two presses skip two tests. The compositor sends input only
    // for our surface while it has the focus, so no check of the surface is needed.
    static void onPointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t,
                                uint32_t state) {
        // Counting the release as well would make two taps of one click.
        if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
            ++self(data)->pendingTaps_;
        }
    }
    static void onKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
        // At the bound version key repeat is left to the client and none is done here, so a held
        // key is one tap.
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
            ++self(data)->pendingTaps_;
        }
    }
    static void onTouchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t,
                            wl_fixed_t, wl_fixed_t) {
        // Each finger sends its own down event, so touching with two fingers gives two taps.
        ++self(data)->pendingTaps_;
    }

    static void onOutputMode(void* data, wl_output*, uint32_t flags, int32_t width,
                             int32_t height, int32_t) {
        // An output may announce several modes; only the one in use says how large the screen is
        // now.
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            self(data)->outputWidth_ = width;
            self(data)->outputHeight_ = height;
        }
    }

    // libwayland keeps a pointer to the listener and not a copy, so these tables need static
    // storage.
    static constexpr wl_registry_listener registryListener{onGlobal, onGlobalRemove};
    static constexpr xdg_wm_base_listener wmBaseListener{onPing};
    static constexpr xdg_surface_listener xdgSurfaceListener{onSurfaceConfigure};
    // Bound at version 1: the later events (bounds, capabilities) never come.
    static constexpr xdg_toplevel_listener toplevelListener{
        onToplevelConfigure,
        onToplevelClose,
        [](void*, xdg_toplevel*, int32_t, int32_t) {},  // configure_bounds
        [](void*, xdg_toplevel*, wl_array*) {},         // wm_capabilities
    };
    static constexpr wl_seat_listener seatListener{onSeatCapabilities, onSeatName};
    // Slots for unwanted events hold empty functions and not null, because libwayland aborts when
    // an event arrives for a null one.
    static constexpr wl_pointer_listener pointerListener{
        [](void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {},  // enter
        [](void*, wl_pointer*, uint32_t, wl_surface*) {},                          // leave
        [](void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {},               // motion
        onPointerButton,
        [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},  // axis
        [](void*, wl_pointer*) {},                                  // frame
        [](void*, wl_pointer*, uint32_t) {},                        // axis_source
        [](void*, wl_pointer*, uint32_t, uint32_t) {},              // axis_stop
        [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis_discrete
        [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis_value120
    };
    // The keymap arrives as a file descriptor that now belongs to this process; without the close
    // each keymap event would leak one. Any key is a tap, so the map itself is not read.
    static constexpr wl_keyboard_listener keyboardListener{
        [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },  // keymap
        [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},          // enter
        [](void*, wl_keyboard*, uint32_t, wl_surface*) {},                     // leave
        onKey,
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},  // modifiers
        [](void*, wl_keyboard*, int32_t, int32_t) {},                                  // repeat
    };
    static constexpr wl_touch_listener touchListener{
        onTouchDown,
        [](void*, wl_touch*, uint32_t, uint32_t, int32_t) {},                      // up
        [](void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {},        // motion
        [](void*, wl_touch*) {},                                                   // frame
        [](void*, wl_touch*) {},                                                   // cancel
        [](void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {},                  // shape
        [](void*, wl_touch*, int32_t, wl_fixed_t) {},                              // orientation
    };
    // Bound at version 1, the output sends only geometry and mode; the other entries just fill the
    // table.
    static constexpr wl_output_listener outputListener{
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t) {},  // geometry
        onOutputMode,
        [](void*, wl_output*) {},           // done
        [](void*, wl_output*, int32_t) {},  // scale
        [](void*, wl_output*, const char*) {},  // name
        [](void*, wl_output*, const char*) {},  // description
    };

    WindowSystemOptions options_;
    const char* displayCall_ = "eglGetPlatformDisplayEXT";
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_touch* touch_ = nullptr;
    wl_output* output_ = nullptr;
    zwp_idle_inhibit_manager_v1* inhibitManager_ = nullptr;
    zwp_idle_inhibitor_v1* inhibitor_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_egl_window* eglWindow_ = nullptr;
    // Set by the first configure. openWindow waits for it, and from then on onToplevelConfigure
    // leaves the stored size alone.
    bool configured_ = false;
    bool closeRequested_ = false;
    bool lostShown_ = false;
    // From the first configure; zero when the compositor leaves the size to the client.
    int32_t configuredWidth_ = 0;
    int32_t configuredHeight_ = 0;
    int32_t outputWidth_ = 0;
    int32_t outputHeight_ = 0;
    // The size chosen by openWindow, used for both the opaque region and the EGL window. Zero
    // until a window has opened.
    int32_t width_ = 0;
    int32_t height_ = 0;
    int pendingTaps_ = 0;
    long nextEventCheck_ = 0;
};

}  // namespace

std::unique_ptr<WindowSystem> makeWaylandWindowSystem(const WindowSystemOptions& options) {
    return std::make_unique<WaylandWindowSystem>(options);
}

// Uses a short-lived connection of its own. The round trip shows that a compositor answers, which
// a successful connect to the socket alone does not.
bool waylandCompositorAvailable() {
    if (!compositorNamed()) {
        return false;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    const bool answers = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return answers;
}

namespace {

bool waylandCanRunHere(std::string& why) {
    if (waylandCompositorAvailable()) {
        return true;
    }
    // May be null, but it is joined to the text only in the branch where compositorNamed() has
    // found it set.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    why = compositorNamed() ? std::string("cannot reach the Wayland compositor '") + name +
                                  "' (WAYLAND_DISPLAY); try --window headless"
                            : "no Wayland compositor (WAYLAND_DISPLAY is not set); try "
                              "--window headless";
    return false;
}

}  // namespace

// Static initialisation adds the row. The registry stores its address, which stays valid because
// the macro gives the row static storage.
BRISQUEL_REGISTER(brisquel_window_system_wayland, WindowSystemBackend,
                  {"wayland",
                   "a full-screen xdg-shell toplevel on EGL's Wayland platform; needs a "
                   "compositor named by WAYLAND_DISPLAY; default size the one it configures",
                   3, waylandCanRunHere, makeWaylandWindowSystem})

}  // namespace brisquel
