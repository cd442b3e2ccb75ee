// Turns a freshly created scene into a drawable one: probes the implementation, loads the M3G
// file (drawing the progress line), prepares hierarchy, meshes and buckets, and sets the fixed
// GL state, the lights and the projection. The one place where a scene meets its file.
#pragma once

#include <cstdint>

#include "core/graphics_context.h"
#include "scene/scene_context.h"

namespace brisquel {

// 0 ready; 3 the test asks for ES 1.1 and the implementation is older (nothing loaded);
// otherwise readScene's failure (1 no file, 2 not an M3G file).
int32_t sceneContextInit(SceneContext& scene, GraphicsContext* graphics);

}  // namespace brisquel
