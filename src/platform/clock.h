// The program's clocks: a monotonic millisecond tick count that wraps at 2^32 like the
// device tick counters the timing rules were made for, and a nanosecond clock beside it for
// frame times. Tests install fake sources.
#pragma once

#include <cstdint>
#include <functional>

namespace brisquel {

uint32_t tickCount();

// The coarse monotonic clock in ms, for the window systems' own polling intervals: cheap, and
// not the tick count, so a fake tick source in tests sees no extra reads.
long coarseMilliseconds();

using TickSource = std::function<uint32_t()>;

// Replaces the tick source; an empty function restores the monotonic clock.
void setTickSource(TickSource source);

// Nanoseconds of CLOCK_MONOTONIC_RAW, which no time adjustment slews: the frame stamps and the
// precise rates. It never drives a test; the tick does.
uint64_t nanoClock();

using NanoSource = uint64_t (*)();

// Replaces the nanosecond source (tests); nullptr restores the monotonic clock.
void setNanoSource(NanoSource source);

}  // namespace brisquel
