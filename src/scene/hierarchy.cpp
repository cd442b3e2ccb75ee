// The hierarchy walks run on an explicit stack in the same pre-order as a recursion would, so a
// deep chain of nodes in a file cannot exhaust the call stack.
#include "scene/hierarchy.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/quat.h"
#include "math/vec3.h"
#include "platform/log.h"

namespace brisquel {
namespace {

// Calls visit(node) for node and everything below it, a node before its children, children in
// slot order. visit returns whether to descend.
template <typename Visit>
void walkPreOrder(Transform& start, Visit visit) {
    // The stack holds nodes still to be visited, and start itself is never checked for a parent,
    // so a walk may begin at any node in the tree.
    std::vector<Transform*> stack{&start};
    while (!stack.empty()) {
        Transform* node = stack.back();
        stack.pop_back();
        if (!visit(*node)) {
            continue;
        }
        // Slots are pushed last to first because the stack hands back the newest entry first. With
        // children A and B, B is pushed and then A, so A and everything below it are finished
        // before B is popped.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            if (*child != nullptr) {
                stack.push_back(*child);
            }
        }
    }
}

// Clears every child slot that points back at a node on the current path, so that no walk
// can loop. Nodes are entered in list order.
void breakCycles(TransformList& list) {
    // ON_PATH marks the ancestors of the node being examined and DONE marks nodes whose slots have
    // all been checked. UNSEEN has to stay the zero value, because marks[] creates a missing entry
    // as zero.
    enum Mark : uint8_t { UNSEEN, ON_PATH, DONE };
    std::unordered_map<const Transform*, Mark> marks;
    // One level of the depth-first search: slot is the next child slot to examine, so the search
    // can resume at this node after a child's frame is popped.
    struct Frame {
        Transform* node;
        size_t slot;
    };
    for (const auto& start : list.nodes) {
        if (marks[start.get()] != UNSEEN) {
            continue;
        }
        std::vector<Frame> path{{start.get(), 0}};
        marks[start.get()] = ON_PATH;
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.slot == frame.node->children.size()) {
                marks[frame.node] = DONE;
                path.pop_back();
                continue;
            }
            Transform*& child = frame.node->children[frame.slot];
            // The slot advances before the child is examined because the push_back below may
            // reallocate path and leave frame dangling. Nothing may use frame after that push.
            ++frame.slot;
            if (child == nullptr) {
                continue;
            }
            Mark& mark = marks[child];
            // Only an ancestor closes a loop. In A -> B -> A the slot in B is cleared and A keeps
            // B. A child marked DONE is merely reached a second time, so its slot is left for
            // transformListLink to settle.
            if (mark == ON_PATH) {
                sceneLog(".warning: %d transform has cyclic child no. %d.\n", frame.node->id,
                         child->id);
                child = nullptr;
            } else if (mark == UNSEEN) {
                mark = ON_PATH;
                path.push_back({child, 0});
            }
        }
    }
}

// Builds local from scratch out of the stored translation, axis and angle, and scale. Starting at
// identity keeps successive frames from piling up, and a part without a track contributes the
// value the node already holds.
void rebuildLocal(Transform& node) {
    mat4Identity(node.local);
    mat4Translate(node.local, node.translation.x, node.translation.y, node.translation.z);
    mat4Rotate(node.local, node.angle, node.axis.x, node.axis.y, node.axis.z);
    mat4Scale(node.local, node.scale.x, node.scale.y, node.scale.z);
}

// Moves the track's cursor forward to the last key at or before the clock; -1 when none.
int32_t advanceCursor(Transform& node, int track, int64_t clock) {
    const std::vector<Keyframe>& keys = node.keys[track];
    // The cursor lives in the node and is kept between frames, so a call looks only at keys
    // reached since the last one. It never moves back, so clocks must not decrease while a cursor
    // is in use. From -1 with keys at 0, 100 and 200, clock 150 stops it at 1.
    int32_t& cursor = node.keyCursor[track];
    while (cursor + 1 < static_cast<int32_t>(keys.size()) &&
           keys[static_cast<size_t>(cursor + 1)].timeMs <= clock) {
        ++cursor;
    }
    return cursor;
}

