/*
 * Runs the start-up of a scene in a fixed order, stopping at the first non-zero result, so that
 * building, GL state and optional particles only follow a successful read.
 */
#include "m3g/scene_load.h"

#include "m3g/m3g_reader.h"
#include "scene/gl_caps.h"
#include "scene/particles.h"
#include "scene/scene_setup.h"

namespace brisquel {

int32_t sceneContextInit(SceneContext& scene, GraphicsContext* graphics) {
    scene.graphics = graphics;
    // Needs scene.config and its environment set beforehand.
    scene.width = scene.config->environment->screenWidth;
    scene.height = scene.config->environment->screenHeight;
    int32_t result = probeGlCaps(scene.caps, scene.es11);
    if (result != 0) {
        return result;
    }
    result = readScene(scene, [](SceneContext& s, float f) { sceneDrawProgress(s, f); });
    if (result != 0) {
        return result;
    }
    sceneBuild(scene);
    sceneSetupGl(scene);
    if ((scene.options & SCENE_PARTICLES) != 0) {
        particlesInit(scene, scene.particles, 255);
    }
    return 0;
}

}  // namespace brisquel
