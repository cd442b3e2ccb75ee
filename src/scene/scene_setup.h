// The steps that turn a loaded scene into a drawable one: hierarchy, meshes and buckets, the
// fixed GL state, the lights and the projection; and the loading progress line. Loading the file
// itself is m3g/scene_load.h, which calls these in order.
#pragma once

#include <cstdint>

#include "core/graphics_context.h"
#include "scene/scene_context.h"

namespace brisquel {

// Link, skinning set-up, baking, buffer objects (when the implementation has them), buckets.
void sceneBuild(SceneContext& scene);

// Fixed GL state, lights and the projection; what every later frame relies on.
void sceneSetupGl(SceneContext& scene);

// Every light in list order into GL_LIGHT0 + its index (ambient lights take an index too).
void lightListApply(LightList& list);
void lightApply(SceneLight& light, int32_t index, LightList& list);

// Once: the camera's projection with the viewport's aspect ratio, its near and far distances
// scaled by the camera node's average scale.
void sceneSetProjection(SceneContext& scene);

// The camera's viewing matrix into view (turned by 90 degrees when portrait) and the
// modelview matrix.
void sceneSetView(SceneContext& scene);

// The loading progress line from red to green, ending at the fraction's point; swaps buffers.
void sceneDrawProgress(SceneContext& scene, float fraction);

}  // namespace brisquel
