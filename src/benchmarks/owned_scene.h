// A scene owned by the test that loads it: sceneContextFree releases it, its GL objects
// included, when the test goes (a test is destroyed while its GL context is still current).
#pragma once

#include <memory>

#include "scene/scene_context.h"

namespace brisquel {

struct SceneContextFree {
    void operator()(SceneContext* scene) const {
        sceneContextFree(std::unique_ptr<SceneContext>(scene));
    }
};

using OwnedScene = std::unique_ptr<SceneContext, SceneContextFree>;

inline OwnedScene ownScene(std::unique_ptr<SceneContext> scene) {
    return OwnedScene(scene.release());
}

}  // namespace brisquel
