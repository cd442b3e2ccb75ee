// Skinned meshes: bind matrices, weight normalisation, the bounding sphere, software skinning
// with cached influences, and matrix-palette batches with their drawing. Depends on the scene
// records, the hierarchy (bone world matrices) and math/.
#pragma once

#include "scene/mesh.h"
#include "scene/scene_context.h"

namespace brisquel {

// Whole set-up of one MESH_SKINNED mesh, after its texture and node are linked.
void skinSetup(Mesh& mesh, SceneContext& scene);

void skinBindMatrices(Mesh& mesh);
void skinNormalizeWeights(Mesh& mesh);
void skinBoundingSphere(Mesh& mesh);
void skinBuildPaletteBatches(Mesh& mesh, SceneContext& scene);
void skinFreeBindings(Mesh& mesh);

// Moves the vertices (and normals) by the bones; only dirty bones are recomputed.
void skinUpdateSoftware(Mesh& mesh);

// Draws with the OES matrix palette; the caller has bound the texture and loaded the view.
void meshDrawPalette(const Mesh& mesh, const GlCapabilities& caps);
// The same with the vertex array only, for the black shadow pass.
void meshDrawPaletteShadow(const Mesh& mesh, const GlCapabilities& caps);

}  // namespace brisquel
