// Tests 800 to 803: triangles per second of the two spinning car meshes, flat or smooth shaded
// with random vertex colours, textured, or textured and coloured, for ten seconds.
// Depends on the car scene helpers and the scene engine (set-up, view).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "benchmarks/owned_scene.h"
#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "scene/scene_context.h"

namespace brisquel {

// What the four tests share: the car scene, the random colours and the rate. 800 and 801 draw
// coloured triangles (flat or smooth as init sets), 802 textured, 803 textured and coloured.
class TriangleTest {
  public:
    TriangleTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    std::unique_ptr<TestResult> finish();

    TestId id() const { return testId_; }
    const SceneContext& scene() const { return *scene_; }

  protected:
    void renderTextured(bool colored);

    TestId testId_ = 0;
    OwnedScene scene_;
    Mesh* meshA_ = nullptr;        // id 13, drawn second
    Mesh* meshB_ = nullptr;        // id 21, drawn first
    std::vector<uint8_t> colors_;  // R, G, B, A per vertex of the larger mesh; serves both
    int32_t frame_ = 0;
};

class TriangleColorTest : public TriangleTest {
  public:
    using TriangleTest::TriangleTest;
    void render();
};

class TriangleTexturedTest : public TriangleTest {
  public:
    using TriangleTest::TriangleTest;
    void render() { renderTextured(false); }
};

class TriangleTexturedColorTest : public TriangleTest {
  public:
    using TriangleTest::TriangleTest;
    void render() { renderTextured(true); }
};

// Four bytes per vertex of the larger of the two meshes (a missing mesh counts 0 vertices),
// each rand() % 255.
std::vector<uint8_t> triangleTestColors(const Mesh* meshA, const Mesh* meshB);

extern const TestOperations TriangleColorTestOperations;          // 800, 801
extern const TestOperations TriangleTexturedTestOperations;       // 802
extern const TestOperations TriangleTexturedColorTestOperations;  // 803

}  // namespace brisquel
