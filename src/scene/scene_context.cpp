// Creation and release of the scene configuration and the scene context.
#include "scene/scene_context.h"

#include <utility>

#include "platform/log.h"

namespace brisquel {

// Makes, copies and releases a test's configuration and the scene that runs on it. A new scene
// starts from its own copy of the configuration, reads its option word and screen shape from that
// copy, and hands its address to the texture, light, mesh and transform lists. The lists live
// inside the scene, so they are initialised after it is allocated and released while it still
// exists. Scene and configuration belong to whoever holds the unique_ptr.
std::unique_ptr<SceneTestConfig> sceneTestConfigNew(int32_t options, const std::string& dataFolder,
                                                    const std::string& fileName,
                                                    const std::string& programFolder,
                                                    int32_t durationMs, int32_t screenWidth,
                                                    int32_t screenHeight, int32_t reserved) {
    auto config = std::make_unique<SceneTestConfig>();
    config->environment =
        runEnvironmentCreate(dataFolder, programFolder, screenWidth, screenHeight, reserved);
    config->options = options;
    config->fileName = fileName;
    config->durationMs = durationMs;
    return config;
}

void sceneTestConfigCopy(SceneTestConfig& destination, const SceneTestConfig& source) {
    // A source without an environment gives the destination a new empty one, so nothing of the old
    // environment is left behind.
    destination.environment =
        source.environment ? runEnvironmentCopy(*source.environment) : runEnvironmentCreateEmpty();
    destination.fileName = source.fileName;
    destination.options = source.options;
    destination.durationMs = source.durationMs;
}

void sceneTestConfigFree(std::unique_ptr<SceneTestConfig> config) {
    config.reset();
}

std::unique_ptr<SceneContext> sceneContextNew(const SceneTestConfig& config) {
    auto scene = std::make_unique<SceneContext>();
    scene->config = std::make_unique<SceneTestConfig>();
    scene->config->environment = runEnvironmentCreateEmpty();
    sceneTestConfigCopy(*scene->config, config);
    scene->options = scene->config->options;
    scene->content = 0;
    textureContainerInit(scene->textures, scene.get());
    lightListInit(scene->lights, scene.get());
    meshListInit(scene->meshes, scene.get());
    transformListInit(scene->transforms, scene.get());
    scene->shadowMatrix = Mat4{};
    scene->caps.glVersion = 1.0f;
    scene->frames = 0;
    scene->nowMs = 0;
    scene->es11 = 0;
    const RunEnvironment& env = *scene->config->environment;
    // sceneSetView turns the picture when this is 1. A 320 x 480 screen gives 1; a square one, 480
    // x 480, gives 0.
    scene->portrait = env.screenHeight > env.screenWidth ? 1 : 0;
    for (auto& row : scene->bucketRows) {
        row.clear();
    }
    return scene;
}

void sceneContextFree(std::unique_ptr<SceneContext> scene) {
    if (!scene) {
        return;
    }
    if ((scene->options & SCENE_PARTICLES) != 0) {
        particlesFree(scene->particles);
    }
    sceneTestConfigFree(std::move(scene->config));
    // The count lives in the scene itself, not in the configuration released just above, so it can
    // still be read.
    sceneLog(".info: frames:%d.\n", scene->frames);
    transformListFree(scene->transforms);
    meshListFree(scene->meshes);
    if ((scene->content & CONTENT_LIGHT_BIT) != 0) {
        lightListFree(scene->lights);
    }
    textureContainerClear(scene->textures);
    for (auto& row : scene->bucketRows) {
        row = {};
    }
    scene.reset();
}

}  // namespace brisquel
