// A tick source for frame loops in tests: time moves only when the test says so, or by a
// fixed step each time the program reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

// A nanosecond source for frame stamps: a list of times handed out one per read, then the last
// one again. One at a time (the program's source is a plain function).
class FakeNanoClock {
  public:
    explicit FakeNanoClock(std::vector<uint64_t> times) : times_(std::move(times)) {
        instance() = this;
        setNanoSource([] { return instance()->next(); });
    }
    // `step` ns pass on every read, from `start`.
    FakeNanoClock(uint64_t start, uint64_t step) : start_(start), step_(step) {
        instance() = this;
        setNanoSource([] { return instance()->next(); });
    }
    ~FakeNanoClock() {
        setNanoSource(nullptr);
        instance() = nullptr;
    }
    FakeNanoClock(const FakeNanoClock&) = delete;
    FakeNanoClock& operator=(const FakeNanoClock&) = delete;

    size_t reads() const { return reads_; }

  private:
    static FakeNanoClock*& instance() {
        static FakeNanoClock* clock = nullptr;
        return clock;
    }
    uint64_t next() {
        const size_t read = reads_++;
        if (times_.empty()) {
            return start_ + step_ * read;
        }
        return times_[read < times_.size() ? read : times_.size() - 1];
    }

    std::vector<uint64_t> times_;
    uint64_t start_ = 0;
    uint64_t step_ = 0;
    size_t reads_ = 0;
};

}  // namespace brisquel::testing
