#include "benchmarks/synthetic/swap_test.h"

#include <GLES/gl.h>

#include <cstdlib>

#include "core/catalogue.h"
#include "core/test_family.h"
#include "platform/registry.h"

namespace brisquel {
namespace {

constexpr int32_t SWAP_DURATION_MS = 10000;

}  // namespace

SwapTest::SwapTest(TestId id, const RunEnvironment*) : testId_(id) {}

int32_t SwapTest::init(GraphicsContext*) {
    frames_ = 0;
    durationMs_ = SWAP_DURATION_MS;
    glClearColorx(0, 0, 0, 0);
    return 0;
}

int32_t SwapTest::update(uint32_t elapsedMs) {
    // Separate statements keep the draws in red, green, blue order.
    const int red = std::rand() % 65535;
    const int green = std::rand() % 65535;
    const int blue = std::rand() % 65535;
    glClearColorx(red, green, blue, 0);
    return elapsedMs < static_cast<uint32_t>(durationMs_) ? 1 : 0;
}

void SwapTest::render() {
    glClear(GL_COLOR_BUFFER_BIT);
    frames_ += 1;
}

std::unique_ptr<TestResult> SwapTest::finish() {
    return makeResult(testId_, RESULT_FRAMES_IN_TIME, 0, 0, durationMs_, frames_);
}

const TestOperations SwapTestOperations = FamilyOperations<SwapTest>;
namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {100, "Swapbuffers", SWAP_DURATION_MS, &SwapTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_swap, TestFamily, {Rows})

}  // namespace brisquel
