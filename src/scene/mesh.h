// Meshes with their vertex arrays, index list, skinning data and palette batches, the boxes,
// spheres and planes used to cull them, and the list that owns the meshes in load order.
// Depends on math/ and GLES (buffer object names); nodes and textures are only pointed at.
#pragma once

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "math/fixed.h"
#include "math/mat4.h"
#include "math/vec3.h"

namespace brisquel {

struct SceneContext;
struct Texture;
struct Transform;
struct TransformList;

enum MeshKind : uint8_t {
    MESH_STATIC = 0,   // vertices already in world space (baked)
    MESH_MOVING = 1,   // drawn with its node's world matrix
    MESH_SKINNED = 2,  // vertices from weighted bones
};

struct BoundingBox {
    Vec3 min{};
    Vec3 max{};
};

// The centre is the translation of the matrix pointed at, so it follows the matrix.
struct BoundingSphere {
    const Mat4* centre = nullptr;
    Fixed radius = 0;
};

// Six planes (a, b, c, d), inside where a*x + b*y + c*z + d > 0: right, left, bottom, top,
// far, near; (a, b, c) of unit length.
struct Frustum {
    std::array<std::array<Fixed, 4>, 6> planes{};
};

// One vertex (or normal) under one bone: moved by the bone and multiplied by the weight.
struct BoneInfluence {
    int32_t vertex = 0;
    Fixed weight = 0;
    Fixed x = 0;
    Fixed y = 0;
    Fixed z = 0;
};

struct BoneBinding {
    Transform* bone = nullptr;
    std::vector<BoneInfluence> positions;
    std::vector<BoneInfluence> normals;
    int32_t count = 0;  // entries in each array
};

// Triangles drawn with one matrix palette.
struct PaletteBatch {
    std::vector<Transform*> bones;  // palette slot = index
    int32_t boneCount = 0;
    int32_t influences = 0;  // weights per vertex
    std::vector<uint16_t> indices;
    int32_t indexCount = 0;
    std::vector<uint8_t> matrixIndices;  // influences slots per vertex of the whole mesh
};

// Array sizes: positions, normals, restPositions, restNormals 3 x vertexCount; texCoords
// 2 x vertexCount; colors 4 x vertexCount; indices indexCount; boneRecords 4 x boneCount.
// An empty vector is the absent array.
struct Mesh {
    int32_t id = 0;
    BoundingBox box{};
    BoundingSphere sphere{};
    uint8_t kind = MESH_STATIC;
    int32_t vertexCount = 0;
    GLenum primitive = GL_TRIANGLES;
    std::vector<Fixed> restPositions;
    std::vector<Fixed> positions;
    std::vector<Fixed> restNormals;
    std::vector<Fixed> normals;
    std::vector<Fixed> texCoords;
    std::vector<Fixed> weights;
    std::vector<uint8_t> colors;
    int32_t indexCount = 0;
    int32_t influences = 0;
    std::vector<uint16_t> indices;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    int32_t textureId = 0;
    Texture* texture = nullptr;
    Transform* node = nullptr;
    int32_t boneCount = 0;
    // Four values per bone as the file gives them: bone node id, first vertex, vertex count,
    // weight (the bits of a float).
    std::vector<int32_t> boneRecords;
    std::vector<BoneBinding> bones;
    Transform* skeletonRoot = nullptr;
    std::vector<PaletteBatch> batches;
    int32_t batchCount = 0;
    int32_t skeletonId = 0;
};

struct MeshList {
    SceneContext* scene = nullptr;
    int32_t skinnedCount = 0;
    std::vector<std::unique_ptr<Mesh>> meshes;
};

// primitive GL_TRIANGLES, everything else zero (kind included, as the record is zero-filled).
std::unique_ptr<Mesh> meshNew();
// Deletes the mesh's buffer objects (the GL context must be current when there are any) and
// releases the record; null is accepted.
void meshFree(std::unique_ptr<Mesh> mesh);

void meshListInit(MeshList& list, SceneContext* scene);
// Stores kind and node in the mesh, appends the node to the scene's transform list and the
// mesh to this list; returns the mesh, which now belongs to the list.
Mesh* meshListAdd(MeshList& list, std::unique_ptr<Mesh> mesh, std::unique_ptr<Transform> node,
                  uint8_t kind);
// Walks the whole list; the last mesh with the id wins; null when none.
Mesh* meshListFind(const MeshList& list, int32_t id);
// meshFree on every mesh in load order.
void meshListFree(MeshList& list);

}  // namespace brisquel
