/*
 * Reads the POSIX clocks and lets a caller put its own function in place of two of them. Each
 * replaceable source sits in a function-local static, which the setter overwrites and the reader
 * looks at on every call.
 */
#include "platform/clock.h"

#include <time.h>

#include <utility>

namespace brisquel {
namespace {

TickSource& installedSource() {
    static TickSource source;
    return source;
}

uint32_t monotonicTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so the count wraps: 4294967297 ms on the clock gives 1.
    return static_cast<uint32_t>(ms);
}

NanoSource& installedNanoSource() {
    static NanoSource source = nullptr;
    return source;
}

}  // namespace

uint64_t nanoClock() {
    if (NanoSource source = installedNanoSource()) {
        return source();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void setNanoSource(NanoSource source) {
    installedNanoSource() = source;
}

uint32_t tickCount() {
    const TickSource& source = installedSource();
    return source ? source() : monotonicTicks();
}

void setTickSource(TickSource source) {
    installedSource() = std::move(source);
}

long coarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace brisquel