// Linear blend of three values between two keys; the caller guarantees k0.time <= clock <
// k1.time, so both weights are fractions below 1.0.
void blendKeys(const Keyframe& k0, const Keyframe& k1, int64_t clock, Vec3& out) {
    // The span cannot be zero: the cursor has passed every key at or before the clock, duplicates
    // included, so k1 is later than k0. The 64-bit type leaves room for the shift by 16.
    const int64_t span = static_cast<int64_t>(k1.timeMs) - k0.timeMs;
    // The weights are 16.16 fractions. At 100 ms into a span of 400 ms, w1 is 16384 (0.25) and w0
    // is 49152 (0.75). Each division truncates, so the sum can fall one unit short of 65536.
    const auto w1 = static_cast<Fixed>(((clock - k0.timeMs) << 16) / span);
    const auto w0 = static_cast<Fixed>(((k1.timeMs - clock) << 16) / span);
    out.x = fixedMul(k1.value[0], w1) + fixedMul(k0.value[0], w0);
    out.y = fixedMul(k1.value[1], w1) + fixedMul(k0.value[1], w0);
    out.z = fixedMul(k1.value[2], w1) + fixedMul(k0.value[2], w0);
}

}  // namespace

// Works in stages that depend on each other: resolve ids, cut cycles, give each child one parent,
// collect roots, compute world matrices. Parent pointers are set here but not cleared, so a node
// counts as a root only if it arrives with a null parent and nothing claims it.
void transformListLink(TransformList& list) {
    // One map replaces a walk per child; assigning in list order keeps "last match wins".
    std::unordered_map<int32_t, Transform*> byId;
    for (const auto& node : list.nodes) {
        byId[node->id] = node.get();
    }
    for (const auto& node : list.nodes) {
        // The slots stay parallel to childIds, with null where an id is unknown. They are sized
        // once here, and later stages only overwrite them, which keeps the slot addresses stored
        // in linkedFrom valid.
        node->children.assign(node->childIds.size(), nullptr);
        for (size_t i = 0; i < node->childIds.size(); ++i) {
            auto found = byId.find(node->childIds[i]);
            if (found == byId.end()) {
                sceneLog(".warning: %d transform has unlinked child no. %d.\n", node->id,
                         node->childIds[i]);
                continue;
            }
            node->children[i] = found->second;
        }
    }
    // Cycles have to go before parents are assigned. In a pure loop A -> B -> A both nodes would
    // otherwise get a parent, neither would become a root, and no walk from the roots would reach
    // them.
    breakCycles(list);
    // A node hangs under one parent: the last one in list order that names it. A file that
    // lists it again (under another group, or twice under the same one) would make every
    // walk visit it once per path, which doubles the work with each level of a crafted chain,
    // so the earlier slot is emptied.
    std::unordered_map<Transform*, Transform**> linkedFrom;
    for (const auto& node : list.nodes) {
        for (Transform*& child : node->children) {
            if (child == nullptr) {
                continue;
            }
            // try_emplace records the slot's address only for the first link to a child and
            // otherwise returns the earlier entry. If nodes 1 and 2 both list 7, the slot in node
            // 1 is emptied and node 2 becomes the parent.
            auto [slot, first] = linkedFrom.try_emplace(child, &child);
            if (!first) {
                // The earlier parent must be read before child->parent is overwritten below. It is
                // set by then, since the first link to this child went through the same loop.
                Transform* earlier = child->parent;
                sceneLog(".warning: %d transform has shared child no. %d.\n", earlier->id,
                         child->id);
                *slot->second = nullptr;
                slot->second = &child;
            }
            child->parent = node.get();
        }
    }
    list.roots.clear();
    for (const auto& node : list.nodes) {
        if (node->parent == nullptr) {
            list.roots.push_back(node.get());
        }
    }
    list.rootCount = static_cast<int32_t>(list.roots.size());
    for (Transform* root : list.roots) {
        transformInitWorld(*root);
    }
}

