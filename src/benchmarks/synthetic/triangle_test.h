// Tests 800 to 803: triangles per second of the two spinning car meshes, flat or smooth shaded
// with random vertex colours, textured, or textured and coloured, for ten seconds.
// Depends on the car scene helpers and the scene engine (set-up, view).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "scene/scene_context.h"

namespace brisquel {

struct TriangleTest {
    TestId testId = 0;
    std::unique_ptr<SceneContext> scene;
    Mesh* meshA = nullptr;        // id 13, drawn second
    Mesh* meshB = nullptr;        // id 21, drawn first
    std::vector<uint8_t> colors;  // R, G, B, A per vertex of the larger mesh; serves both
    int32_t frame = 0;
};

std::unique_ptr<TriangleTest> triangleTestCreate(TestId id, const RunEnvironment& env);

// Four bytes per vertex of the larger of the two meshes (a missing mesh counts 0 vertices),
// each rand() % 255.
std::vector<uint8_t> triangleTestColors(const Mesh* meshA, const Mesh* meshB);

extern const TestOperations TriangleColorTestOperations;          // 800, 801
extern const TestOperations TriangleTexturedTestOperations;       // 802
extern const TestOperations TriangleTexturedColorTestOperations;  // 803

}  // namespace brisquel
