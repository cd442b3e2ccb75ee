// The drm window system without a DRM device: the choice of connector and mode from connector
// lists, and the CRTC put back on every way out, through a device that records the libdrm and
// GBM calls. The program itself, on a machine without /dev/dri, exits 3 with one line.
#include <glob.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "platform/drm_window_system.h"
#include "platform/messages.h"
#include "platform/stop_signal.h"
#include "platform/window_system.h"

namespace brisquel {
namespace {

DrmConnector connector(uint32_t id, const char* name, bool connected, std::vector<DrmMode> modes,
                       uint32_t currentCrtc = 0, std::vector<uint32_t> crtcs = {40, 41}) {
    DrmConnector c;
    c.id = id;
    c.name = name;
    c.connected = connected;
    c.modes = std::move(modes);
    c.currentCrtc = currentCrtc;
    c.usableCrtcs = std::move(crtcs);
    return c;
}

// The last two fields are the refresh rate and the preferred flag. FULL_HD and FULL_HD_50 share a
// size, as do HD_READY and HD_READY_75, so a size alone cannot decide between them and the
// tie-break rules show.
const DrmMode FULL_HD{1920, 1080, 60, true};
const DrmMode FULL_HD_50{1920, 1080, 50, false};
const DrmMode HD_READY{1280, 720, 60, false};
const DrmMode HD_READY_75{1280, 720, 75, false};
const DrmMode VGA{640, 480, 60, false};

// The expected connector and mode are indices into the lists, with -1 for no choice, while the
// CRTC is an id. In the row with several connected screens, index 1 is connector 31, mode 1 is
// FULL_HD, and the CRTC is 41 because it already drives that screen, although 40 comes first among
// the usable ones.
TEST(DrmOutput, ConnectorAndModeChoice) {
    const struct {
        const char* what;
        std::vector<DrmConnector> connectors;
        int32_t width, height;
        int connector, mode;
        uint32_t crtc;
        const char* error;  // a part of the message; null when there is none
    } cases[] = {
        {"no connectors", {}, 0, 0, -1, -1, 0, "has no connectors"},
        {"none connected",
         {connector(30, "HDMI-A-1", false, {FULL_HD}), connector(31, "DP-1", false, {})},
         0, 0, -1, -1, 0, "no screen is connected to the DRM device (2 connectors)"},
        {"connected but without modes counts as not connected",
         {connector(30, "HDMI-A-1", true, {}), connector(31, "DP-1", true, {VGA, HD_READY})},
         0, 0, 1, 0, 40, nullptr},
        {"several connected: the first, its preferred mode, the CRTC driving it",
         {connector(30, "eDP-1", false, {VGA}),
          connector(31, "HDMI-A-1", true, {HD_READY, FULL_HD, VGA}, 41),
          connector(32, "DP-1", true, {FULL_HD})},
         0, 0, 1, 1, 41, nullptr},
        {"no preferred mode: the first",
         {connector(30, "DP-1", true, {HD_READY, VGA})}, 0, 0, 0, 0, 40, nullptr},
        {"a --size that matches",
         {connector(30, "HDMI-A-1", true, {FULL_HD, HD_READY, VGA})}, 1280, 720, 0, 1, 40,
         nullptr},
        {"a --size of two modes: the faster",
         {connector(30, "HDMI-A-1", true, {FULL_HD, HD_READY, HD_READY_75})}, 1280, 720, 0, 2,
         40, nullptr},
        {"a --size of two modes, one preferred: the preferred",
         {connector(30, "HDMI-A-1", true, {FULL_HD_50, FULL_HD})}, 1920, 1080, 0, 1, 40, nullptr},
        {"a --size that no mode has",
         {connector(30, "HDMI-A-1", true, {FULL_HD, HD_READY, HD_READY_75})}, 800, 600, -1, -1,
         0, "the screen on HDMI-A-1 has no 800x600 mode (it offers 1920x1080, 1280x720)"},
        {"a --size only a later screen has: the first screen is still the one",
         {connector(30, "HDMI-A-1", true, {FULL_HD}), connector(31, "DP-1", true, {VGA})}, 640,
         480, -1, -1, 0, "the screen on HDMI-A-1 has no 640x480 mode"},
        {"no CRTC for it",
         {connector(30, "DP-1", true, {VGA}, 0, {})}, 0, 0, -1, -1, 0, "no CRTC can drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A width and height of 0 stand for no requested size, which leaves the choice to the
        // preferred flag or the list order.
        const DrmOutputChoice choice = drmChooseOutput(c.connectors, c.width, c.height);
        EXPECT_EQ(choice.connector, c.connector);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.crtc, c.crtc);
        // A successful choice must leave the error empty. For a refusal a part of the text is
        // enough, so the table need not repeat whole messages.
        if (c.error == nullptr) {
            EXPECT_EQ(choice.error, "");
        } else {
            EXPECT_NE(choice.error.find(c.error), std::string::npos) << choice.error;
        }
    }
}

// Records every call as one line; the calls named in `failing` fail.
class RecordingDevice : public DrmDevice {
  public:
    // The log is held by reference and must outlive the device, since calls made during
    // destruction are recorded too. A restorePipe of -1 means that nothing is written to a pipe.
    RecordingDevice(std::vector<std::string>& log, std::vector<std::string> failing,
                    int restorePipe = -1)
        : log_(log), failing_(std::move(failing)), restorePipe_(restorePipe) {}

