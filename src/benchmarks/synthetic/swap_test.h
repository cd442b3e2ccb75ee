// Test 100: frames presented in ten seconds when a frame is only a colour clear to a random
// colour. Depends on the core records; the runner does the swap.
#pragma once

#include <cstdint>

#include "core/test_descriptor.h"

namespace brisquel {

struct SwapTest {
    TestId testId = 0;
    int32_t durationMs = 0;
    int32_t frames = 0;  // render calls so far, the last frame included
};

extern const TestOperations SwapTestOperations;

}  // namespace brisquel
