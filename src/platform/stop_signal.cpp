#include "platform/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/exit_status.h"

namespace brisquel {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

volatile sig_atomic_t stopFlag = 0;
volatile sig_atomic_t stoppedBy = 0;
struct sigaction previousActions[SIGNAL_COUNT] {};
bool installed = false;

void onStopSignal(int number) {
    stopFlag = 1;
    if (stoppedBy == 0) {
        stoppedBy = number;
    }
}

std::function<void(const std::string&)>& lostHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

}  // namespace

void installStopHandler() {
    stopFlag = 0;
    stoppedBy = 0;
    if (installed) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads in a test's set-up (scene files) must not fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        sigaction(STOP_SIGNALS[i], &action, &previousActions[i]);
    }
    installed = true;
}

void removeStopHandler() {
    if (installed) {
        for (int i = 0; i < SIGNAL_COUNT; ++i) {
            sigaction(STOP_SIGNALS[i], &previousActions[i], nullptr);
        }
        installed = false;
    }
}

bool stopRequested() {
    return stopFlag != 0;
}

int stopSignal() {
    return stoppedBy;
}

void requestStop() {
    stopFlag = 1;
}

void clearStopRequest() {
    stopFlag = 0;
    stoppedBy = 0;
}

void setDisplayLostHandler(std::function<void(const std::string& why)> handler) {
    lostHandler() = std::move(handler);
}

void displayLost(const std::string& why) {
    // Once: the window system's watcher and Xlib may both find the display gone, and a handler
    // that reaches the window system again must not come back here. A second caller waits for
    // the first to end the program.
    static std::atomic<bool> handling{false};
    if (handling.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    if (lostHandler()) {
        lostHandler()(why);
    } else {
        std::fprintf(stderr, "brisquel: %s\n", why.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Xlib and EGL are in no state to be taken down: no exit handlers run.
    _exit(EXIT_GRAPHICS_FAILED);
}

}  // namespace brisquel
