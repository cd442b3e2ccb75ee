// The window systems the benchmark draws through: each makes the full-screen benchmark window
// (or an off-screen stand-in), the EGL display and surface on it, and reports taps. Every
// backend is one row of the registry below, registered by its own source file; no window
// system's header leaks out.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace brisquel {

// What the runner learns from one non-blocking look at the window system's events.
enum class WindowEvent {
    None,  // nothing waiting
    Tap,   // pointer, touch or key on the window (Enter on the terminal for headless)
    Stop,  // Ctrl-C: end the whole run
};

struct WindowSystemOptions {
    // Surface size; 0 x 0 means the backend's default (headless 480 x 640, x11 the screen).
    int32_t width = 0;
    int32_t height = 0;
    // Headless only: whether Enter on the controlling terminal is a tap. A terminal UI that
    // owns the terminal turns this off.
    bool terminalTap = true;
    // The value given to the backend's own option (its row's `option`); empty when not given.
    std::string backendOption;
    // The run's swap interval, for a backend that presents frames itself.
    int32_t swapInterval = 0;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Its backend's name ("headless", "x11", ...).
    virtual const char* name() const = 0;

    // Opens the benchmark window (covering the screen) and learns the screen size. False when
    // that fails; nothing else is done then.
    virtual bool createWindow() = 0;
    // Closes the window; safe to call when none is open.
    virtual void destroyWindow() = 0;

    // The screen size of the run, valid after createWindow.
    virtual int32_t screenWidth() const = 0;
    virtual int32_t screenHeight() const = 0;

    // The EGL display of this window system, EGL_NO_DISPLAY when there is none. The caller
    // judges success by eglGetError, as for eglGetDisplay.
    virtual EGLDisplay eglDisplay() = 0;
    // The EGL calls behind eglDisplay and createSurface, named in the message when one fails.
    virtual const char* eglDisplayCall() const { return "eglGetPlatformDisplayEXT"; }
    virtual const char* surfaceCall() const { return "eglCreateWindowSurface"; }
    // EGL_SURFACE_TYPE bit the configuration must offer (EGL_WINDOW_BIT or EGL_PBUFFER_BIT).
    virtual EGLint surfaceTypeBit() const = 0;
    // The surface the benchmark draws to (a window surface, or a pbuffer of the screen size).
    virtual EGLSurface createSurface(EGLDisplay display, EGLConfig config) = 0;

    // Whether a swap shows the frame on a display that could pace it. The runner warns only
    // then when the swap interval it asks for is refused.
    virtual bool presentsFrames() const { return true; }

    // The EGL platform the display is on, for the report: "surfaceless", "device 0", "x11",
    // "wayland", "gbm". Valid once eglDisplay has been called.
    virtual std::string eglPlatform() const = 0;

    // Called after every eglSwapBuffers of a frame; headless finishes the frame here, since a
    // pbuffer swap presents nothing.
    virtual void afterSwap() {}

    // One non-blocking look at pending events. Also keeps the display awake where it can.
    virtual WindowEvent poll() = 0;
};

// One backend: a row of the registry that `--window`, `auto`, the help texts and the README's
// table are all read from. Its source file registers it with
// BRISQUEL_REGISTER(anchor, WindowSystemBackend, {...}) (platform/registry.h).
struct WindowSystemBackend {
    const char* name;         // what --window takes
    const char* description;  // one line for help texts, starting lower case, no full stop
    // auto takes the backend that can run here with the highest preference; 0: never auto.
    int autoPreference;
    // Whether it can run here now (a display to connect to, a device to open). When not,
    // `why` says what is missing, for the user.
    bool (*canRunHere)(std::string& why);
    std::unique_ptr<WindowSystem> (*make)(const WindowSystemOptions& options);
    // The backend's own command-line option ("--egl-device"), or null; the name of its value
    // ("N") and its help text; and the check of a value before the run (false, with the reason,
    // when it is wrong).
    const char* option = nullptr;
    const char* optionValue = nullptr;
    const char* optionHelp = nullptr;
    bool (*checkOption)(const std::string& value, std::string& why) = nullptr;
};

bool registryBefore(const WindowSystemBackend& a, const WindowSystemBackend& b);

// Every backend of this build, by name.
std::span<const WindowSystemBackend* const> windowSystemBackends();

// The backend of that name; null for anything else (also for "auto").
const WindowSystemBackend* findWindowSystem(const std::string& name);

// What auto stands for here: the backend that can run with the highest preference.
const WindowSystemBackend* autoWindowSystem();

// "auto" or a backend name -> the backend; null when the name is neither.
const WindowSystemBackend* chooseWindowSystem(const std::string& name);

// The names --window accepts, for messages: "auto, headless or x11". With `separator` "|":
// "auto|headless|x11".
std::string windowSystemChoices(const char* separator = nullptr);

// The backends' list for a help text: "auto" first, then one "  name  description" line each.
std::string windowSystemHelp();

}  // namespace brisquel
