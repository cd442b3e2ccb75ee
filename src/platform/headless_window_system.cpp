#include "platform/headless_window_system.h"

#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/stop_signal.h"

namespace brisquel {
namespace {

// The terminal is looked at every few milliseconds, not every frame: a read per frame would
// cost more than the tap needs. The coarse clock is cheap and is not the program's tick count,
// so fake clocks in tests see no extra reads.
constexpr long TERMINAL_CHECK_MS = 8;

}  // namespace

HeadlessWindowSystem::HeadlessWindowSystem(const WindowSystemOptions& options)
    : options_(options) {}

HeadlessWindowSystem::~HeadlessWindowSystem() {
    destroyWindow();
}

bool HeadlessWindowSystem::createWindow() {
    width_ = options_.width > 0 ? options_.width : HEADLESS_DEFAULT_WIDTH;
    height_ = options_.height > 0 ? options_.height : HEADLESS_DEFAULT_HEIGHT;
    pendingTaps_ = 0;
    if (options_.terminalTap && terminal_ < 0) {
        terminal_ = open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (terminal_ >= 0) {
            // Typing from before the run is not a tap.
            tcflush(terminal_, TCIFLUSH);
        }
    }
    return true;
}

void HeadlessWindowSystem::destroyWindow() {
    if (terminal_ >= 0) {
        close(terminal_);
        terminal_ = -1;
    }
}

EGLDisplay HeadlessWindowSystem::eglDisplay() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return EGL_NO_DISPLAY;
    }
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLSurface HeadlessWindowSystem::createSurface(EGLDisplay display, EGLConfig config) {
    const EGLint size[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
    return eglCreatePbufferSurface(display, config, size);
}

void HeadlessWindowSystem::afterSwap() {
    glFinish();
}

void HeadlessWindowSystem::readTerminal() {
    if (terminal_ < 0) {
        return;
    }
    const long now = coarseMilliseconds();
    if (now < nextTerminalCheck_) {
        return;
    }
    nextTerminalCheck_ = now + TERMINAL_CHECK_MS;
    // A background job reading its terminal would be stopped by SIGTTIN.
    if (tcgetpgrp(terminal_) != getpgrp()) {
        return;
    }
    char buffer[64];
    ssize_t length;
    while ((length = read(terminal_, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < length; ++i) {
            // Each Enter is one tap, so two presses skip two tests.
            if (buffer[i] == '\n') {
                ++pendingTaps_;
            }
        }
    }
}

WindowEvent HeadlessWindowSystem::poll() {
    if (stopRequested()) {
        return WindowEvent::Stop;
    }
    if (pendingTaps_ == 0) {
        readTerminal();
    }
    if (pendingTaps_ > 0) {
        --pendingTaps_;
        return WindowEvent::Tap;
    }
    return WindowEvent::None;
}

namespace {

// Whether EGL works here shows only when it is brought up; that step says what failed.
bool headlessCanRunHere(std::string&) {
    return true;
}

std::unique_ptr<WindowSystem> makeHeadless(const WindowSystemOptions& options) {
    return std::make_unique<HeadlessWindowSystem>(options);
}

}  // namespace

BRISQUEL_REGISTER(brisquel_window_system_headless, WindowSystemBackend,
                  {"headless",
                   "Mesa's surfaceless EGL platform drawing into a pbuffer, every frame finished "
                   "with glFinish; default size 480x640",
                   1, headlessCanRunHere, makeHeadless})

}  // namespace brisquel
