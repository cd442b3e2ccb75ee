/*
 * Runs the benchmark with the terminal as a second screen beside the test's window. A wrapper
 * around the chosen window system mixes terminal keys into its events, while the runner's progress
 * callback redraws the terminal text. Both work on the already open Terminal and on objects that
 * live in runWithProgress until the runner returns.
 */
#include "app/ui/run_screen.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/ui/terminal.h"
#include "benchmarks/factory.h"
#include "platform/messages.h"

namespace brisquel {
namespace {

// Adds the terminal's keys to the window system's own taps. The terminal is looked at every
// 20 ms at most, so the frame loop pays one poll(2) now and then and nothing else.
class TerminalTapWindowSystem : public WindowSystem {
  public:
    // Keeps only a reference, so the wrapped window system must outlive this object.
    explicit TerminalTapWindowSystem(WindowSystem& inner) : inner_(inner) {}

    const char* name() const override { return inner_.name(); }
    bool createWindow() override { return inner_.createWindow(); }
    void destroyWindow() override { inner_.destroyWindow(); }
    int32_t screenWidth() const override { return inner_.screenWidth(); }
    int32_t screenHeight() const override { return inner_.screenHeight(); }
    EGLDisplay eglDisplay() override { return inner_.eglDisplay(); }
    EGLint surfaceTypeBit() const override { return inner_.surfaceTypeBit(); }
    std::string eglPlatform() const override { return inner_.eglPlatform(); }
    const char* eglDisplayCall() const override { return inner_.eglDisplayCall(); }
    const char* surfaceCall() const override { return inner_.surfaceCall(); }
    EGLSurface createSurface(EGLDisplay display, EGLConfig config) override {
        return inner_.createSurface(display, config);
    }
    void afterSwap() override { inner_.afterSwap(); }
    bool presentsFrames() const override { return inner_.presentsFrames(); }

    WindowEvent poll() override {
        // The window's own events go first; a key on the terminal then waits for a later call.
        const WindowEvent event = inner_.poll();
        if (event != WindowEvent::None) {
            return event;
        }
        // The terminal is looked at every 20 ms of wall time; the program's tick source is left
        // alone, since it is the test's clock (and a fake one in tests).
        const uint32_t now =
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
        // Unsigned subtraction stays right when the millisecond count wraps: with lastLook_ at
        // 4294967290 and now at 10, the difference is 16.
        if (now - lastLook_ < 20) {
            return WindowEvent::None;
        }
        lastLook_ = now;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // A zero timeout keeps the frame loop from blocking. The loop reads past keys that mean
        // nothing here, so they don't hold up a later Enter.
        while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
            const KeyEvent key = Terminal::read(0);
            // Readable input need not yield an event, for example after an unmapped key or at end
            // of input. Leaving here keeps the loop from spinning; what remains is read at the
            // next look.
            if (key.type == KeyType::None) {
                break;
            }
            // Returns on the first match and leaves later keys unread, so two quick presses of
            // Enter give two taps on separate calls.
            if (key.type == KeyType::Enter || (key.type == KeyType::Char && key.character == ' ')) {
                return WindowEvent::Tap;
            }
            // 3 is Ctrl-C, which arrives as a character because Terminal::open puts the terminal
            // in raw mode.
            if (key.type == KeyType::Char && key.character == 3) {
                return WindowEvent::Stop;
            }
        }
        return WindowEvent::None;
    }

  private:
    WindowSystem& inner_;
    uint32_t lastLook_ = 0;
};

// Passed through the runner as a plain pointer, because the progress callback is a function
// without captures.
struct ProgressContext {
    const FramePainter* frame;
};

// Tenths are cut off, not rounded: 12987 ms gives 12 and 987 / 100 = 9, so "12.9 s".
std::string seconds(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u s", ms / 1000, (ms % 1000) / 100);
    return text;
}

// `user` must be the ProgressContext set in runWithProgress. The frame is painted before the lines
// so that they end up on top of it.
void drawProgress(const RunProgress& progress, void* user) {
    const auto* context = static_cast<ProgressContext*>(user);
    (*context->frame)(RUN_KEYS);
    int row = 2;
    for (const std::string& line : progressLines(progress)) {
        Terminal::text(row++, 2, line, Terminal::cols() - 4);
    }
    Terminal::present();
}

}  // namespace

std::vector<std::string> progressLines(const RunProgress& progress) {
    std::vector<std::string> lines;
    lines.push_back("Running test " + std::to_string(progress.testIndex) + " of " +
                    std::to_string(progress.testCount));
    lines.push_back(std::to_string(progress.testId) + " " +
                    (progress.testName != nullptr ? progress.testName : ""));
    switch (progress.phase) {
        case RunPhase::TestStarting:
            lines.push_back("Loading...");
            break;
        case RunPhase::TestRunning:
            // A nominal time of 0 means there is no length to compare with, so just the elapsed
            // time is shown.
            lines.push_back(progress.nominalMs > 0
                                ? seconds(progress.elapsedMs) + " of " + seconds(progress.nominalMs)
                                : seconds(progress.elapsedMs));
            break;
        case RunPhase::TestFinished:
            lines.push_back("Done");
            break;
    }
    return lines;
}

int runWithProgress(const SelectionList& selection, const RunOptions& options,
                    const FramePainter& frame) {
    // Works on a copy, so the caller's options keep their own terminalTap for another use.
    WindowSystemOptions windowOptions = options.window;
    // The terminal is ours; its keys reach the run through the wrapper below.
    windowOptions.terminalTap = false;
    const WindowSystemBackend* backend = chooseWindowSystem(options.windowSystem);
    std::string why;
    // The null test must come first, since the second half calls through the pointer. canRunHere
    // supplies the reason shown in the box.
    if (backend == nullptr || !backend->canRunHere(why)) {
        showError(backend == nullptr ? "No window system can run here" : why);
        return 0;
    }
    std::unique_ptr<WindowSystem> windowSystem = backend->make(windowOptions);
    // Declared after windowSystem and so destroyed before it, which keeps the wrapper's reference
    // valid.
    TerminalTapWindowSystem withTerminal(*windowSystem);
    ProgressContext context{&frame};
    // Puts something on the terminal before the runner makes its first progress call.
    frame(RUN_KEYS);
    Terminal::text(2, 2, "Starting the run...", Terminal::cols() - 4);
    Terminal::present();

    RunSettings settings;
    settings.windowSystem = &withTerminal;
    settings.makeDescriptor = makeTestDescriptor;
    settings.dataFolder = options.dataFolder;
    settings.swapInterval = options.swapInterval;
    settings.progress = drawProgress;
    // Points at a local, as does the window system above; both stay valid because the runner is
    // called from this same scope.
    settings.progressUser = &context;
    const int result = runBenchmark(selection, settings);
    // What was typed for the run (taps) is not meant for the main window.
    Terminal::discardInput();
    return result;
}

}  // namespace brisquel
