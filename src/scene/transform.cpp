// Nodes and the transform list: creation with defaults, load-order append, last-match lookup.
#include "scene/transform.h"

#include <utility>

namespace brisquel {

std::unique_ptr<Transform> transformNew() {
    auto node = std::make_unique<Transform>();
    mat4Identity(node->local);
    mat4Identity(node->world);
    return node;
}

void transformFree(std::unique_ptr<Transform> node) {
    node.reset();
}

void transformSetKeys(Transform& node, KeyTrack track, std::vector<Keyframe> keys) {
    // Counted before the move below, which leaves keys empty.
    node.keyCount[track] = static_cast<int32_t>(keys.size());
    node.keyCursor[track] = -1;
    node.keys[track] = std::move(keys);
}

void transformSetChildIds(Transform& node, std::vector<int32_t> childIds) {
    node.childCount = static_cast<int32_t>(childIds.size());
    node.childIds = std::move(childIds);
    // Sized from the member because the parameter has been moved from.
    node.children.assign(node.childIds.size(), nullptr);
}

void transformListInit(TransformList& list, SceneContext* scene) {
    list.scene = scene;
    list.nodes.clear();
    list.rootCount = 0;
    list.roots.clear();
}

Transform* transformListAdd(TransformList& list, std::unique_ptr<Transform> node) {
    list.nodes.push_back(std::move(node));
    // The node sits behind a unique_ptr, so this pointer stays valid when the vector grows.
    return list.nodes.back().get();
}

Transform* transformListFind(const TransformList& list, int32_t id) {
    Transform* found = nullptr;
    // There is no early exit, so a later duplicate replaces an earlier match: with ids 3, 5, 3, a
    // search for 3 gives the third node.
    for (const auto& node : list.nodes) {
        if (node->id == id) {
            found = node.get();
        }
    }
    return found;
}

void transformListFree(TransformList& list) {
    // The roots are borrowed pointers, so they go before the nodes they point to.
    list.roots.clear();
    list.rootCount = 0;
    list.nodes.clear();
}

}  // namespace brisquel
