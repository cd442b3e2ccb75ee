// One frame of a scene: camera, clip planes, the positional light and the shadow matrix, the
// bucket rows in their fixed order with their GL state, the shadow pass and the particles.
// Depends on scene/ (culling, buckets, mesh drawing, skinning, particles) and GLES.
#pragma once

#include "scene/scene_context.h"

namespace brisquel {

// Draws the frame and counts it; the runner swaps afterwards.
void sceneRender(SceneContext& scene);

// The bucket rows of one frame (software skinning first when there is no matrix palette).
void sceneDrawMeshes(MeshList& meshes);

// The skinned meshes flattened onto y = 0 by the shadow matrix; no texture bound here.
void sceneDrawShadows(MeshList& meshes);

}  // namespace brisquel
