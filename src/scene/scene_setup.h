// Turns a freshly created scene into a drawable one: probes the implementation, loads the M3G
// file (drawing the progress line), prepares hierarchy, meshes and buckets, and sets the fixed
// GL state, the lights and the projection. Depends on scene/, m3g/ (readScene), particles.
#pragma once

#include <cstdint>

#include "core/graphics_context.h"
#include "scene/scene_context.h"

namespace brisquel {

// 0 ready; 3 the test asks for ES 1.1 and the implementation is older (nothing loaded);
// otherwise readScene's failure (1 no file, 2 not an M3G file).
int32_t sceneContextInit(SceneContext& scene, GraphicsContext* graphics);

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
