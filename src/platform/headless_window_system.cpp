/*
 * Provides a window system that draws into an offscreen pbuffer. createWindow settles the size,
 * the EGL platform and, if needed, the device handle, and keeps them in members; eglDisplay,
 * eglPlatform and createSurface only read those, so it must succeed first. The platform choice is
 * a separate function that works on the extension string alone and makes no EGL calls. Input comes
 * from the terminal taps and the stop request, which poll merges into one event per call.
 */
#include "platform/headless_window_system.h"

#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/stop_signal.h"

namespace brisquel {
namespace {

// Whether the space-separated list names the extension (a whole word, not a prefix of one).
bool hasExtension(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    // A hit inside a longer name is passed over and the search goes on behind it, since the whole
    // word may still follow later in the list.
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        // The test against `list` comes first so that at[-1] is never read before the start of the
        // string.
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

// "0", "12": a device number; -1 for anything else.
int parseDeviceNumber(const std::string& text) {
    // At most four digits keeps the value within 0 to 9999, so atoi cannot overflow. Signs, spaces
    // and empty text all give -1.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::atoi(text.c_str());
}

}  // namespace

// Order of preference: a requested device, then the surfaceless platform, then device 0. On
// success `error` stays empty, which is how createWindow recognises it.
HeadlessPlatformChoice headlessChoosePlatform(const char* clientExtensions, int requestedDevice) {
    HeadlessPlatformChoice choice;
    // EGL returns null for this query when it does not support client extensions.
    if (clientExtensions == nullptr) {
        choice.error = "eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) failed: this EGL lists no "
                       "client extensions, so it offers no platform without a display";
        return choice;
    }
    const bool devices = hasExtension(clientExtensions, "EGL_EXT_platform_device") &&
                         hasExtension(clientExtensions, "EGL_EXT_device_enumeration");
    // An explicit request never falls back to surfaceless: the caller gets that device or an
    // error. Whether the index exists is checked later, against the real device list.
    if (requestedDevice >= 0) {
        if (!devices) {
            choice.error = "--egl-device needs EGL_EXT_platform_device and "
                           "EGL_EXT_device_enumeration, which this EGL does not offer";
            return choice;
        }
        choice.device = requestedDevice;
        return choice;
    }
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        choice.surfaceless = true;
        return choice;
    }
    if (devices) {
        choice.device = 0;
        return choice;
    }
    choice.error = "eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) lists neither "
                   "EGL_MESA_platform_surfaceless nor EGL_EXT_platform_device with "
                   "EGL_EXT_device_enumeration: this EGL offers no platform without a display";
    return choice;
}

HeadlessWindowSystem::HeadlessWindowSystem(const WindowSystemOptions& options)
    : options_(options) {}

HeadlessWindowSystem::~HeadlessWindowSystem() {
    destroyWindow();
}

// Width and height fall back separately: a width of 0 with a height of 800 gives 480 x 800.
bool HeadlessWindowSystem::createWindow() {
    width_ = options_.width > 0 ? options_.width : HEADLESS_DEFAULT_WIDTH;
    height_ = options_.height > 0 ? options_.height : HEADLESS_DEFAULT_HEIGHT;
    taps_.forget();
    const int requested = options_.backendOption.empty() ? -1 : parseDeviceNumber(options_.backendOption);
    // -1 stands both for no option and for one that does not parse, so the option's text has to
    // tell them apart.
    if (!options_.backendOption.empty() && requested < 0) {
        showError("--egl-device wants a device number (0, 1, ...); not '" + options_.backendOption +
                  "'");
        return false;
    }
    platform_ = headlessChoosePlatform(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), requested);
    if (!platform_.error.empty()) {
        showError(platform_.error);
        return false;
    }
    // Cleared first so that a repeated call which picks surfaceless does not keep the handle of an
    // earlier device.
    device_ = nullptr;
    if (!platform_.surfaceless) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(
            eglGetProcAddress("eglQueryDevicesEXT"));
        EGLint count = 0;
        // With a null array the call reports only how many devices there are, which sizes the
        // vector for the second call.
        if (queryDevices == nullptr || !queryDevices(0, nullptr, &count)) {
            showError("eglQueryDevicesEXT failed");
            return false;
        }
        std::vector<EGLDeviceEXT> devices(static_cast<size_t>(std::max<EGLint>(count, 0)));
        if (count > 0 && !queryDevices(count, devices.data(), &count)) {
            showError("eglQueryDevicesEXT failed");
            return false;
        }
        // The second call writes `count` again, so the index is checked against what was actually
        // filled in. With no devices at all, even the default index 0 is refused here.
        if (platform_.device >= count) {
            showError("eglQueryDevicesEXT lists " + std::to_string(count) +
                      (count == 1 ? " EGL device" : " EGL devices") + ", so there is no device " +
                      std::to_string(platform_.device));
            return false;
        }
        device_ = devices[static_cast<size_t>(platform_.device)];
    }
    // Taps are opened last, so none of the failures above leaves the terminal opened by this call.
    if (options_.terminalTap) {
        taps_.open();
    }
    return true;
}