    // The logged text carries the path, but the failure is looked up under the bare name "open",
    // so a test can inject it without knowing the path.
    bool open(const std::string& path, std::string& error) override {
        return record("open " + path, "open", error);
    }
    void close() override { log_.push_back("close"); }
    // The first connector is disconnected, so the choice falls on 31 with its current CRTC 41 and
    // mode index 0. Those numbers return in the expected "setCrtc 41 101 31 mode 0" and
    // "restoreCrtc 31".
    bool connectors(std::vector<DrmConnector>& list, std::string& error) override {
        list = {connector(30, "DP-1", false, {FULL_HD}),
                connector(31, "HDMI-A-1", true, {FULL_HD, VGA}, 41)};
        return record("connectors", "connectors", error);
    }
    bool saveCrtc(uint32_t crtc) override { return record("saveCrtc " + std::to_string(crtc)); }
    bool restoreCrtc(uint32_t connector) override {
        if (restorePipe_ >= 0) {  // from a signal handler in a child: only write(2)
            // The size less one leaves out the terminating null, so the parent reads exactly the
            // 12 characters of "restoreCrtc" and its newline.
            const char text[] = "restoreCrtc\n";
            (void)!write(restorePipe_, text, sizeof text - 1);
        }
        return record("restoreCrtc " + std::to_string(connector));
    }
    // Here "async" in the failing list switches off a capability rather than failing a call. The
    // query is not logged, so the expected call lists have no entry for it.
    bool asyncFlips() override { return std::find(failing_.begin(), failing_.end(), "async") == failing_.end(); }
    uint32_t addFramebuffer(int32_t width, int32_t height, const DrmBuffer& buffer) override {
        // Deriving the id from the buffer's handle makes the log readable across calls:
        // framebuffer 102 is the one for buffer 2. The id is returned whatever record() says, so
        // naming this call in the failing list has no effect.
        const uint32_t id = 100 + buffer.gemHandle;
        record("addFramebuffer " + std::to_string(width) + "x" + std::to_string(height) + " " +
               std::to_string(id));
        return id;
    }
    void removeFramebuffer(uint32_t framebuffer) override {
        log_.push_back("removeFramebuffer " + std::to_string(framebuffer));
    }
    bool setCrtc(uint32_t crtc, uint32_t framebuffer, uint32_t connector, int mode,
                 std::string& error) override {
        return record("setCrtc " + std::to_string(crtc) + " " + std::to_string(framebuffer) + " " +
                          std::to_string(connector) + " mode " + std::to_string(mode),
                      "setCrtc", error);
    }
    bool pageFlip(uint32_t, uint32_t framebuffer, bool async, std::string& error) override {
        // The suffix shows which kind of flip was asked for, which is what the pacing test looks
        // at. The CRTC is not logged.
        return record(std::string("pageFlip ") + std::to_string(framebuffer) +
                          (async ? " async" : " paced"),
                      "pageFlip", error);
    }
    bool waitForFlip(int) override { return record("waitForFlip"); }
    void* createGbmDevice() override {
        // The address of a plain int member serves as a non-null handle, and null reports the
        // injected failure. The device itself never reads through it.
        return record("createGbmDevice") ? static_cast<void*>(&gbmDevice_) : nullptr;
    }
    void* createGbmSurface(int32_t width, int32_t height, uint32_t) override {
        return record("createGbmSurface " + std::to_string(width) + "x" + std::to_string(height))
                   ? static_cast<void*>(&gbmSurface_)
                   : nullptr;
    }
    void destroyGbmSurface() override { log_.push_back("destroyGbmSurface"); }
    void destroyGbmDevice() override { log_.push_back("destroyGbmDevice"); }
    // Three buffers in turn, as a GBM surface with triple buffering hands them out.
    bool lockFrontBuffer(DrmBuffer& buffer) override {
        // The counter is taken before it is raised, so successive locks give buffers 1, 2, 3 and
        // then 1 again. A buffer that comes round has the same handle address as before, which
        // lets the caller recognise it and reuse its framebuffer.
        const uint32_t next = locks_++ % 3;
        buffer.handle = &buffers_[next];
        buffer.gemHandle = next + 1;
        buffer.stride = 4 * 1920;
        return record("lockFrontBuffer " + std::to_string(next + 1));
    }
    void releaseBuffer(const DrmBuffer& buffer) override {
        log_.push_back("releaseBuffer " + std::to_string(buffer.gemHandle));
    }

