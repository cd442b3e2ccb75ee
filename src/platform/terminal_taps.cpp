#include "platform/terminal_taps.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"

namespace brisquel {
namespace {

// The terminal is looked at every few milliseconds, not every frame: a read per frame would
// cost more than the tap needs. The coarse clock is cheap and is not the program's tick count,
// so fake clocks in tests see no extra reads.
constexpr long CHECK_MS = 8;

}  // namespace

TerminalTaps::~TerminalTaps() {
    close();
}

void TerminalTaps::open() {
    if (terminal_ >= 0) {
        return;
    }
    terminal_ = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (terminal_ >= 0) {
        tcflush(terminal_, TCIFLUSH);
    }
}

void TerminalTaps::close() {
    if (terminal_ >= 0) {
        ::close(terminal_);
        terminal_ = -1;
    }
}

bool TerminalTaps::take() {
    if (pending_ == 0) {
        read();
    }
    if (pending_ == 0) {
        return false;
    }
    --pending_;
    return true;
}

void TerminalTaps::read() {
    if (terminal_ < 0) {
        return;
    }
    const long now = coarseMilliseconds();
    if (now < nextCheck_) {
        return;
    }
    nextCheck_ = now + CHECK_MS;
    // A background job reading its terminal would be stopped by SIGTTIN.
    if (tcgetpgrp(terminal_) != getpgrp()) {
        return;
    }
    char buffer[64];
    ssize_t length;
    while ((length = ::read(terminal_, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < length; ++i) {
            pending_ += buffer[i] == '\n' ? 1 : 0;
        }
    }
}

}  // namespace brisquel
