#include "benchmarks/factory.h"

#include "core/gl_state.h"

// One include per family; each family's header declares its TestOperations.
#include "benchmarks/scene/lighting_test.h"
#include "benchmarks/scene/scene_test.h"
#include "benchmarks/synthetic/cpu_test.h"
#include "benchmarks/synthetic/fillrate_test.h"
#include "benchmarks/synthetic/filter_test.h"
#include "benchmarks/synthetic/perspective_test.h"
#include "benchmarks/synthetic/subpixel_test.h"
#include "benchmarks/synthetic/swap_test.h"
#include "benchmarks/synthetic/texture_test.h"
#include "benchmarks/synthetic/triangle_test.h"
#include "benchmarks/synthetic/zbuffer_test.h"

namespace brisquel {
namespace {

struct FactoryRow {
    TestId id;
    const TestOperations* operations;
};

// Which operations serve which identifiers, in catalogue order.
const FactoryRow FactoryTable[] = {
    {0, nullptr},
    {100, &SwapTestOperations},
    {200, &HdSceneTestOperations},
    {201, &HdSceneTestOperations},
    {300, &ProSceneTestOperations},
    {301, &ProSceneTestOperations},
    {400, &PerspectiveTestOperations},
    {401, &BilinearTestOperations},
    {402, &TrilinearTestOperations},
    {403, &DepthTestOperations},
    {404, &SubPixelTestOperations},
    {500, &FillRateSingleTestOperations},
    {501, &FillRateMultiTestOperations},
    {502, &FillRateMultiTestOperations},
    {600, &LightSingleTestOperations},
    {601, &LightSingleTestOperations},
    {602, &LightSingleTestOperations},
    {603, &LightMultiTestOperations},
    {604, &LightMultiTestOperations},
    {605, &LightMultiTestOperations},
    {606, &LightSingleTestOperations},
    {700, &TextureTestOperations},
    {701, &TextureTestOperations},
    {702, &TextureTestOperations},
    {703, &TextureTestOperations},
    {704, &TextureTestOperations},
    {705, &TextureTestOperations},
    {706, &TextureTestOperations},
    {707, &TextureTestOperations},
    {708, &TextureTestOperations},
    {709, &TextureTestOperations},
    {710, &TextureTestOperations},
    {800, &TriangleColorTestOperations},
    {801, &TriangleColorTestOperations},
    {802, &TriangleTexturedTestOperations},
    {803, &TriangleTexturedColorTestOperations},
    {900, &CpuFloatTestOperations},
    {901, &CpuIntegerTestOperations},
};

const TestOperations* findOperations(TestId id) {
    for (const FactoryRow& row : FactoryTable) {
        if (row.id == id && row.operations != nullptr) {
            return row.operations;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<TestDescriptor> makeTestDescriptor(TestId id) {
    auto descriptor = std::make_unique<TestDescriptor>();
    resetGlState();
    const TestOperations* operations = findOperations(id);
    if (operations == nullptr) {
        return nullptr;
    }
    descriptor->create = operations->create;
    descriptor->init = operations->init;
    descriptor->update = operations->update;
    descriptor->render = operations->render;
    descriptor->finish = operations->finish;
    descriptor->destroy = operations->destroy;
    descriptor->testId = id;
    return descriptor;
}

bool testAvailable(TestId id) {
    return findOperations(id) != nullptr;
}

}  // namespace brisquel