  private:
    bool record(const std::string& call, const std::string& name, std::string& error) {
        // The call is logged before the failure is decided, so a failed call still appears in the
        // log at its place in the order.
        log_.push_back(call);
        if (std::find(failing_.begin(), failing_.end(), name) != failing_.end()) {
            error = name + " failed (recorded)";
            return false;
        }
        return true;
    }
    bool record(const std::string& call) {
        std::string ignored;
        // The name is the text before the first space, so "saveCrtc 41" is looked up as
        // "saveCrtc". Without a space find() gives npos and the whole text is the name, as for
        // "waitForFlip".
        return record(call, call.substr(0, call.find(' ')), ignored);
    }

    std::vector<std::string>& log_;
    std::vector<std::string> failing_;
    int restorePipe_;
    int gbmDevice_ = 0;
    int gbmSurface_ = 0;
    int buffers_[3] = {};
    uint32_t locks_ = 0;
};

struct Messages {
    Messages() {
        // The sink keeps a pointer to this object, so the destructor has to replace it with an
        // empty one before the lines are gone. Captions are put in front of the text so that tests
        // can tell an error from a piece of information.
        setMessageSink([this](MessageCaption caption, const std::string& text) {
            lines.push_back(std::string(messageCaptionText(caption)) + ": " + text);
        });
    }
    ~Messages() { setMessageSink({}); }
    std::vector<std::string> lines;
};

class DrmRestore : public ::testing::Test {
  protected:
    // The stop request outlives a single window system, so it is cleared on both sides of a test.
    // One left over would make the next poll() report Stop.
    void SetUp() override { clearStopRequest(); }
    void TearDown() override { clearStopRequest(); }