// Each world matrix is the parent's world matrix multiplied by the node's local one. Pre-order
// makes the parent's result ready in time, but the parent of start lies outside the walk, so its
// world matrix must already be current.
void transformInitWorld(Transform& start) {
    walkPreOrder(start, [](Transform& node) {
        if (node.parent != nullptr) {
            mat4Copy(node.world, node.parent->world);
        } else {
            mat4Identity(node.world);
        }
        mat4MultiplyInPlace(node.world, node.local);
        return true;
    });
}

// Needs the roots collected by transformListLink. Roots have nothing above them, hence the
// identity.
void transformListBakeStatic(TransformList& list) {
    Mat4 identity;
    mat4Identity(identity);
    for (Transform* root : list.roots) {
        transformBakeStatic(*root, identity);
    }
}

void transformBakeStatic(Transform& start, const Mat4& parent) {
    // Each entry carries the product of the local matrices above its node, by value, because
    // siblings waiting on the stack need the same matrix after other branches have gone on
    // multiplying.
    std::vector<std::pair<Transform*, Mat4>> stack{{&start, parent}};
    while (!stack.empty()) {
        // This copies the pair, as pop_back destroys the entry it came from.
        auto [node, above] = stack.back();
        stack.pop_back();
        // An animated node moves everything below it, so the whole branch is left unbaked.
        if (node->animated) {
            continue;
        }
        Mat4 m;
        if (node->mesh != nullptr) {
            Mesh& mesh = *node->mesh;
            // Skinned meshes are left alone, and so are static ones, which keeps a repeated bake
            // from transforming vertices twice. A node with a mesh ends its branch whatever the
            // kind, so nothing below it is pushed.
            if (mesh.kind != MESH_MOVING) {
                continue;
            }
            // The kind and the vertices must change together: drawing multiplies by the node's
            // world matrix only for MESH_MOVING, so a baked mesh left as moving would be
            // transformed twice.
            mesh.kind = MESH_STATIC;
            mat4Multiply(above, mesh.node->local, m);
            meshTransformVertices(mesh, m);
            // The box is taken after the vertices have moved, so it is in world space too.
            bboxFromPoints(mesh.positions.data(), static_cast<int32_t>(mesh.positions.size() / 3),
                           mesh.box);
            continue;
        }
        mat4Multiply(above, node->local, m);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            if (*child != nullptr) {
                stack.emplace_back(*child, m);
            }
        }
    }
}

// Rewrites both arrays in place, so calling it twice applies the matrix twice. Absent normals
// simply give no iterations, and an incomplete triple at the end of an array is left untouched.
void meshTransformVertices(Mesh& mesh, const Mat4& m) {
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        Vec3 v{mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]};
        mat4TransformPoint(m, v);
        mesh.positions[i] = v.x;
        mesh.positions[i + 1] = v.y;
        mesh.positions[i + 2] = v.z;
    }
    for (size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
        Vec3 n{mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]};
        mat4TransformVector(m, n);
        // A matrix with scale changes the length of a normal, so unit length is restored here.
        vec3Normalize(n);
        mesh.normals[i] = n.x;
        mesh.normals[i + 1] = n.y;
        mesh.normals[i + 2] = n.z;
    }
}

void bboxFromPoints(const Fixed* points, int32_t pointCount, BoundingBox& box) {
    box = BoundingBox{};
    if (points == nullptr || pointCount <= 0) {
        return;
    }
    // The box starts from the first point, because starting from zero would force the origin into
    // it. Points (2, 9, 4) and (5, 1, 4) give min (2, 1, 4) and max (5, 9, 4).
    box.min = box.max = Vec3{points[0], points[1], points[2]};
    for (int32_t i = 1; i < pointCount; ++i) {
        const Fixed* p = points + 3 * static_cast<size_t>(i);
        box.min.x = std::min(box.min.x, p[0]);
        box.min.y = std::min(box.min.y, p[1]);
        box.min.z = std::min(box.min.z, p[2]);
        box.max.x = std::max(box.max.x, p[0]);
        box.max.y = std::max(box.max.y, p[1]);
        box.max.z = std::max(box.max.z, p[2]);
    }
}

