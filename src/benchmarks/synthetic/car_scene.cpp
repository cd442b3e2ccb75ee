/*
 * Sets up the context of the car scene and turns the frames drawn in it into a triangle rate. The
 * end of the run and the rate both read the duration in the scene's config, so they refer to the
 * same length of time.
 */
#include "benchmarks/synthetic/car_scene.h"

#include <utility>

namespace brisquel {

std::unique_ptr<SceneContext> carSceneCreate(const RunEnvironment& env, int32_t options) {
    std::unique_ptr<SceneTestConfig> config =
        sceneTestConfigNew(options, env.dataFolder, CAR_SCENE_FILE, env.programFolder,
                           CAR_SCENE_DURATION_MS, env.screenWidth, env.screenHeight, env.reserved);
    std::unique_ptr<SceneContext> scene = sceneContextNew(*config);
    scene->portrait = 0;
    sceneTestConfigFree(std::move(config));
    return scene;
}

int32_t carTriangleRate(int32_t frames, int32_t durationMs) {
    // Only whole seconds count: 600 frames in 10000 ms give 600 x 10216 / 10 = 612960, and 10999
    // ms would still divide by 10.
    const uint32_t seconds = static_cast<uint32_t>(durationMs) / 1000u;
    if (seconds == 0) {
        return 0;
    }
    // 64 bits: the 32-bit product would wrap past 420,000 frames.
    const uint64_t rate =
        uint64_t{static_cast<uint32_t>(frames)} * CAR_TRIANGLES_PER_FRAME / seconds;
    return rate > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(rate);
}

std::unique_ptr<TestResult> carRateResult(TestId id, int32_t frames, const SceneContext& scene) {
    const int32_t duration = scene.config->durationMs;
    return makeResult(id, RESULT_TRIANGLES_PER_SECOND, 0, 0, duration,
                      carTriangleRate(frames, duration));
}

int32_t carSceneUpdate(const SceneContext& scene, uint32_t elapsedMs) {
    return elapsedMs < static_cast<uint32_t>(scene.config->durationMs) ? 1 : 0;
}

bool carMeshDrawable(const Mesh* mesh, bool needTexCoords, bool needNormals) {
    if (mesh == nullptr || mesh->indices.empty() || mesh->positions.empty()) {
        return false;
    }
    // An optional array is looked at only when the caller asks for it, so a mesh without normals
    // passes when needNormals is false.
    if (needTexCoords && mesh->texCoords.empty()) {
        return false;
    }
    return !needNormals || !mesh->normals.empty();
}

}  // namespace brisquel