    // Interval 0 is the default here because it gives asynchronous flips where the device offers
    // them. The device path is just text to the recording device and shows up again in the logged
    // open call.
    std::unique_ptr<WindowSystem> make(std::vector<std::string> failing = {},
                                       int swapInterval = 0) {
        WindowSystemOptions options;
        options.terminalTap = false;
        options.backendOption = "/dev/dri/card7";
        options.swapInterval = swapInterval;
        return makeDrmWindowSystem(options,
                                   std::make_unique<RecordingDevice>(log, std::move(failing)));
    }
    // The log from its first line that starts with `from`.
    std::vector<std::string> from(const std::string& first) const {
        // rfind with position 0 matches at the start of the line only, so this is a starts-with
        // test. When no line matches, the result is an empty list.
        auto at = std::find_if(log.begin(), log.end(),
                               [&](const std::string& line) { return line.rfind(first, 0) == 0; });
        return std::vector<std::string>(at, log.end());
    }
    // Where in the log a line starting with `line` is first, -1 when nowhere.
    int indexOf(const std::string& line) const {
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].rfind(line, 0) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::vector<std::string> log;
    Messages messages;
};

// What every way out must end with once the mode was set: the CRTC back before our
// framebuffers go, then the buffers, GBM and the device.
const std::vector<std::string> TAKE_DOWN = {
    "restoreCrtc 31", "removeFramebuffer 101", "removeFramebuffer 102", "removeFramebuffer 103",
    "waitForFlip",    "releaseBuffer 2",       "releaseBuffer 3",       "destroyGbmSurface",
    "destroyGbmDevice", "close"};

TEST_F(DrmRestore, NormalEndSetsTheModeFlipsAndPutsTheCrtcBack) {
    auto drm = make();
    ASSERT_TRUE(drm->createWindow());
    EXPECT_EQ(drm->screenWidth(), 1920);
    EXPECT_EQ(drm->screenHeight(), 1080);
    // Four frames take the three buffers once round. Frame 1 sets the mode, frame 2 flips with
    // nothing to wait for, and frame 3 waits for that flip and releases buffer 1. Frame 4 gets
    // buffer 1 again, so no framebuffer is added for it.
    for (int frame = 0; frame < 4; ++frame) {
        drm->afterSwap();
        EXPECT_EQ(drm->poll(), WindowEvent::None);
    }
    drm->destroyWindow();
    const std::vector<std::string> expected = {
        "open /dev/dri/card7", "connectors", "saveCrtc 41", "createGbmDevice",
        "createGbmSurface 1920x1080",
        // The first frame sets the mode.
        "lockFrontBuffer 1", "addFramebuffer 1920x1080 101", "setCrtc 41 101 31 mode 0",
        // Then flips, one at a time; the buffer a flip takes off the screen goes back.
        "lockFrontBuffer 2", "addFramebuffer 1920x1080 102", "pageFlip 102 async",
        "lockFrontBuffer 3", "addFramebuffer 1920x1080 103", "waitForFlip", "releaseBuffer 1",
        "pageFlip 103 async", "lockFrontBuffer 1", "waitForFlip", "releaseBuffer 2",
        "pageFlip 101 async"};
    // This has to be an ASSERT: the next line steps an iterator forward by expected.size(), which
    // would run past the end of a shorter log.
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
    // After the fourth frame buffer 3 is on the screen and the flip to buffer 1 is pending, so the
    // releases are 3 and then 1. TAKE_DOWN describes the state after three frames, where 2 and 3
    // are held.
    const std::vector<std::string> down = {"restoreCrtc 31",        "removeFramebuffer 101",
                                           "removeFramebuffer 102", "removeFramebuffer 103",
                                           "waitForFlip",           "releaseBuffer 3",
                                           "releaseBuffer 1",       "destroyGbmSurface",
                                           "destroyGbmDevice",      "close"};
    EXPECT_EQ(from("restoreCrtc"), down);
    EXPECT_TRUE(messages.lines.empty());
    // A second take-down does nothing more.
    const size_t before = log.size();
    drm->destroyWindow();
    EXPECT_EQ(log.size(), before);
}

TEST_F(DrmRestore, CtrlCAndSigtermAndSighupStopTheRunAndTheCrtcGoesBack) {
    for (int way : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(way);
        // The log and the stop request are shared by all three rounds. Without clearing them,
        // from() would find the restore of the round before and poll() could report its signal.
        log.clear();
        clearStopRequest();
        auto drm = make();
        ASSERT_TRUE(drm->createWindow());
        installStopHandler();  // as the runner does once the window is made
        drm->afterSwap();
        drm->afterSwap();
        drm->afterSwap();
        // raise() returns after the handler has run, so the poll() that follows must already see
        // the request. Without the installed handler these signals would by default end the test
        // process.
        raise(way);
        EXPECT_EQ(drm->poll(), WindowEvent::Stop);
        drm->destroyWindow();
        removeStopHandler();
        EXPECT_EQ(from("restoreCrtc"), TAKE_DOWN);
    }
}

// No destroyWindow() call here: leaving the block must do the whole take-down. A single frame only
// sets the mode, so there is no pending flip to wait for and one buffer to release.
TEST_F(DrmRestore, TheDestructorPutsTheCrtcBack) {
    {
        auto drm = make();
        ASSERT_TRUE(drm->createWindow());
        drm->afterSwap();
    }
    EXPECT_EQ(from("restoreCrtc"),
              (std::vector<std::string>{"restoreCrtc 31", "removeFramebuffer 101",
                                        "releaseBuffer 1", "destroyGbmSurface",
                                        "destroyGbmDevice", "close"}));
}

TEST_F(DrmRestore, AFailedSetUpPutsTheCrtcBackAndSaysWhyOnce) {
    // The frame count is the number of swaps needed to reach the failing call: the first sets the
    // mode, the second flips, and the third is the first to wait for a flip. A failed setCrtc
    // still counts as touching the mode, so a restore is expected there too.
    const struct {
        std::vector<std::string> failing;
        int frames;
        bool windowMade;
        const char* message;
        bool restores;  // the mode had been touched
    } cases[] = {
        {{"open"}, 0, false, "open failed", false},
        {{"connectors"}, 0, false, "connectors failed", false},
        {{"createGbmDevice"}, 0, false, "gbm_create_device failed", false},
        {{"createGbmSurface"}, 0, false, "gbm_surface_create failed", false},
        {{"setCrtc"}, 1, true, "setCrtc failed", true},
        {{"pageFlip"}, 2, true, "pageFlip failed", true},
        {{"waitForFlip"}, 3, true, "the page flip did not complete", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing[0]);
        log.clear();
        messages.lines.clear();
        auto drm = make(c.failing);
        ASSERT_EQ(drm->createWindow(), c.windowMade);
        for (int frame = 0; frame < c.frames; ++frame) {
            drm->afterSwap();
        }
        if (c.windowMade) {
            // The screen is given back at once, and the run ends.
            EXPECT_NE(indexOf("restoreCrtc"), -1);
            EXPECT_EQ(drm->poll(), WindowEvent::Stop);
            drm->destroyWindow();
        }
        // Exactly one restore is allowed, so destroyWindow() must not repeat the one done at the
        // failure. Where the window was not made, the mode was never set and there must be none.
        EXPECT_EQ(std::count(log.begin(), log.end(), "restoreCrtc 31"), c.restores ? 1 : 0);
        // For the rows without a window, destroyWindow() is not called and the object is still
        // alive here, so the close must have come from createWindow() itself. This holds even when
        // open was what failed.
        EXPECT_EQ(log.back(), "close");
        ASSERT_EQ(messages.lines.size(), 1u);
        EXPECT_NE(messages.lines[0].find(c.message), std::string::npos) << messages.lines[0];
        EXPECT_EQ(messages.lines[0].rfind("Error: ", 0), 0u) << messages.lines[0];
    }
}

TEST_F(DrmRestore, PacedFlipsWhereThereAreNoAsyncOnesAndAtIntervalOne) {
    {
        auto drm = make({"async"});
        ASSERT_TRUE(drm->createWindow());
        drm->afterSwap();
        drm->afterSwap();
    }
    // The second swap is the first one that flips, and it shows buffer 2, hence framebuffer 102.
    EXPECT_NE(indexOf("pageFlip 102 paced"), -1);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0],
              "Info: This DRM driver offers no asynchronous page flips; flips are paced by the "
              "display.");
    // Without this the "pageFlip 102 paced" line of the first half would satisfy the check of the
    // second.
    log.clear();
    messages.lines.clear();
    {
        auto drm = make({}, 1);
        ASSERT_TRUE(drm->createWindow());
        drm->afterSwap();
        drm->afterSwap();
    }
    // Interval 1 asks for pacing, so flips are paced although the device offers asynchronous ones,
    // and there is nothing to tell the user.
    EXPECT_NE(indexOf("pageFlip 102 paced"), -1);
    EXPECT_TRUE(messages.lines.empty());
}