// Runs in two passes: the second reads the local matrices and dirty flags the first has just
// written. Nodes that are not reachable from a root are not updated.
void transformListUpdate(TransformList& list, uint32_t clockMs) {
    for (Transform* root : list.roots) {
        transformAnimate(*root, clockMs);
    }
    for (Transform* root : list.roots) {
        transformUpdateWorld(*root);
    }
}

void transformAnimate(Transform& start, uint32_t clockMs) {
    const int64_t clock = clockMs;
    walkPreOrder(start, [clock](Transform& node) {
        // The flag is set afresh each frame and starts from the parent's, which pre-order has
        // already settled. A child without tracks thus still gets a new world matrix when its
        // parent moves.
        node.dirty = (node.parent != nullptr && node.parent->dirty) ? 1 : 0;
        // Outside its time range the node keeps its last pose, but the walk still descends,
        // because children have ranges of their own.
        if (!node.animated || clock < node.animStartMs || clock > node.animEndMs) {
            return true;
        }
        bool rebuild = false;
        for (int track : {TRACK_TRANSLATION, TRACK_ORIENTATION, TRACK_SCALE, TRACK_VISIBILITY}) {
            const std::vector<Keyframe>& keys = node.keys[track];
            if (keys.empty()) {
                continue;
            }
            const int32_t cursor = advanceCursor(node, track, clock);
            // The clock is before the track's first key, so the current value stands.
            if (cursor < 0) {
                continue;
            }
            const Keyframe& k0 = keys[static_cast<size_t>(cursor)];
            const Keyframe* k1 = static_cast<size_t>(cursor) + 1 < keys.size()
                                     ? &keys[static_cast<size_t>(cursor) + 1]
                                     : nullptr;
            // Visibility steps from key to key without blending: 32537 shows the node and 32536
            // hides it. It affects no matrix, so neither dirty nor rebuild is set.
            if (track == TRACK_VISIBILITY) {
                node.visible = k0.value[0] > 32536 ? 1 : 0;
                continue;
            }
            node.dirty = 1;
            rebuild = true;
            if (track == TRACK_ORIENTATION) {
                Quat q{k0.value[0], k0.value[1], k0.value[2], k0.value[3]};
                if (k1 != nullptr) {
                    const int64_t span = static_cast<int64_t>(k1->timeMs) - k0.timeMs;
                    // Fraction of the way to the next key in 16.16: clock 250 between keys at 200
                    // and 300 gives 32768, or 0.5.
                    const auto s = static_cast<Fixed>(((clock - k0.timeMs) << 16) / span);
                    const Quat q1{k1->value[0], k1->value[1], k1->value[2], k1->value[3]};
                    quatSlerp(q, q1, s, q);
                }
                // Converts q in place. From here on w holds the angle and x, y, z the axis, in the
                // form rebuildLocal takes.
                quatToAxisAngle(q);
                node.angle = q.w;
                node.axis = Vec3{q.x, q.y, q.z};
                continue;
            }
            Vec3& target = track == TRACK_TRANSLATION ? node.translation : node.scale;
            if (k1 != nullptr) {
                blendKeys(k0, *k1, clock, target);
            } else {
                // Past the last key there is nothing to blend with, so that key's value is held.
                target = Vec3{k0.value[0], k0.value[1], k0.value[2]};
            }
        }
        // Waits until every track is evaluated, since local combines translation, orientation and
        // scale.
        if (rebuild) {
            rebuildLocal(node);
        }
        return true;
    });
}

// Relies on the flags from transformAnimate. Nodes that are not dirty keep their world matrix from
// an earlier frame, and a dirty node can use its parent's because the parent was visited first.
void transformUpdateWorld(Transform& start) {
    walkPreOrder(start, [](Transform& node) {
        if (node.dirty) {
            if (node.parent != nullptr) {
                mat4Multiply(node.parent->world, node.local, node.world);
            } else {
                node.world = node.local;
            }
            // The skin matrix depends on world, so it is refreshed in the same step and only when
            // world has changed.
            if (node.skinMatrix && node.inverseBind) {
                mat4Multiply(node.world, *node.inverseBind, *node.skinMatrix);
            }
        }
        return true;
    });
}

}  // namespace brisquel
