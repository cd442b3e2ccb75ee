// Test 100: frames presented in ten seconds when a frame is only a colour clear to a random
// colour. Depends on the core records; the runner does the swap.
#pragma once

#include <cstdint>

#include "core/test_descriptor.h"

namespace brisquel {

class SwapTest {
  public:
    SwapTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    void render();
    std::unique_ptr<TestResult> finish();

  private:
    TestId testId_ = 0;
    int32_t durationMs_ = 0;
    int32_t frames_ = 0;  // render calls so far, the last frame included
};

extern const TestOperations SwapTestOperations;

}  // namespace brisquel
