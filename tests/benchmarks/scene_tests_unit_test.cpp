// What the scene tests' create puts into the context, and the update's end rule. No GL: create
// and an update of an unloaded scene make no GL call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "benchmarks/scene/scene_test.h"
#include "core/run_environment.h"

namespace brisquel {
namespace {

// Ids below 300 go to the HD create, the rest to the Pro one. env dies on return while a test
// still reads config->environment, so that read is valid only if the context keeps its own
// environment. Callers hand the context to sceneContextFree() when done.
std::unique_ptr<SceneContext> create(TestId id, int32_t width, int32_t height) {
    const auto env = runEnvironmentCreate("/data/", "/prog/", width, height, 0);
    return id < 300 ? hdSceneCreate(id, *env) : proSceneCreate(id, *env);
}

TEST(SceneTestCreate, FileOptionsDurationEs11AndPortrait) {
    struct Case {
        TestId id;
        int32_t width, height;
        const char* file;
        int32_t options, durationMs, es11, portrait;
    };
    // es11 is 1 for the odd ids. portrait is 1 only for a Pro test on a screen taller than wide:
    // 240x320 sets it, while 320x240 and the square 240x240 do not.
    const Case cases[] = {
        {200, 480, 640, "map.m3g", 0x09, 30000, 0, 0},  // HD never turns its view
        {201, 240, 320, "map.m3g", 0x09, 30000, 1, 0},
        {200, 640, 480, "map.m3g", 0x09, 30000, 0, 0},
        {300, 240, 320, "lanydino5.m3g", 0x37, 50000, 0, 1},
        {301, 480, 640, "lanydino5.m3g", 0x37, 50000, 1, 1},
        {300, 320, 240, "lanydino5.m3g", 0x37, 50000, 0, 0},
        {301, 240, 240, "lanydino5.m3g", 0x37, 50000, 1, 0},
    };
    for (const Case& c : cases) {
        auto scene = create(c.id, c.width, c.height);
        // Rows share ids, so the label adds the screen size to tell which one failed.
        const std::string what = std::to_string(c.id) + " at " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height);
        EXPECT_EQ(scene->testId, c.id) << what;
        EXPECT_EQ(scene->config->fileName, c.file) << what;
        EXPECT_EQ(scene->options, c.options) << what;
        EXPECT_EQ(scene->config->options, c.options) << what;
        EXPECT_EQ(scene->config->durationMs, c.durationMs) << what;
        EXPECT_EQ(scene->es11, c.es11) << what;
        EXPECT_EQ(scene->portrait, c.portrait) << what;
        EXPECT_EQ(scene->config->environment->dataFolder, "/data/") << what;
        EXPECT_EQ(scene->config->environment->screenHeight, c.height) << what;
        sceneContextFree(std::move(scene));
    }
}

// The last update is the first with E >= duration (unsigned); it still stores the clock.
TEST(SceneTestUpdate, EndsAtTheDuration) {
    auto scene = create(200, 480, 640);
    struct Step {
        uint32_t elapsed;
        int32_t more;
    };
    // Test 200 lasts 30000 ms, so 29999 still goes on and 30000 ends. The step at 30040 checks
    // that an update past the end keeps answering 0 and still records its time.
    const Step steps[] = {{0, 1}, {40, 1}, {29960, 1}, {29999, 1}, {30000, 0}, {30040, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(sceneUpdate(*scene, s.elapsed), s.more) << s.elapsed;
        EXPECT_EQ(scene->nowMs, s.elapsed);
    }
    sceneContextFree(std::move(scene));
}

TEST(SceneTestFinish, ReportsFramesOverTheDuration) {
    auto scene = create(300, 480, 640);
    // The count is set by hand and no update or render runs, so the reported 50000 has to be the
    // configured duration, not time that passed.
    scene->frames = 1234;
    const auto result = sceneTestFinish(*scene);
    EXPECT_EQ(result->testId, 300);
    EXPECT_EQ(result->kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result->errorCode, 0);
    EXPECT_EQ(result->durationMs, 50000);
    EXPECT_EQ(result->value, 1234);
    sceneContextFree(std::move(scene));
}

}  // namespace
}  // namespace brisquel