void HeadlessWindowSystem::destroyWindow() {
    taps_.close();
}

// The entry point belongs to an extension and is therefore looked up at run time. The native
// display argument depends on the platform: the default display for surfaceless, the device handle
// from createWindow otherwise.
EGLDisplay HeadlessWindowSystem::eglDisplay() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        showError("eglGetProcAddress(eglGetPlatformDisplayEXT) failed");
        return EGL_NO_DISPLAY;
    }
    if (platform_.surfaceless) {
        return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device_, nullptr);
}

std::string HeadlessWindowSystem::eglPlatform() const {
    return platform_.surfaceless ? "surfaceless" : "device " + std::to_string(platform_.device);
}

// A pbuffer has no window to take its size from, so the size goes in as attribute pairs ended by
// EGL_NONE. The surface is not kept here; destroying it is left to the caller.
EGLSurface HeadlessWindowSystem::createSurface(EGLDisplay display, EGLConfig config) {
    const EGLint size[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
    return eglCreatePbufferSurface(display, config, size);
}

void HeadlessWindowSystem::afterSwap() {
    // Blocks until the GL commands issued so far are complete, so the context must still be
    // current on this thread.
    glFinish();
}

WindowEvent HeadlessWindowSystem::poll() {
    // Stop goes first: when a tap is waiting as well, it is not taken in this call.
    if (stopRequested()) {
        return WindowEvent::Stop;
    }
    return taps_.take() ? WindowEvent::Tap : WindowEvent::None;
}

namespace {

// Whether EGL works here shows only when it is brought up; that step says what failed.
bool headlessCanRunHere(std::string&) {
    return true;
}

// Uses the same parser as createWindow, so both accept the same texts, except that empty text is
// refused here and means "no device asked for" there. Only the form is checked: "12" passes even
// where one device exists, and createWindow then reports it.
bool checkDeviceOption(const std::string& value, std::string& why) {
    if (parseDeviceNumber(value) >= 0) {
        return true;
    }
    why = "--egl-device wants a device number (0, 1, ...); not '" + value + "'";
    return false;
}

// Building the object only copies the options; the steps that can fail wait for createWindow.
std::unique_ptr<WindowSystem> makeHeadless(const WindowSystemOptions& options) {
    return std::make_unique<HeadlessWindowSystem>(options);
}

}  // namespace

// The entry hands over functions rather than an object, so no HeadlessWindowSystem exists until
// makeHeadless is called.
BRISQUEL_REGISTER(brisquel_window_system_headless, WindowSystemBackend,
                  {"headless",
                   "a pbuffer on Mesa's surfaceless EGL platform, else on an EGL device "
                   "(EGL_EXT_platform_device), every frame finished with glFinish; needs only "
                   "EGL; default size 480x640",
                   1, headlessCanRunHere, makeHeadless, "--egl-device", "N",
                   "draw on EGL device N (EGL_EXT_platform_device) instead of Mesa's surfaceless "
                   "platform",
                   checkDeviceOption})

}  // namespace brisquel
