// The headless window system: a pbuffer of the screen size (default 480 x 640) on Mesa's
// surfaceless EGL platform where EGL offers it, else on an EGL device (EGL_EXT_platform_device,
// as drivers without a display offer it): the first, or the one --egl-device N names. Every
// presented frame ends with glFinish, since a pbuffer swap presents nothing. Enter on the
// controlling terminal is the tap; Ctrl-C is Stop.
#pragma once

#include <string>

#include "platform/terminal_taps.h"
#include "platform/window_system.h"

namespace brisquel {

// Which EGL platform headless takes, from EGL's client extensions and the device asked for
// (-1: none asked for). On failure `error` says what is missing.
struct HeadlessPlatformChoice {
    bool surfaceless = false;
    int device = -1;  // the EGL device's index when not surfaceless
    std::string error;
};
HeadlessPlatformChoice headlessChoosePlatform(const char* clientExtensions, int requestedDevice);

constexpr int32_t HEADLESS_DEFAULT_WIDTH = 480;
constexpr int32_t HEADLESS_DEFAULT_HEIGHT = 640;

class HeadlessWindowSystem : public WindowSystem {
  public:
    explicit HeadlessWindowSystem(const WindowSystemOptions& options);
    ~HeadlessWindowSystem() override;
    HeadlessWindowSystem(const HeadlessWindowSystem&) = delete;
    HeadlessWindowSystem& operator=(const HeadlessWindowSystem&) = delete;

    const char* name() const override { return "headless"; }
    bool createWindow() override;
    void destroyWindow() override;
    int32_t screenWidth() const override { return width_; }
    int32_t screenHeight() const override { return height_; }
    EGLDisplay eglDisplay() override;
    EGLint surfaceTypeBit() const override { return EGL_PBUFFER_BIT; }
    EGLSurface createSurface(EGLDisplay display, EGLConfig config) override;
    const char* surfaceCall() const override { return "eglCreatePbufferSurface"; }
    std::string eglPlatform() const override;
    bool presentsFrames() const override { return false; }
    void afterSwap() override;
    WindowEvent poll() override;

  private:
    WindowSystemOptions options_;
    HeadlessPlatformChoice platform_;
    void* device_ = nullptr;  // the EGLDeviceEXT when on a device
    int32_t width_ = 0;
    int32_t height_ = 0;
    TerminalTaps taps_;
};

}  // namespace brisquel
