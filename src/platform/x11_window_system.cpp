#include "platform/x11_window_system.h"

namespace brisquel {
// Xlib defines None as a macro, so the event is named before its headers come in.
constexpr WindowEvent NO_WINDOW_EVENT = WindowEvent::None;
}  // namespace brisquel

#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/stop_signal.h"

namespace brisquel {
namespace {

// Events are looked at every few milliseconds rather than every frame (see headless).
constexpr long EVENT_CHECK_MS = 4;
// The screen saver timer is reset this often; screen savers count in seconds or minutes.
constexpr long SCREEN_SAVER_RESET_MS = 10000;

// Xlib ends the program from inside whatever call found the connection gone; before that the
// run saves what it has.
int onDisplayGone(Display*) {
    displayLost("the X display went away during the run");
}

// A busy X server can refuse a connection for a moment (its listen queue is full and connect
// gives EAGAIN), so opening is tried for up to two seconds before it counts as failed.
Display* openDisplay() {
    if (std::getenv("DISPLAY") == nullptr) {
        return nullptr;
    }
    for (int attempt = 0;; ++attempt) {
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr || attempt == 19) {
            return display;
        }
        timespec pause{0, 100000000};
        nanosleep(&pause, nullptr);
    }
}

class X11WindowSystem : public WindowSystem {
  public:
    explicit X11WindowSystem(const WindowSystemOptions& options) : options_(options) {}
    ~X11WindowSystem() override { destroyWindow(); }
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    const char* name() const override { return "x11"; }

    bool createWindow() override {
        display_ = openDisplay();
        if (display_ == nullptr) {
            return false;
        }
        XSetIOErrorHandler(onDisplayGone);
        startWatching();
        const int screen = DefaultScreen(display_);
        width_ = options_.width > 0 ? options_.width : DisplayWidth(display_, screen);
        height_ = options_.height > 0 ? options_.height : DisplayHeight(display_, screen);
        deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        if (!openWindow(DefaultVisual(display_, screen), DefaultDepth(display_, screen))) {
            destroyWindow();
            return false;
        }
        XResetScreenSaver(display_);
        nextScreenSaverReset_ = coarseMilliseconds() + SCREEN_SAVER_RESET_MS;
        return true;
    }

    void destroyWindow() override {
        if (display_ == nullptr) {
            return;
        }
        stopWatching();
        closeWindow();
        XCloseDisplay(display_);
        display_ = nullptr;
    }

    int32_t screenWidth() const override { return width_; }
    int32_t screenHeight() const override { return height_; }

    EGLDisplay eglDisplay() override {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr || display_ == nullptr) {
            return EGL_NO_DISPLAY;
        }
        return getPlatformDisplay(EGL_PLATFORM_X11_KHR, display_, nullptr);
    }

    EGLint surfaceTypeBit() const override { return EGL_WINDOW_BIT; }
    std::string eglPlatform() const override { return "x11"; }

