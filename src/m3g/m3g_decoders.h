// Decoders of the M3G classes the engine keeps. Each reads its object's fields in file order
// through the entry's bounded cursor, runs its base class's decoder first, follows references
// only to earlier objects and fills the scene records. Depends on scene/ and texture/.
#pragma once

#include <cstdint>
#include <vector>

#include "m3g/object_table.h"
#include "scene/light.h"
#include "scene/mesh.h"
#include "scene/scene_context.h"
#include "scene/texture_container.h"
#include "scene/transform.h"

namespace brisquel {

enum M3gObjectType : uint8_t {
    M3G_HEADER = 0,
    M3G_ANIMATION_CONTROLLER = 1,
    M3G_ANIMATION_TRACK = 2,
    M3G_APPEARANCE = 3,
    M3G_CAMERA = 5,
    M3G_GROUP = 9,
    M3G_IMAGE2D = 10,
    M3G_TRIANGLE_STRIP_ARRAY = 11,
    M3G_LIGHT = 12,
    M3G_MESH = 14,
    M3G_SKINNED_MESH = 16,
    M3G_TEXTURE2D = 17,
    M3G_KEYFRAME_SEQUENCE = 19,
    M3G_VERTEX_ARRAY = 20,
    M3G_VERTEX_BUFFER = 21,
    M3G_WORLD = 22,
    M3G_EXTERNAL_REFERENCE = 255,
};

// Animation property ids of AnimationTrack.
enum M3gProperty : uint32_t {
    M3G_PROPERTY_ORIENTATION = 268,
    M3G_PROPERTY_SCALE = 270,
    M3G_PROPERTY_TRANSLATION = 275,
    M3G_PROPERTY_VISIBILITY = 276,
};

enum VertexRole : int32_t { ROLE_POSITION, ROLE_NORMAL, ROLE_COLOR, ROLE_TEXCOORD };

// A texture coordinate or position array's bias (three values) and scale.
struct VertexScaleBias {
    float bias[3] = {0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
};

// followTracks false reads the track references without decoding them: animation objects'
// own tracks are never followed, which bounds the work a crafted file can cause.
void readObject3D(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node,
                  bool followTracks = true);
void readTransformable(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node);
void readNode(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node);
void readGroup(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node);
void readWorld(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node,
               int32_t& activeCamera);
void readCamera(M3gObjectEntry& entry, M3gObjectTable& table, CameraParams& camera,
                Transform& node);
void readLight(M3gObjectEntry& entry, M3gObjectTable& table, SceneLight& light, Transform& node);

void readAnimationTrack(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node);
// Returns the controller's reference world time.
int32_t readAnimationController(M3gObjectEntry& entry, M3gObjectTable& table);
void readKeyframeSequence(M3gObjectEntry& entry, M3gObjectTable& table, std::vector<Keyframe>& keys,
                          int32_t timeOffset, uint32_t property);

void readMesh(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh, Transform& node);
void readSkinnedMesh(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh, Transform& node);
void readVertexBuffer(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh);
// Fills out with the decoded vertices (positions and normals 3 per vertex, texture
// coordinates at least 2, colours 4 bytes) and returns the vertex count.
int32_t readVertexArray(M3gObjectEntry& entry, M3gObjectTable& table, std::vector<Fixed>* out,
                        std::vector<uint8_t>* colorsOut, const VertexScaleBias& scaleBias,
                        VertexRole role);
void readTriangleStripArray(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh);
void readAppearance(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh);
void readTexture2D(M3gObjectEntry& entry, M3gObjectTable& table, Texture& texture);
void readExternalReference(M3gObjectEntry& entry, M3gObjectTable& table, Texture& texture);

}  // namespace brisquel
