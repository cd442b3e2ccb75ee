/*
 * Puts EGL-rendered frames on a display by driving its CRTC directly. createWindow opens a device,
 * chooses the output, keeps the CRTC's state and makes the GBM device and surface; EGL then draws
 * into that surface through eglDisplay and createSurface. After a buffer swap, afterSwap locks the
 * new front buffer, wraps it in a framebuffer and sets the mode or asks for a page flip, with at
 * most one flip outstanding. A failure there restores the CRTC and makes poll return Stop.
 * destroyWindow undoes the set-up, and the fatal-signal handler reaches the window through one
 * global pointer.
 */
#include "platform/drm_window_system.h"

#include <EGL/eglext.h>
#include <fcntl.h>
#include <gbm.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/stop_signal.h"
#include "platform/terminal_taps.h"

namespace brisquel {

// Works on plain data and makes no device call. Every return that sets error leaves connector at
// -1; a success fills connector, mode and a non-zero crtc, which openDevice relies on when it
// indexes both lists.
DrmOutputChoice drmChooseOutput(const std::vector<DrmConnector>& connectors, int32_t width,
                                int32_t height) {
    DrmOutputChoice choice;
    for (size_t i = 0; i < connectors.size() && choice.connector < 0; ++i) {
        if (connectors[i].connected && !connectors[i].modes.empty()) {
            choice.connector = static_cast<int>(i);
        }
    }
    if (choice.connector < 0) {
        choice.error = connectors.empty() ? "the DRM device has no connectors"
                                          : "no screen is connected to the DRM device (" +
                                                std::to_string(connectors.size()) +
                                                (connectors.size() == 1 ? " connector)" : " connectors)");
        return choice;
    }
    const DrmConnector& connector = connectors[static_cast<size_t>(choice.connector)];
    const std::vector<DrmMode>& modes = connector.modes;
    // Both sizes must be positive to ask for a certain mode; if either is not, the preferred mode
    // is taken.
    if (width > 0 && height > 0) {
        for (size_t m = 0; m < modes.size(); ++m) {
            if (modes[m].width != width || modes[m].height != height) {
                continue;
            }
            const DrmMode* best =
                choice.mode < 0 ? nullptr : &modes[static_cast<size_t>(choice.mode)];
            // Refresh decides only between modes with the same preferred flag. Of three 1920x1080
            // modes at 60 (preferred), 144 and 120 Hz the 60 Hz one wins; with no preferred one
            // among them, 144 Hz does. On a full tie the earlier mode stays, since the comparison
            // is strict.
            if (best == nullptr || (modes[m].preferred && !best->preferred) ||
                (modes[m].preferred == best->preferred && modes[m].refresh > best->refresh)) {
                choice.mode = static_cast<int>(m);
            }
        }
        if (choice.mode < 0) {
            std::string offered;
            // Only the first eight modes are read for the message, and a size listed at several
            // refresh rates is named once. The dots at the end tell that there were more than
            // eight modes.
            for (size_t m = 0; m < modes.size() && m < 8; ++m) {
                const std::string size =
                    std::to_string(modes[m].width) + "x" + std::to_string(modes[m].height);
                if (offered.find(size) == std::string::npos) {
                    offered += (offered.empty() ? "" : ", ") + size;
                }
            }
            choice.error = "the screen on " + connector.name + " has no " +
                           std::to_string(width) + "x" + std::to_string(height) +
                           " mode (it offers " + offered + (modes.size() > 8 ? ", ..." : "") + ")";
            choice.connector = -1;
            return choice;
        }
    } else {
        // The connector was chosen for having modes, so index 0 exists and serves when none is
        // marked preferred.
        choice.mode = 0;
        for (size_t m = 0; m < modes.size(); ++m) {
            if (modes[m].preferred) {
                choice.mode = static_cast<int>(m);
                break;
            }
        }
    }
    choice.crtc = connector.currentCrtc != 0 ? connector.currentCrtc
                  : connector.usableCrtcs.empty() ? 0
                                                  : connector.usableCrtcs.front();
    if (choice.crtc == 0) {
        choice.error = "no CRTC can drive the screen on " + connector.name;
        choice.connector = -1;
        choice.mode = -1;
    }
    return choice;
}

namespace {

// A flip that does not complete in this time counts as failed (the display went away).
constexpr int FLIP_TIMEOUT_MS = 1000;
// The GBM surface's format until the EGL configuration asks for another.
constexpr uint32_t DEFAULT_FORMAT = GBM_FORMAT_XRGB8888;

// The DRM devices to try, in order.
std::vector<std::string> cardPaths() {
    std::vector<std::string> paths;
    glob_t found{};
    // glob sorts its matches as text, so card10 comes before card2. No match leaves the list
    // empty, which the callers report as no device. The zeroed found lets globfree run on that
    // path too.
    if (glob("/dev/dri/card*", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            paths.emplace_back(found.gl_pathv[i]);
        }
    }
    globfree(&found);
    return paths;
}

// The libdrm and GBM calls.
class LibdrmDevice : public DrmDevice {
  public:
    ~LibdrmDevice() override { close(); }

