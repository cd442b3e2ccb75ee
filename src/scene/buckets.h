// Set-up of the meshes for drawing: links each mesh to its texture and node, moves static
// geometry into buffer objects, and sorts the meshes into the bucket rows (one bucket per
// texture and row; a row per mesh kind and texture format). Depends on scene/, texture/,
// the hierarchy (bboxFromPoints) and skinning (skinSetup of skinned meshes).
#pragma once

#include <array>
#include <cstdint>

#include "scene/mesh.h"
#include "scene/scene_context.h"
#include "scene/texture_container.h"

namespace brisquel {

// Rows of SceneContext::bucketRows.
enum BucketRow : int {
    ROW_MOVING_RGB = 0,
    ROW_STATIC_RGB = 1,
    ROW_SKINNED_RGB = 2,
    ROW_MOVING_RGBA = 3,
    ROW_STATIC_RGBA = 4,
    ROW_SKINNED_RGBA = 5,  // built, never drawn
    ROW_UNLIT = 6,         // the mesh SCENE_UNLIT_MESH_ID, drawn without culling or lighting
    ROW_FIRST = 7,         // the mesh SCENE_FIRST_MESH_ID, drawn before everything else
};

// The row each of the container's six bucketCount entries counts (static, moving, skinned RGB,
// then the same with RGBA).
inline constexpr std::array<int, TEXTURE_BUCKET_ROWS> BUCKET_COUNTED_ROWS = {
    ROW_STATIC_RGB,  ROW_MOVING_RGB,  ROW_SKINNED_RGB,
    ROW_STATIC_RGBA, ROW_MOVING_RGBA, ROW_SKINNED_RGBA};

// The meshes of rows 6 and 7 in the scene files (the sky and the ground of the lit scene).
inline constexpr int32_t SCENE_UNLIT_MESH_ID = 557;
inline constexpr int32_t SCENE_FIRST_MESH_ID = 462;

// Texture, node and box of every mesh in list order; skinned meshes get their skinning set-up.
void meshListLink(MeshList& list);

// Only when the implementation has buffer objects: box and buffers of every mesh that is not
// skinned (skinned vertices change every frame).
void meshListPrepareBuffers(MeshList& list);

// Byte offsets of the blocks of a mesh's vertex buffer: positions, then texture coordinates,
// normals and colours when the mesh has them; -1 for a block it has not.
struct VertexBufferLayout {
    int32_t texCoords = -1;
    int32_t normals = -1;
    int32_t colors = -1;
    int32_t size = 0;  // bytes of the whole buffer
};
VertexBufferLayout meshVertexBufferLayout(const Mesh& mesh);

// Creates and fills the vertex and index buffer objects; the client arrays stay.
void meshUploadBuffers(Mesh& mesh);

// Rows 0 to 7 of the container's scene, with the six row counts stored in the container.
void sceneBuildBuckets(TextureContainer& textures);

}  // namespace brisquel
