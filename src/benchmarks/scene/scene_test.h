// The four scene benchmarks: HD (200, 201) plays the town of "map.m3g" for 30 s, PRO (300, 301)
// the lit creatures of "lanydino5.m3g" for 50 s; each counts the frames it drew. The ES 1.1
// forms use buffer objects, the matrix palette and the point size array where offered.
// Depends on the scene engine (set-up, frame) and the core records.
#pragma once

#include <cstdint>
#include <memory>

#include "benchmarks/owned_scene.h"
#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "core/test_result.h"
#include "scene/scene_context.h"

namespace brisquel {

inline constexpr int32_t HD_SCENE_OPTIONS = SCENE_MIPMAPS | SCENE_VERTEX_COLORS;
inline constexpr int32_t PRO_SCENE_OPTIONS =
    SCENE_MIPMAPS | SCENE_LIGHTING | SCENE_SHADOWS | SCENE_PARTICLES | SCENE_RESERVED_20;
inline constexpr const char* HD_SCENE_FILE = "map.m3g";
inline constexpr const char* PRO_SCENE_FILE = "lanydino5.m3g";
inline constexpr int32_t HD_SCENE_DURATION_MS = 30000;
inline constexpr int32_t PRO_SCENE_DURATION_MS = 50000;

// The context of a scene test; HD never turns its view.
std::unique_ptr<SceneContext> hdSceneCreate(TestId id, const RunEnvironment& env);
std::unique_ptr<SceneContext> proSceneCreate(TestId id, const RunEnvironment& env);
// Stores the clock, animates the hierarchy and the particles; 1 while the clock is below the
// duration, else 0.
int32_t sceneUpdate(SceneContext& scene, uint32_t elapsedMs);
// FramesInTime over the configured duration.
std::unique_ptr<TestResult> sceneTestFinish(const SceneContext& scene);

// A scene test: the engine loads, plays and draws the scene it is given and counts the frames.
class SceneTest {
  public:
    explicit SceneTest(OwnedScene scene);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    void render();
    std::unique_ptr<TestResult> finish();

    const SceneContext& scene() const { return *scene_; }

  protected:
    OwnedScene scene_;
};

class HdSceneTest : public SceneTest {
  public:
    HdSceneTest(TestId id, const RunEnvironment* env);
};

class ProSceneTest : public SceneTest {
  public:
    ProSceneTest(TestId id, const RunEnvironment* env);
};

extern const TestOperations HdSceneTestOperations;
extern const TestOperations ProSceneTestOperations;

}  // namespace brisquel
