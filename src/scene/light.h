// Lights of a scene and the list that owns them in load order; their nodes belong to the
// scene's transform list. Depends on math/fixed.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "math/fixed.h"

namespace brisquel {

struct SceneContext;
struct Transform;

enum LightMode : int32_t {
    LIGHT_AMBIENT = 128,
    LIGHT_DIRECTIONAL = 129,
    LIGHT_OMNI = 130,
    LIGHT_SPOT = 131,
};

struct SceneLight {
    int32_t id = 0;
    int32_t mode = 0;
    Fixed intensity = 0;
    std::array<Fixed, 4> color{};  // red, green, blue = file byte x 257; the fourth stays 0
    Fixed attenuationConstant = 0;
    Fixed attenuationLinear = 0;
    Fixed attenuationQuadratic = 0;
    Fixed spotCutoff = 0;  // degrees
    Fixed spotExponent = 0;
    Transform* node = nullptr;  // owned by the transform list
};

struct LightList {
    SceneContext* scene = nullptr;
    int32_t count = 0;
    SceneLight* positionalLight = nullptr;  // last omni or spot light applied; null until then
    std::vector<std::unique_ptr<SceneLight>> lights;
};

std::unique_ptr<SceneLight> sceneLightNew();

void lightListInit(LightList& list, SceneContext* scene);
// count + 1, appends the node to the scene's transform list, sets the light's node and
// appends the light; returns the light, which now belongs to the list.
SceneLight* lightListAdd(LightList& list, std::unique_ptr<SceneLight> light,
                         std::unique_ptr<Transform> node);
// Walks the whole list; the last light with the id wins; null when none.
SceneLight* lightListFind(const LightList& list, int32_t id);
// Frees every light; the nodes stay with the transform list.
void lightListFree(LightList& list);

}  // namespace brisquel