    EGLSurface createSurface(EGLDisplay display, EGLConfig config) override {
        if (window_ == 0) {
            return EGL_NO_SURFACE;
        }
        // The window must have the configuration's visual; make it again if it has not.
        EGLint visualId = 0;
        eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visualId);
        if (visualId != 0 && static_cast<VisualID>(visualId) != visualId_) {
            XVisualInfo wanted{};
            wanted.visualid = static_cast<VisualID>(visualId);
            int count = 0;
            XVisualInfo* info = XGetVisualInfo(display_, VisualIDMask, &wanted, &count);
            if (info != nullptr && count > 0) {
                closeWindow();
                openWindow(info->visual, info->depth);
            }
            if (info != nullptr) {
                XFree(info);
            }
            if (window_ == 0) {
                return EGL_NO_SURFACE;
            }
        }
        return eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(window_),
                                      nullptr);
    }

    WindowEvent poll() override {
        if (stopRequested()) {
            return WindowEvent::Stop;
        }
        const long now = coarseMilliseconds();
        if (display_ == nullptr || now < nextEventCheck_) {
            return NO_WINDOW_EVENT;
        }
        nextEventCheck_ = now + EVENT_CHECK_MS;
        if (now >= nextScreenSaverReset_) {
            XResetScreenSaver(display_);
            nextScreenSaverReset_ = now + SCREEN_SAVER_RESET_MS;
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            switch (event.type) {
                case ButtonPress:  // touch screens reach core clients as pointer presses
                case KeyPress:
                    return WindowEvent::Tap;
                case ClientMessage:
                    if (static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_) {
                        return WindowEvent::Stop;
                    }
                    break;
                default:
                    break;
            }
        }
        return NO_WINDOW_EVENT;
    }

  private:
    // Mesa draws through the same connection and ignores its failures: after the server is
    // gone one swap can take half a minute before Xlib notices anything. A thread that only
    // watches the socket for the server's hang-up ends the run at once instead.
    void startWatching() {
        watching_ = true;
        const int fd = XConnectionNumber(display_);
        watcher_ = std::thread([this, fd] {
            while (watching_) {
                pollfd socket{fd, POLLRDHUP, 0};
                if (::poll(&socket, 1, 100) > 0 &&
                    (socket.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 && watching_) {
                    displayLost("the X display went away during the run");
                }
            }
        });
    }

    void stopWatching() {
        watching_ = false;
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    bool openWindow(Visual* visual, int depth) {
        Window root = DefaultRootWindow(display_);
        colormap_ = XCreateColormap(display_, root, visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap_;
        attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
        attributes.border_pixel = 0;
        attributes.event_mask = ButtonPressMask | KeyPressMask | StructureNotifyMask;
        window_ =
            XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), 0, depth, InputOutput, visual,
                          CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        if (window_ == 0) {
            return false;
        }
        visualId_ = XVisualIDFromVisual(visual);
        XStoreName(display_, window_, "Loading...");
        XSetWMProtocols(display_, window_, &deleteAtom_, 1);
        // Ask a window manager for full screen; without one the window covers the screen anyway.
        Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        Atom fullScreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display_, window_, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&fullScreen), 1);
        XMapRaised(display_, window_);
        waitForMap();
        return true;
    }

    // Waits briefly until the window is on the screen, so the first frames are shown.
    void waitForMap() {
        const long deadline = coarseMilliseconds() + 2000;
        XEvent event;
        while (coarseMilliseconds() < deadline) {
            if (XCheckTypedWindowEvent(display_, window_, MapNotify, &event)) {
                return;
            }
            timespec pause{0, 2000000};
            nanosleep(&pause, nullptr);
        }
    }

    void closeWindow() {
        if (window_ != 0) {
            XDestroyWindow(display_, window_);
            window_ = 0;
        }
        if (colormap_ != 0) {
            XFreeColormap(display_, colormap_);
            colormap_ = 0;
        }
        XSync(display_, False);
    }

    WindowSystemOptions options_;
    Display* display_ = nullptr;
    std::thread watcher_;
    std::atomic<bool> watching_{false};
    Window window_ = 0;
    Colormap colormap_ = 0;
    VisualID visualId_ = 0;
    Atom deleteAtom_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    long nextEventCheck_ = 0;
    long nextScreenSaverReset_ = 0;
};

}  // namespace

std::unique_ptr<WindowSystem> makeX11WindowSystem(const WindowSystemOptions& options) {
    return std::make_unique<X11WindowSystem>(options);
}

bool x11DisplayAvailable() {
    Display* display = openDisplay();
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

namespace {

bool x11CanRunHere(std::string& why) {
    if (x11DisplayAvailable()) {
        return true;
    }
    why = "cannot open the X display (is DISPLAY set?); try --window headless";
    return false;
}

}  // namespace

BRISQUEL_REGISTER(brisquel_window_system_x11, WindowSystemBackend,
                  {"x11",
                   "an Xlib window covering the screen on EGL's X11 platform; needs an X server "
                   "named by DISPLAY; default size the whole screen",
                   2, x11CanRunHere, makeX11WindowSystem})

}  // namespace brisquel
