#include "benchmarks/synthetic/swap_test.h"

#include <GLES/gl.h>

#include <cstdlib>

namespace brisquel {
namespace {

constexpr int32_t SWAP_DURATION_MS = 10000;

SwapTest* self(TestInstance instance) {
    return static_cast<SwapTest*>(instance);
}

TestInstance swapCreate(TestId id, const RunEnvironment*) {
    auto* test = new SwapTest();
    test->testId = id;
    return test;
}

int32_t swapInit(TestInstance instance, GraphicsContext*) {
    SwapTest* test = self(instance);
    test->frames = 0;
    test->durationMs = SWAP_DURATION_MS;
    glClearColorx(0, 0, 0, 0);
    return 0;
}

int32_t swapUpdate(TestInstance instance, uint32_t elapsedMs) {
    // Separate statements keep the draws in red, green, blue order.
    const int red = std::rand() % 65535;
    const int green = std::rand() % 65535;
    const int blue = std::rand() % 65535;
    glClearColorx(red, green, blue, 0);
    return elapsedMs < static_cast<uint32_t>(self(instance)->durationMs) ? 1 : 0;
}

void swapRender(TestInstance instance) {
    glClear(GL_COLOR_BUFFER_BIT);
    self(instance)->frames += 1;
}

std::unique_ptr<TestResult> swapFinish(TestInstance instance) {
    const SwapTest* test = self(instance);
    return makeResult(test->testId, RESULT_FRAMES_IN_TIME, 0, 0, test->durationMs, test->frames);
}

void swapDestroy(TestInstance instance) {
    delete self(instance);
}

}  // namespace

const TestOperations SwapTestOperations = {swapCreate, swapInit,   swapUpdate,
                                           swapRender, swapFinish, swapDestroy};

}  // namespace brisquel
