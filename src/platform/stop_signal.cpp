#include "platform/stop_signal.h"

#include <signal.h>

namespace brisquel {
namespace {

volatile sig_atomic_t stopFlag = 0;
struct sigaction previousAction {};
bool installed = false;

void onInterrupt(int) {
    stopFlag = 1;
}

}  // namespace

void installStopHandler() {
    stopFlag = 0;
    if (installed) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads in a test's set-up (scene files) must not fail with EINTR.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &previousAction) == 0) {
        installed = true;
    }
}

void removeStopHandler() {
    if (installed) {
        sigaction(SIGINT, &previousAction, nullptr);
        installed = false;
    }
}

bool stopRequested() {
    return stopFlag != 0;
}

void requestStop() {
    stopFlag = 1;
}

void clearStopRequest() {
    stopFlag = 0;
}

}  // namespace brisquel