// The crash has to happen in a forked child, and its log dies with it, so the pipe is the evidence
// of the restore. abort() runs no destructors, which means the restore can only come from handling
// the signal.
TEST_F(DrmRestore, ACrashPutsTheCrtcBackBeforeTheProgramDies) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::vector<std::string> childLog;
        WindowSystemOptions options;
        options.terminalTap = false;
        options.backendOption = "/dev/dri/card7";
        auto drm = makeDrmWindowSystem(
            options, std::make_unique<RecordingDevice>(childLog, std::vector<std::string>{},
                                                       fds[1]));
        if (!drm->createWindow()) {
            // _exit() leaves without running the test framework's exit code in the child. The
            // parent then sees a normal exit instead of a signal and fails at the WIFSIGNALED
            // check.
            _exit(10);
        }
        // One swap sets the mode, so that there is a changed CRTC to put back when the crash
        // comes.
        drm->afterSwap();
        abort();
    }
    // The parent must give up its own write end before reading. While any write end is open,
    // read() waits for more instead of returning 0, and the loop below would not end.
    close(fds[1]);
    std::string written;
    char buffer[64];
    ssize_t length;
    while ((length = read(fds[0], buffer, sizeof buffer)) > 0) {
        written.append(buffer, static_cast<size_t>(length));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The child must still die of the original signal after the restore, so that whoever started
    // it sees the crash. The exact text compared next also shows that the restore was written
    // once.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(written, "restoreCrtc\n");
}

