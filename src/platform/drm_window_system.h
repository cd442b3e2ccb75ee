// The drm window system: straight on a DRM/KMS device through GBM, with no compositor. It opens
// the first /dev/dri/card* with a connected screen (or --drm-device PATH), takes the first
// connected connector and its preferred mode (or the mode of --size), sets that mode with the
// first frame and shows every later frame by a page flip. Swap interval 0 flips asynchronously
// where the driver offers it; otherwise it says once that the display paces the flips. The CRTC
// found at the start is put back on every way out: the end of the run, Ctrl-C, SIGTERM or SIGHUP
// (which end the run through the run's stop handler), a failed set-up, the destructor, and a
// crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT put it back before the program dies). Enter on
// the controlling terminal is the tap, as with headless. Never chosen by auto: it takes the
// screen over.
//
// Every libdrm and GBM call goes through DrmDevice, so the choice of the output and the
// restoring can be tested without a device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace brisquel {

struct DrmMode {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t refresh = 0;  // Hz
    bool preferred = false;
};

struct DrmConnector {
    uint32_t id = 0;
    std::string name;  // "HDMI-A-1"
    bool connected = false;
    std::vector<DrmMode> modes;
    uint32_t currentCrtc = 0;          // the CRTC driving it now, 0 for none
    std::vector<uint32_t> usableCrtcs;  // the CRTCs its encoders can drive
};

// What a run shows on: indexes into the connector list and its modes, and the CRTC; on failure
// `error` says why, for the user.
struct DrmOutputChoice {
    int connector = -1;
    int mode = -1;
    uint32_t crtc = 0;
    std::string error;
};

// The first connected connector that has modes, with its preferred mode (else its first), or
// with the mode of width x height when those are not 0 (of several, the preferred one, else the
// fastest). The CRTC is the one driving the connector now, else the first it can use.
DrmOutputChoice drmChooseOutput(const std::vector<DrmConnector>& connectors, int32_t width,
                                int32_t height);

// A buffer GBM handed over for scanning out.
struct DrmBuffer {
    void* handle = nullptr;  // the GBM buffer object
    uint32_t gemHandle = 0;
    uint32_t stride = 0;
};

// The libdrm and GBM calls of the drm window system. Failing calls return false (or 0) and
// leave their reason in `error` where they take one.
class DrmDevice {
  public:
    virtual ~DrmDevice() = default;

    virtual bool open(const std::string& path, std::string& error) = 0;
    virtual void close() = 0;
    // drmModeGetResources and the connectors and encoders it lists.
    virtual bool connectors(std::vector<DrmConnector>& list, std::string& error) = 0;
    // drmModeGetCrtc: keeps the CRTC's state for restoreCrtc.
    virtual bool saveCrtc(uint32_t crtc) = 0;
    // drmModeSetCrtc with the kept state, on that connector.
    virtual bool restoreCrtc(uint32_t connector) = 0;
    virtual bool asyncFlips() = 0;  // DRM_CAP_ASYNC_PAGE_FLIP
    virtual uint32_t addFramebuffer(int32_t width, int32_t height, const DrmBuffer& buffer) = 0;
    virtual void removeFramebuffer(uint32_t framebuffer) = 0;
    // drmModeSetCrtc with the connector's mode (an index into its list) on the framebuffer.
    virtual bool setCrtc(uint32_t crtc, uint32_t framebuffer, uint32_t connector, int mode,
                         std::string& error) = 0;
    virtual bool pageFlip(uint32_t crtc, uint32_t framebuffer, bool async, std::string& error) = 0;
    // Waits for the flip asked for to complete (its event). False when it does not come.
    virtual bool waitForFlip(int timeoutMs) = 0;

    // gbm_create_device on the open device, and the surface EGL draws into.
    virtual void* createGbmDevice() = 0;
    virtual void* createGbmSurface(int32_t width, int32_t height, uint32_t format) = 0;
    virtual void destroyGbmSurface() = 0;
    virtual void destroyGbmDevice() = 0;
    virtual bool lockFrontBuffer(DrmBuffer& buffer) = 0;
    virtual void releaseBuffer(const DrmBuffer& buffer) = 0;
};

// The drm window system on `device` (libdrm and GBM when null).
std::unique_ptr<WindowSystem> makeDrmWindowSystem(const WindowSystemOptions& options,
                                                  std::unique_ptr<DrmDevice> device = nullptr);

}  // namespace brisquel
