// The six operations through which the runner drives any test.
//
// Calling order: create, init; if init returned non-zero only destroy follows. Otherwise frames
// of update, render and a buffer swap until update returns 0 (that frame is still drawn), then
// finish and destroy. A skipped test gets destroy without finish.
#pragma once

#include <cstdint>
#include <memory>

#include "core/graphics_context.h"
#include "core/run_environment.h"
#include "core/test_id.h"
#include "core/test_result.h"

namespace brisquel {

// A test's own state record; opaque to everybody but the test that made it.
using TestInstance = void*;

struct TestDescriptor {
    TestInstance (*create)(TestId id, const RunEnvironment* env) = nullptr;
    int32_t (*init)(TestInstance instance, GraphicsContext* graphics) = nullptr;
    int32_t (*update)(TestInstance instance, uint32_t elapsedMs) = nullptr;
    void (*render)(TestInstance instance) = nullptr;
    std::unique_ptr<TestResult> (*finish)(TestInstance instance) = nullptr;
    void (*destroy)(TestInstance instance) = nullptr;
    TestId testId = 0;  // 0 marks an empty descriptor
    TestInstance instance = nullptr;
};

// The six operations of one test family, as each family's source exposes them.
struct TestOperations {
    TestInstance (*create)(TestId id, const RunEnvironment* env);
    int32_t (*init)(TestInstance instance, GraphicsContext* graphics);
    int32_t (*update)(TestInstance instance, uint32_t elapsedMs);
    void (*render)(TestInstance instance);
    std::unique_ptr<TestResult> (*finish)(TestInstance instance);
    void (*destroy)(TestInstance instance);
};

}  // namespace brisquel