    // Closes what an earlier open left, so one object can try several paths in turn, as openDevice
    // does.
    bool open(const std::string& path, std::string& error) override {
        close();
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Leaves the GBM objects alone although they are built on fd_, so destroyGbmDevice has to run
    // first, as it does in destroyWindow. Resetting the pointer and the descriptor makes a second
    // call do nothing.
    void close() override {
        if (saved_ != nullptr) {
            drmModeFreeCrtc(saved_);
            saved_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        modes_.clear();
    }

    // Fills modes_ along with the list: each full drmModeModeInfo is stored at the index of its
    // short DrmMode, because setCrtc needs the timings that DrmMode leaves out. A connector or
    // encoder that cannot be read is skipped without an error.
    bool connectors(std::vector<DrmConnector>& list, std::string& error) override {
        list.clear();
        modes_.clear();
        drmModeRes* resources = drmModeGetResources(fd_);
        if (resources == nullptr) {
            error = std::string("drmModeGetResources failed (not a KMS device?): ") +
                    std::strerror(errno);
            return false;
        }
        for (int c = 0; c < resources->count_connectors; ++c) {
            drmModeConnector* found = drmModeGetConnector(fd_, resources->connectors[c]);
            if (found == nullptr) {
                continue;
            }
            DrmConnector connector;
            connector.id = found->connector_id;
            const char* type = drmModeGetConnectorTypeName(found->connector_type);
            connector.name = std::string(type != nullptr ? type : "connector") + "-" +
                             std::to_string(found->connector_type_id);
            connector.connected = found->connection == DRM_MODE_CONNECTED;
            std::vector<drmModeModeInfo> infos;
            for (int m = 0; m < found->count_modes; ++m) {
                const drmModeModeInfo& info = found->modes[m];
                connector.modes.push_back(DrmMode{info.hdisplay, info.vdisplay, info.vrefresh,
                                                  (info.type & DRM_MODE_TYPE_PREFERRED) != 0});
                infos.push_back(info);
            }
            modes_[connector.id] = infos;
            for (int e = 0; e < found->count_encoders; ++e) {
                drmModeEncoder* encoder = drmModeGetEncoder(fd_, found->encoders[e]);
                if (encoder == nullptr) {
                    continue;
                }
                // The connector's encoder_id names the encoder attached to it now, so only that
                // encoder tells which CRTC drives the connector.
                if (encoder->encoder_id == found->encoder_id) {
                    connector.currentCrtc = encoder->crtc_id;
                }
                for (int k = 0; k < resources->count_crtcs; ++k) {
                    // possible_crtcs is a bit mask over positions in resources->crtcs, not over
                    // CRTC ids: a mask of 5 means the first and the third entry. Encoders that
                    // share a CRTC add it more than once, which does not matter as only the front
                    // of the list is used.
                    if ((encoder->possible_crtcs & (1u << k)) != 0) {
                        connector.usableCrtcs.push_back(resources->crtcs[k]);
                    }
                }
                drmModeFreeEncoder(encoder);
            }
            drmModeFreeConnector(found);
            list.push_back(std::move(connector));
        }
        drmModeFreeResources(resources);
        return true;
    }

    // The kept state belongs to this object until the next save or close, and restoreCrtc leaves
    // it in place.
    bool saveCrtc(uint32_t crtc) override {
        if (saved_ != nullptr) {
            drmModeFreeCrtc(saved_);
        }
        saved_ = drmModeGetCrtc(fd_, crtc);
        return saved_ != nullptr;
    }

    bool restoreCrtc(uint32_t connector) override {
        if (saved_ == nullptr) {
            return false;
        }
        uint32_t connectors[] = {connector};
        // A CRTC found without a valid mode was off, so it is set with no connector and no mode,
        // which turns it off again.
        return drmModeSetCrtc(fd_, saved_->crtc_id, saved_->buffer_id, saved_->x, saved_->y,
                              saved_->mode_valid ? connectors : nullptr,
                              saved_->mode_valid ? 1 : 0,
                              saved_->mode_valid ? &saved_->mode : nullptr) == 0;
    }

    // A query that fails counts as no support, so the caller falls back to flips paced by the
    // display.
    bool asyncFlips() override {
        uint64_t value = 0;
        return drmGetCap(fd_, DRM_CAP_ASYNC_PAGE_FLIP, &value) == 0 && value != 0;
    }

    uint32_t addFramebuffer(int32_t width, int32_t height, const DrmBuffer& buffer) override {
        uint32_t id = 0;
        if (drmModeAddFB(fd_, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24, 32,
                         buffer.stride, buffer.gemHandle, &id) != 0) {
            return 0;
        }
        return id;
    }

    void removeFramebuffer(uint32_t framebuffer) override { drmModeRmFB(fd_, framebuffer); }

    bool setCrtc(uint32_t crtc, uint32_t framebuffer, uint32_t connector, int mode,
                 std::string& error) override {
        // The index is looked up in what connectors stored for this connector. Both open and close
        // empty that store, so connectors must have run since.
        auto infos = modes_.find(connector);
        if (infos == modes_.end() || mode < 0 || static_cast<size_t>(mode) >= infos->second.size()) {
            error = "drmModeSetCrtc: no such mode";
            return false;
        }
        uint32_t connectors[] = {connector};
        if (drmModeSetCrtc(fd_, crtc, framebuffer, 0, 0, connectors, 1,
                           &infos->second[static_cast<size_t>(mode)]) != 0) {
            error = std::string("drmModeSetCrtc failed: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    bool pageFlip(uint32_t crtc, uint32_t framebuffer, bool async, std::string& error) override {
        const uint32_t flags = DRM_MODE_PAGE_FLIP_EVENT | (async ? DRM_MODE_PAGE_FLIP_ASYNC : 0);
        // Cleared before the request, so that waitForFlip sees the completion of this flip and not
        // of an earlier one. The this pointer passed below comes back as the handler's data
        // argument.
        flipDone_ = false;
        if (drmModePageFlip(fd_, crtc, framebuffer, flags, this) != 0) {
            error = std::string("drmModePageFlip failed: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Reads device events until the flip handler sets flipDone_, and returns at once if it is set
    // already. The deadline is fixed once and each round polls only for the time left, so
    // interrupting signals or other events do not stretch the wait: with 1000 ms allowed and 300
    // gone, the next poll gets 700.
    bool waitForFlip(int timeoutMs) override {
        drmEventContext context{};
        // libdrm calls page_flip_handler only for a context of version 2 or later; with a lower
        // number the flag would stay false.
        context.version = 2;
        context.page_flip_handler = [](int, unsigned, unsigned, unsigned, void* data) {
            static_cast<LibdrmDevice*>(data)->flipDone_ = true;
        };
        const long deadline = coarseMilliseconds() + timeoutMs;
        while (!flipDone_) {
            const long left = deadline - coarseMilliseconds();
            pollfd descriptor{fd_, POLLIN, 0};
            const int ready = ::poll(&descriptor, 1, static_cast<int>(left > 0 ? left : 0));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0 || drmHandleEvent(fd_, &context) != 0) {
                return false;
            }
        }
        return true;
    }

    void* createGbmDevice() override {
        gbm_ = gbm_create_device(fd_);
        return gbm_;
    }
    void* createGbmSurface(int32_t width, int32_t height, uint32_t format) override {
        surface_ = gbm_surface_create(gbm_, static_cast<uint32_t>(width),
                                      static_cast<uint32_t>(height), format,
                                      GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING);
        return surface_;
    }
    void destroyGbmSurface() override {
        if (surface_ != nullptr) {
            gbm_surface_destroy(surface_);
            surface_ = nullptr;
        }
    }
    // The surface was made from the GBM device, so it has to go first; destroyGbmSurface does
    // nothing if it is gone already.
    void destroyGbmDevice() override {
        destroyGbmSurface();
        if (gbm_ != nullptr) {
            gbm_device_destroy(gbm_);
            gbm_ = nullptr;
        }
    }
    // Works only after a buffer swap, since it takes the buffer EGL has just finished. A locked
    // buffer is kept from being drawn into again until releaseBuffer gives it back.
    bool lockFrontBuffer(DrmBuffer& buffer) override {
        gbm_bo* bo = surface_ != nullptr ? gbm_surface_lock_front_buffer(surface_) : nullptr;
        if (bo == nullptr) {
            return false;
        }
        buffer.handle = bo;
        buffer.gemHandle = gbm_bo_get_handle(bo).u32;
        buffer.stride = gbm_bo_get_stride(bo);
        return true;
    }
    void releaseBuffer(const DrmBuffer& buffer) override {
        if (surface_ != nullptr && buffer.handle != nullptr) {
            gbm_surface_release_buffer(surface_, static_cast<gbm_bo*>(buffer.handle));
        }
    }

  private:
    int fd_ = -1;
    drmModeCrtc* saved_ = nullptr;
    std::map<uint32_t, std::vector<drmModeModeInfo>> modes_;
    gbm_device* gbm_ = nullptr;
    gbm_surface* surface_ = nullptr;
    bool flipDone_ = false;
};

class DrmWindowSystem;

// The window system whose CRTC a crash must put back (one at a time). Ctrl-C, SIGTERM and SIGHUP
// are the run's stop handler's (platform/stop_signal.h): they end the run, and the way out
// puts the CRTC back. The mode is set with the first frame, after that handler is in place.
DrmWindowSystem* restoreOnCrash = nullptr;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Holds the device and the state of the output. open_ says that there is something to tear down,
// crtcSaved_ that the old CRTC state is kept, modeSet_ that the screen may differ from that state,
// and failed_ that no more frames are shown. Copying is ruled out because restoreOnCrash may point
// at this object.
class DrmWindowSystem : public WindowSystem {
  public:
    DrmWindowSystem(const WindowSystemOptions& options, std::unique_ptr<DrmDevice> device)
        : options_(options), device_(std::move(device)) {}
    ~DrmWindowSystem() override { destroyWindow(); }
    DrmWindowSystem(const DrmWindowSystem&) = delete;
    DrmWindowSystem& operator=(const DrmWindowSystem&) = delete;

    const char* name() const override { return "drm"; }

    // Begins from a closed state, and each failure after open_ is set goes through destroyWindow,
    // which undoes the steps made so far. The mode is not set here, as there is no drawn buffer to
    // show yet.
    bool createWindow() override {
        destroyWindow();
        std::string error;
        if (!openDevice(error)) {
            showError(error);
            device_->close();
            return false;
        }
        // Set ahead of the steps below, because destroyWindow returns at once while it is false
        // and a failure would leave the device open.
        open_ = true;
        crtcSaved_ = device_->saveCrtc(crtc_);
        if (!crtcSaved_) {
            showError("drmModeGetCrtc failed for CRTC " + std::to_string(crtc_));
            destroyWindow();
            return false;
        }
        watchSignals();
        gbmDevice_ = device_->createGbmDevice();
        if (gbmDevice_ == nullptr) {
            showError("gbm_create_device failed on " + path_);
            destroyWindow();
            return false;
        }
        format_ = DEFAULT_FORMAT;
        gbmSurface_ = device_->createGbmSurface(width_, height_, format_);
        if (gbmSurface_ == nullptr) {
            showError("gbm_surface_create failed for " + std::to_string(width_) + "x" +
                      std::to_string(height_));
            destroyWindow();
            return false;
        }
        // The driver is asked only when the swap interval is 0; with any other interval flips wait
        // for the display.
        asyncFlips_ = options_.swapInterval == 0 && device_->asyncFlips();
        if (options_.swapInterval == 0 && !asyncFlips_) {
            showInfo("This DRM driver offers no asynchronous page flips; flips are paced by the "
                     "display.");
        }
        if (options_.terminalTap) {
            taps_.open();
        }
        return true;
    }

    // Gives things back in the reverse order of their dependence: the locked buffers before the
    // GBM surface, the surface before the GBM device, and the descriptor under them after that.
    // createWindow and the destructor both call it without checking, so it must do nothing when
    // the window is not open.
    void destroyWindow() override {
        if (!open_) {
            return;
        }
        // The screen gets back what it showed before our framebuffers go.
        restore();
        for (const auto& entry : framebuffers_) {
            device_->removeFramebuffer(entry.second);
        }
        framebuffers_.clear();
        if (flipPending_) {
            // The result is not used: the buffers are released below whether or not the flip's
            // event came.
            device_->waitForFlip(FLIP_TIMEOUT_MS);
            flipPending_ = false;
        }
        for (DrmBuffer* buffer : {&shown_, &queued_}) {
            if (buffer->handle != nullptr) {
                device_->releaseBuffer(*buffer);
                *buffer = DrmBuffer{};
            }
        }
        device_->destroyGbmSurface();
        device_->destroyGbmDevice();
        gbmSurface_ = nullptr;
        gbmDevice_ = nullptr;
        device_->close();
        unwatchSignals();
        taps_.close();
        open_ = false;
        crtcSaved_ = false;
        modeSet_ = false;
        failed_ = false;
    }

    int32_t screenWidth() const override { return width_; }
    int32_t screenHeight() const override { return height_; }

    EGLDisplay eglDisplay() override {
        if (gbmDevice_ == nullptr) {
            return EGL_NO_DISPLAY;
        }
        // An extension function has to be looked up at run time. Going through it tells EGL that
        // the pointer is a GBM device, so EGL need not guess the platform.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            return EGL_NO_DISPLAY;
        }
        return getPlatformDisplay(EGL_PLATFORM_GBM_KHR, gbmDevice_, nullptr);
    }
    std::string eglPlatform() const override { return "gbm"; }

    EGLint surfaceTypeBit() const override { return EGL_WINDOW_BIT; }

    EGLSurface createSurface(EGLDisplay display, EGLConfig config) override {
        if (gbmSurface_ == nullptr) {
            return EGL_NO_SURFACE;
        }
        // The GBM surface must have the configuration's format; make it again if it has not.
        EGLint visual = 0;
        // On the GBM platform this attribute is a GBM format code, so it compares directly with
        // format_. If the query leaves 0, the present surface is kept.
        eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual);
        if (visual != 0 && static_cast<uint32_t>(visual) != format_) {
            device_->destroyGbmSurface();
            format_ = static_cast<uint32_t>(visual);
            gbmSurface_ = device_->createGbmSurface(width_, height_, format_);
            if (gbmSurface_ == nullptr) {
                return EGL_NO_SURFACE;
            }
        }
        return eglCreateWindowSurface(display, config,
                                      reinterpret_cast<EGLNativeWindowType>(gbmSurface_), nullptr);
    }

    // Shows the frame just swapped: the first sets the mode, every later one is a page flip.
    void afterSwap() override {
        // After a failure the screen has been handed back, so later frames are dropped until the
        // run ends.
        if (!open_ || failed_) {
            return;
        }
        DrmBuffer next;
        if (!device_->lockFrontBuffer(next)) {
            fail("gbm_surface_lock_front_buffer failed");
            return;
        }
        // The buffer is locked from here on, so every way out below either releases it or hands it
        // to shown_ or queued_. Otherwise the surface would run out of buffers to draw into.
        const uint32_t framebuffer = framebufferFor(next);
        if (framebuffer == 0) {
            device_->releaseBuffer(next);
            fail("drmModeAddFB failed");
            return;
        }
        std::string error;
        if (!modeSet_) {
            // Set before the call rather than after it, so that fail or a crash inside setCrtc
            // still puts the old state back.
            modeSet_ = true;  // from here on the screen is ours to give back
            if (!device_->setCrtc(crtc_, framebuffer, connector_, mode_, error)) {
                device_->releaseBuffer(next);
                fail(error);
                return;
            }
            shown_ = next;
            return;
        }
        // One flip at a time: the one before must have completed, and the buffer it took off
        // the screen goes back to GBM.
        if (flipPending_) {
            // Cleared before the wait, so that after a timeout destroyWindow does not wait for the
            // same flip again.
            flipPending_ = false;
            if (!device_->waitForFlip(FLIP_TIMEOUT_MS)) {
                device_->releaseBuffer(next);
                fail("the page flip did not complete within 1 s");
                return;
            }
            // With frames A, B and C: A went up with the mode and is shown_, and B was flipped to
            // and is queued_. When C arrives and B's flip is done, A is released, B becomes shown_
            // and C is queued below. Between calls at most two buffers stay locked.
            device_->releaseBuffer(shown_);
            shown_ = queued_;
            queued_ = DrmBuffer{};
        }
        if (!device_->pageFlip(crtc_, framebuffer, asyncFlips_, error)) {
            device_->releaseBuffer(next);
            fail(error);
            return;
        }
        flipPending_ = true;
        queued_ = next;
    }

    WindowEvent poll() override {
        // A failed display ends the run the same way as a stop request. Both come before a tap,
        // which is then not taken.
        if (stopRequested() || failed_) {
            return WindowEvent::Stop;
        }
        return taps_.take() ? WindowEvent::Tap : WindowEvent::None;
    }

    // From a fatal signal's handler: only the device's restoring call.
    void restoreFromSignal() {
        // Without the kept state there is nothing to put back, and before the mode is set the
        // screen has not been changed.
        if (crtcSaved_ && modeSet_) {
            device_->restoreCrtc(connector_);
        }
    }

  private:
    // Tries the paths in order and returns with the device open on the first usable one, its
    // output described by the members. Each failure overwrites error, so the last card's reason is
    // the one told. After a success error may still hold an earlier card's reason, so only the
    // return value counts.
    bool openDevice(std::string& error) {
        const std::vector<std::string> paths =
            options_.backendOption.empty() ? cardPaths()
                                           : std::vector<std::string>{options_.backendOption};
        if (paths.empty()) {
            error = "no DRM device: nothing matches /dev/dri/card*";
            return false;
        }
        // Without --drm-device, the first card with a connected screen; errors of the others
        // are told only when none has one.
        for (const std::string& path : paths) {
            std::vector<DrmConnector> connectors;
            std::string reason;
            if (!device_->open(path, reason) || !device_->connectors(connectors, reason)) {
                error = reason;
                device_->close();
                continue;
            }
            const DrmOutputChoice choice =
                drmChooseOutput(connectors, options_.width, options_.height);
            if (!choice.error.empty()) {
                error = path + ": " + choice.error;
                device_->close();
                continue;
            }
            const DrmConnector& connector = connectors[static_cast<size_t>(choice.connector)];
            const DrmMode& mode = connector.modes[static_cast<size_t>(choice.mode)];
            path_ = path;
            connector_ = connector.id;
            mode_ = choice.mode;
            crtc_ = choice.crtc;
            // The size comes from the chosen mode and not from the options, which may give none;
            // the GBM surface and the framebuffers then match what the CRTC scans out.
            width_ = mode.width;
            height_ = mode.height;
            return true;
        }
        return false;
    }

    // GBM hands out the same few buffers again and again, so each gets a framebuffer when first
    // seen and keeps it until destroyWindow. The buffer object's pointer is the key. An id of 0
    // means failure and is not stored.
    uint32_t framebufferFor(const DrmBuffer& buffer) {
        auto found = framebuffers_.find(buffer.handle);
        if (found != framebuffers_.end()) {
            return found->second;
        }
        const uint32_t id = device_->addFramebuffer(width_, height_, buffer);
        if (id != 0) {
            framebuffers_[buffer.handle] = id;
        }
        return id;
    }

    // Puts the CRTC back at once, says why once, and ends the run at the next poll.
    void fail(const std::string& error) {
        // From here afterSwap ignores frames and poll returns Stop; destroyWindow is what clears
        // the flag.
        failed_ = true;
        restore();
        showError(error);
    }

    // Clearing modeSet_ makes a second call do nothing, so destroyWindow does not set the CRTC
    // again after fail has done it.
    void restore() {
        if (crtcSaved_ && modeSet_) {
            device_->restoreCrtc(connector_);
            modeSet_ = false;
        }
    }

    // A signal handler is a plain function without an object, hence the static method and the
    // global pointer.
    static void onFatalSignal(int number) {
        if (restoreOnCrash != nullptr) {
            restoreOnCrash->restoreFromSignal();
        }
        // The signal is blocked while its own handler runs, so the raised one arrives when this
        // returns. It then meets the default action, and the program still dies by the signal that
        // hit it.
        signal(number, SIG_DFL);
        raise(number);
    }

    void watchSignals() {
        restoreOnCrash = this;
        struct sigaction fatal {};
        fatal.sa_handler = onFatalSignal;
        sigemptyset(&fatal.sa_mask);
        // The default action is back as soon as the handler is entered, so the handler runs at
        // most once for each signal.
        fatal.sa_flags = SA_RESETHAND;
        for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
            sigaction(FATAL_SIGNALS[i], &fatal, &previousFatal_[i]);
        }
        signalsWatched_ = true;
    }

    // destroyWindow also runs when set-up failed before watchSignals. previousFatal_ is then still
    // zeroed, and writing it back would replace the handlers in place with the default action,
    // which the flag prevents.
    void unwatchSignals() {
        if (!signalsWatched_) {
            return;
        }
        for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
            sigaction(FATAL_SIGNALS[i], &previousFatal_[i], nullptr);
        }
        // Another window may have put itself here since, and its pointer must stay.
        if (restoreOnCrash == this) {
            restoreOnCrash = nullptr;
        }
        signalsWatched_ = false;
    }

    WindowSystemOptions options_;
    std::unique_ptr<DrmDevice> device_;
    std::string path_;
    uint32_t connector_ = 0;
    // An index into the connector's mode list, in the order the device reported it.
    int mode_ = -1;
    uint32_t crtc_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t format_ = DEFAULT_FORMAT;
    void* gbmDevice_ = nullptr;
    void* gbmSurface_ = nullptr;
    std::map<void*, uint32_t> framebuffers_;
    DrmBuffer shown_;   // on the screen now
    DrmBuffer queued_;  // the flip asked for
    bool open_ = false;
    bool crtcSaved_ = false;
    bool modeSet_ = false;
    bool flipPending_ = false;
    bool asyncFlips_ = false;
    bool failed_ = false;
    bool signalsWatched_ = false;
    struct sigaction previousFatal_[std::size(FATAL_SIGNALS)] {};
    TerminalTaps taps_;
};

}  // namespace

// Nothing is opened here; the device is first touched in createWindow.
std::unique_ptr<WindowSystem> makeDrmWindowSystem(const WindowSystemOptions& options,
                                                  std::unique_ptr<DrmDevice> device) {
    if (device == nullptr) {
        device = std::make_unique<LibdrmDevice>();
    }
    return std::make_unique<DrmWindowSystem>(options, std::move(device));
}

namespace {

// Looks only for a matching path and does not open it, so a card without a screen passes here and
// is refused by createWindow.
bool drmCanRunHere(std::string& why) {
    if (!cardPaths().empty()) {
        return true;
    }
    why = "no DRM device: nothing matches /dev/dri/card* (--window drm draws straight on a "
          "display device); try --window headless";
    return false;
}

// A default argument is not part of a function's type, so this wrapper gives the one-parameter
// form.
std::unique_ptr<WindowSystem> makeDrm(const WindowSystemOptions& options) {
    return makeDrmWindowSystem(options);
}

// Checks the form alone: /dev/dri/card0 passes, while card0 and an empty value are refused.
// Whether the path is a usable device comes out in openDevice.
bool checkDeviceOption(const std::string& value, std::string& why) {
    if (!value.empty() && value[0] == '/') {
        return true;
    }
    why = "--drm-device wants the path of a DRM device, e.g. /dev/dri/card0; not '" + value + "'";
    return false;
}

}  // namespace

// drmCanRunHere, makeDrm and checkDeviceOption are local to this file and are reached through this
// entry.
BRISQUEL_REGISTER(brisquel_window_system_drm, WindowSystemBackend,
                  {"drm",
                   "straight on a DRM/KMS device through GBM, page flips, the screen's CRTC put "
                   "back on every way out; needs a /dev/dri/card* with a connected screen and no "
                   "compositor on it; never chosen by auto; default size the preferred mode",
                   0, drmCanRunHere, makeDrm, "--drm-device", "PATH",
                   "the DRM device to draw on (default: the first /dev/dri/card* with a "
                   "connected screen)",
                   checkDeviceOption})

}  // namespace brisquel
