// Lights and the light list; a light's node is appended to the scene's transform list.
#include "scene/light.h"

#include <utility>

#include "scene/scene_context.h"
#include "scene/transform.h"

namespace brisquel {

std::unique_ptr<SceneLight> sceneLightNew() {
    return std::make_unique<SceneLight>();
}

// The scene must be set before lightListAdd, which reaches the transform list through it.
void lightListInit(LightList& list, SceneContext* scene) {
    list.scene = scene;
    list.count = 0;
    list.positionalLight = nullptr;
    list.lights.clear();
}

SceneLight* lightListAdd(LightList& list, std::unique_ptr<SceneLight> light,
                         std::unique_ptr<Transform> node) {
    list.count += 1;
    // The raw pointer is taken before the move below, which leaves node null.
    light->node = node.get();
    transformListAdd(list.scene->transforms, std::move(node));
    list.lights.push_back(std::move(light));
    // The light is a separate heap object, so this pointer stays valid when the vector grows.
    return list.lights.back().get();
}

SceneLight* lightListFind(const LightList& list, int32_t id) {
    SceneLight* found = nullptr;
    for (const auto& light : list.lights) {
        if (light->id == id) {
            found = light.get();
        }
    }
    return found;
}

void lightListFree(LightList& list) {
    // positionalLight points at a light this list owns, so it is dropped before the lights are
    // destroyed.
    list.positionalLight = nullptr;
    list.lights.clear();
}

}  // namespace brisquel
