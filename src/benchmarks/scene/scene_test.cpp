// The scene test driver: a thin class around the scene engine.
#include "benchmarks/scene/scene_test.h"

#include <utility>

#include "core/catalogue.h"
#include "core/test_family.h"
#include "m3g/scene_load.h"
#include "platform/registry.h"
#include "scene/hierarchy.h"
#include "scene/particles.h"
#include "scene/scene_frame.h"
#include "scene/scene_setup.h"

namespace brisquel {
namespace {

// Builds the configuration, makes the context from it and releases the configuration again. The
// local pointer is empty after the move, so later code has to read the settings through the scene.
std::unique_ptr<SceneContext> createScene(const RunEnvironment& env, int32_t options,
                                          const char* fileName, int32_t durationMs) {
    std::unique_ptr<SceneTestConfig> config =
        sceneTestConfigNew(options, env.dataFolder, fileName, env.programFolder, durationMs,
                           env.screenWidth, env.screenHeight, env.reserved);
    std::unique_ptr<SceneContext> scene = sceneContextNew(*config);
    sceneTestConfigFree(std::move(config));
    return scene;
}

// The ES 1.1 flag is set for one id of each pair: with es11Id 201, test 201 gets 1 and test 200
// gets 0.
void setIdentity(SceneContext& scene, TestId id, TestId es11Id) {
    scene.es11 = id == es11Id ? 1 : 0;
    scene.testId = id;
}

}  // namespace

// Takes over the scene, which is then released together with the test.
SceneTest::SceneTest(OwnedScene scene) : scene_(std::move(scene)) {}

int32_t SceneTest::init(GraphicsContext* graphics) {
    return sceneContextInit(*scene_, graphics);
}

int32_t SceneTest::update(uint32_t elapsedMs) {
    return sceneUpdate(*scene_, elapsedMs);
}

void SceneTest::render() {
    sceneRender(*scene_);
}

std::unique_ptr<TestResult> SceneTest::finish() {
    return sceneTestFinish(*scene_);
}

// A null environment is replaced by an empty one, so the scene can still be created.
HdSceneTest::HdSceneTest(TestId id, const RunEnvironment* env)
    : SceneTest(ownScene(hdSceneCreate(id, env != nullptr ? *env : *runEnvironmentCreateEmpty()))) {
}

ProSceneTest::ProSceneTest(TestId id, const RunEnvironment* env)
    : SceneTest(
          ownScene(proSceneCreate(id, env != nullptr ? *env : *runEnvironmentCreateEmpty()))) {}

std::unique_ptr<SceneContext> hdSceneCreate(TestId id, const RunEnvironment& env) {
    auto scene = createScene(env, HD_SCENE_OPTIONS, HD_SCENE_FILE, HD_SCENE_DURATION_MS);
    // Set after creation, over whatever the new context holds; the PRO scene keeps the value it
    // was created with.
    scene->portrait = 0;
    setIdentity(*scene, id, 201);
    return scene;
}

std::unique_ptr<SceneContext> proSceneCreate(TestId id, const RunEnvironment& env) {
    auto scene = createScene(env, PRO_SCENE_OPTIONS, PRO_SCENE_FILE, PRO_SCENE_DURATION_MS);
    setIdentity(*scene, id, 301);
    return scene;
}

int32_t sceneUpdate(SceneContext& scene, uint32_t elapsedMs) {
    scene.nowMs = elapsedMs;
    // The hierarchy gets the absolute time of the run, not the time since the last frame.
    transformListUpdate(scene.transforms, elapsedMs);
    // The PRO options include SCENE_PARTICLES and the HD options do not, so HD skips this step.
    // The call passes no elapsed time, unlike the one above.
    if ((scene.options & SCENE_PARTICLES) != 0) {
        particlesUpdate(scene.particles);
    }
    // Tested after the animation, so the update that reaches the end still moves the scene. For
    // HD, 29999 ms returns 1 and 30000 ms returns 0.
    return elapsedMs < static_cast<uint32_t>(scene.config->durationMs) ? 1 : 0;
}

std::unique_ptr<TestResult> sceneTestFinish(const SceneContext& scene) {
    // Reports the configured duration, not a measured one, next to the frame count held in the
    // scene.
    return makeResult(scene.testId, RESULT_FRAMES_IN_TIME, 0, 0, scene.config->durationMs,
                      scene.frames);
}

const TestOperations HdSceneTestOperations = FamilyOperations<HdSceneTest>;
const TestOperations ProSceneTestOperations = FamilyOperations<ProSceneTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {200, "Brisquel HD ES 1.0", HD_SCENE_DURATION_MS, &HdSceneTestOperations, HD_SCENE_FILE},
    {201, "Brisquel HD ES 1.1", HD_SCENE_DURATION_MS, &HdSceneTestOperations, HD_SCENE_FILE},
    {300, "Brisquel PRO ES 1.0", PRO_SCENE_DURATION_MS, &ProSceneTestOperations, PRO_SCENE_FILE},
    {301, "Brisquel PRO ES 1.1", PRO_SCENE_DURATION_MS, &ProSceneTestOperations, PRO_SCENE_FILE},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_scenes, TestFamily, {Rows})

}  // namespace brisquel
