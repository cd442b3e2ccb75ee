// A tick source for frame loops in tests: time moves only when the test says so, or by a
// fixed step each time the program reads it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace brisquel::testing {

class FakeClock {
  public:
    // Installs itself as the program's tick source; `stepPerRead` ms pass on every read.
    explicit FakeClock(uint32_t start = 0, uint32_t stepPerRead = 0)
        : now_(start), step_(stepPerRead) {
        setTickSource([this] {
            uint32_t value = now_;
            now_ += step_;
            return value;
        });
    }
    ~FakeClock() { setTickSource({}); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(uint32_t ms) { now_ += ms; }
    void set(uint32_t ms) { now_ = ms; }
    void setStep(uint32_t ms) { step_ = ms; }
    uint32_t now() const { return now_; }

  private:
    uint32_t now_;
    uint32_t step_;
};

}  // namespace brisquel::testing
