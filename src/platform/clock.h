// The program's clock: a monotonic millisecond tick count that wraps at 2^32 like the
// device tick counters the timing rules were made for. Tests install a fake source.
#pragma once

#include <cstdint>
#include <functional>

namespace brisquel {

uint32_t tickCount();

using TickSource = std::function<uint32_t()>;

// Replaces the tick source; an empty function restores the monotonic clock.
void setTickSource(TickSource source);

}  // namespace brisquel
