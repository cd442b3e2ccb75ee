// Enter on the controlling terminal as the tap, for window systems with no input of their own
// (headless, drm). Each Enter is one tap, so two presses skip two tests.
#pragma once

namespace brisquel {

class TerminalTaps {
  public:
    TerminalTaps() = default;
    ~TerminalTaps();
    TerminalTaps(const TerminalTaps&) = delete;
    TerminalTaps& operator=(const TerminalTaps&) = delete;

    // Opens /dev/tty (once; a program without a terminal simply gets no taps) and drops what
    // was typed before, which is not a tap.
    void open();
    void close();
    // Whether a tap is waiting; takes it.
    bool take();
    // Drops the taps not taken yet.
    void forget() { pending_ = 0; }

  private:
    void read();

    int terminal_ = -1;
    long nextCheck_ = 0;
    int pending_ = 0;
};

}  // namespace brisquel
