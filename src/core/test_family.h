// A test family written as a class: FamilyOperations<T> makes the six operations from it, so the
// family holds its state in members, owns what it makes through RAII and never casts or
// allocates its instance itself.
//
//   class SwapTest {
//     public:
//       SwapTest(TestId id, const RunEnvironment* env);
//       int32_t init(GraphicsContext* graphics);  // 0, or the failure code
//       int32_t update(uint32_t elapsedMs);       // 0 after the last frame
//       void render();
//       std::unique_ptr<TestResult> finish();
//   };
//   const TestOperations SwapTestOperations = FamilyOperations<SwapTest>;
//
// A family whose ids differ only in a step derives one class per variant.
#pragma once

#include "core/test_descriptor.h"

namespace brisquel {

template <typename Test>
inline constexpr TestOperations FamilyOperations = {
    [](TestId id, const RunEnvironment* env) -> TestInstance { return new Test(id, env); },
    [](TestInstance instance, GraphicsContext* graphics) -> int32_t {
        return static_cast<Test*>(instance)->init(graphics);
    },
    [](TestInstance instance, uint32_t elapsedMs) -> int32_t {
        return static_cast<Test*>(instance)->update(elapsedMs);
    },
    [](TestInstance instance) { static_cast<Test*>(instance)->render(); },
    [](TestInstance instance) { return static_cast<Test*>(instance)->finish(); },
    [](TestInstance instance) { delete static_cast<Test*>(instance); },
};

}  // namespace brisquel
