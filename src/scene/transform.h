// Nodes of the transform hierarchy with their key-frame tracks, and the list that owns them in
// load order. The hierarchy operations (link, bake, animate) are in scene/hierarchy.h.
// Depends on math/ (Fixed, Vec3, Mat4).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "math/fixed.h"
#include "math/mat4.h"
#include "math/vec3.h"

namespace brisquel {

struct Mesh;
struct SceneContext;

// Track order of Transform::keys, keyCount and keyCursor.
enum KeyTrack : int32_t {
    TRACK_TRANSLATION = 0,
    TRACK_SCALE = 1,
    TRACK_ORIENTATION = 2,
    TRACK_VISIBILITY = 3,
    TRACK_COUNT = 4,
};

// One key: translation and scale use value[0..2] (scene units), orientation all four as a Quat
// (x, y, z, w), visibility value[0] (visible above 32536).
struct Keyframe {
    int32_t timeMs = 0;
    std::array<Fixed, 4> value{};
};

struct Transform {
    int32_t id = 0;  // 1-based object index of the file object
    Vec3 translation{};
    Vec3 scale{FIXED_ONE, FIXED_ONE, FIXED_ONE};
    Fixed angle = 0;  // degrees
    Vec3 axis{0, 0, FIXED_ONE};
    Mat4 local{};                       // translation x rotation(angle, axis) x scale
    Mat4 world{};                       // parent's world x local
    std::unique_ptr<Mat4> skinMatrix;   // bones only: world x inverseBind
    std::unique_ptr<Mat4> inverseBind;  // bones only
    uint8_t visible = 1;
    uint8_t dirty = 0;
    uint8_t animated = 0;  // has keys or is a skeleton root
    int32_t animStartMs = 0;
    int32_t animEndMs = 0;
    // keyCount[t] is always keys[t].size(); kept as a field because the animation reads it.
    std::array<int32_t, TRACK_COUNT> keyCount{};
    std::array<int32_t, TRACK_COUNT> keyCursor{-1, -1, -1, -1};
    // childCount is always childIds.size() == children.size() once linked.
    int32_t childCount = 0;
    std::array<std::vector<Keyframe>, TRACK_COUNT> keys;
    std::vector<Transform*> children;  // resolved by transformListLink; unresolved slots null
    Transform* parent = nullptr;
    std::vector<int32_t> childIds;  // object indices as the file lists them
    Mesh* mesh = nullptr;           // not owned
};

// All nodes in load order. The list owns them; roots is filled by transformListLink.
struct TransformList {
    SceneContext* scene = nullptr;
    std::vector<std::unique_ptr<Transform>> nodes;
    int32_t rootCount = 0;
    std::vector<Transform*> roots;
};

// A node with the defaults: scale 1.0, axis (0, 0, 1.0), visible, cursors -1, identity
// local and world.
std::unique_ptr<Transform> transformNew();
// Releases the node and everything it owns; null is accepted.
void transformFree(std::unique_ptr<Transform> node);

// Sets the tracks of a node from the loader's keys: keyCount follows, cursors start at -1.
void transformSetKeys(Transform& node, KeyTrack track, std::vector<Keyframe> keys);
// Replaces the child ids (childCount follows; children is cleared until linked).
void transformSetChildIds(Transform& node, std::vector<int32_t> childIds);

void transformListInit(TransformList& list, SceneContext* scene);
// Appends at the tail and returns the node, which now belongs to the list.
Transform* transformListAdd(TransformList& list, std::unique_ptr<Transform> node);
// Walks the whole list; the last node with the id wins; null when none.
Transform* transformListFind(const TransformList& list, int32_t id);
// Frees every node and the roots.
void transformListFree(TransformList& list);

}  // namespace brisquel