bool hasDrmDevice() {
    glob_t found{};
    // glob() returns a non-zero code when nothing matches, so a machine without cards gives false.
    // Names alone are looked at; a card that cannot be opened counts as present.
    const bool any = glob("/dev/dri/card*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

TEST(DrmRun, WithoutADeviceExitsThreeWithOneLine) {
    if (hasDrmDevice()) {
        GTEST_SKIP() << "this machine has a DRM device";
    }
    // Naming a device explicitly must lead to the same message and status as letting the program
    // look for one.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--drm-device", "/dev/dri/card0"}}) {
        std::vector<std::string> argv = {testing::brisquelPath(), "run", "--tests", "900",
                                         "--window", "drm"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const testing::ProcessResult run = testing::runProcess(argv);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "brisquel run: no DRM device: nothing matches /dev/dri/card* (--window drm "
                  "draws straight on a display device); try --window headless\n");
    }
}

// These refusals exit with 2, unlike the 3 of a missing device. The second row gives a bare name
// without a folder, which is not accepted as a path.
TEST(DrmRun, TheDeviceOptionGoesWithDrmAndIsAPath) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } refusals[] = {
        {{"--window", "headless", "--drm-device", "/dev/dri/card0"},
         "--drm-device goes with --window drm"},
        {{"--window", "drm", "--drm-device", "card0"}, "--drm-device wants the path"},
    };
    for (const auto& r : refusals) {
        std::vector<std::string> argv = {testing::brisquelPath(), "run", "--tests", "900"};
        argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
        const testing::ProcessResult run = testing::runProcess(argv);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
}

TEST(DrmRun, AutoNeverTakesDrm) {
    const WindowSystemBackend* drm = findWindowSystem("drm");
    // The pointer is read on the next line, so a missing entry has to stop the test here.
    ASSERT_NE(drm, nullptr);
    EXPECT_EQ(drm->autoPreference, 0);
    EXPECT_NE(autoWindowSystem(), drm);
}

}  // namespace
}  // namespace brisquel
