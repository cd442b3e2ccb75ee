// Linking, baking and key-frame animation of the transform hierarchy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "scene/hierarchy.h"
#include "scene/scene_context.h"

namespace brisquel {
namespace {

// Checks how a list of transforms is linked into trees, how still meshes are baked into world
// coordinates, and how key frames move nodes. A test adds nodes with add or addMesh, gives some of
// them keys, and calls transformListLink before transformListUpdate or transformListBakeStatic,
// because those walks follow the links. The scene owns the nodes and a test holds only raw
// pointers to them. Logged warnings collect in messages, where the linking tests count them.
constexpr Fixed F1 = FIXED_ONE;

class Hierarchy : public ::testing::Test {
  protected:
    void SetUp() override {
        setSceneLogListener([this](const std::string& text) { messages.push_back(text); });
        auto config = sceneTestConfigNew(0, "/d/", "f.m3g", "/p/", 0, 480, 640, 0);
        scene = sceneContextNew(*config);
    }
    // The scene is freed first so that anything it logs still reaches messages. The listener holds
    // this, so it must be cleared before the fixture is destroyed.
    void TearDown() override {
        sceneContextFree(std::move(scene));
        setSceneLogListener({});
    }

    // Sets translation and local together so that both describe the same pose. The child ids may
    // name nodes that are added later, since they are resolved only by transformListLink.
    Transform* add(int32_t id, std::vector<int32_t> children = {}, Vec3 translation = {}) {
        auto node = transformNew();
        node->id = id;
        node->translation = translation;
        mat4Translate(node->local, translation.x, translation.y, translation.z);
        transformSetChildIds(*node, std::move(children));
        return transformListAdd(scene->transforms, std::move(node));
    }

    // Every three values in positions make one vertex. raw is taken before node is moved away, and
    // its mesh pointer is set last because meshListAdd returns the address. Starting as
    // MESH_MOVING lets a test see whether baking changed the kind.
    Mesh* addMesh(int32_t id, std::vector<Fixed> positions, Vec3 translation = {}) {
        auto node = transformNew();
        node->id = id;
        node->translation = translation;
        mat4Translate(node->local, translation.x, translation.y, translation.z);
        auto mesh = meshNew();
        mesh->id = id;
        mesh->vertexCount = static_cast<int32_t>(positions.size() / 3);
        mesh->positions = std::move(positions);
        Transform* raw = node.get();
        Mesh* added = meshListAdd(scene->meshes, std::move(mesh), std::move(node), MESH_MOVING);
        raw->mesh = added;
        return added;
    }

    // Needs at least one key, in time order, since the window runs from the first key's time to
    // the last one's. The times are read from node.keys because the argument has been moved from.
    // A call for a second track replaces the window instead of widening it.
    static void setKeys(Transform& node, KeyTrack track, std::vector<Keyframe> keys) {
        transformSetKeys(node, track, std::move(keys));
        node.animated = 1;
        node.animStartMs = node.keys[track].front().timeMs;
        node.animEndMs = node.keys[track].back().timeMs;
    }

    int countMessages(const std::string& start) const {
        int count = 0;
        for (const std::string& m : messages) {
            count += m.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<SceneContext> scene;
    std::vector<std::string> messages;
};

// Children follow the order of the ids, {4, 6}, not the order of adding, while the roots keep list
// order. World matrices are ready after linking alone: the leaf gets x = 1 from its group and y =
// 2 of its own.
TEST_F(Hierarchy, LinksChildrenFindsRootsAndComputesWorlds) {
    Transform* world = add(10, {4, 6});
    Transform* group = add(6, {5}, {F1, 0, 0});
    Transform* leaf = add(5, {}, {0, 2 * F1, 0});
    Transform* other = add(4);
    Transform* loose = add(3);
    transformListLink(scene->transforms);

    EXPECT_EQ(world->children, (std::vector<Transform*>{other, group}));
    EXPECT_EQ(group->parent, world);
    EXPECT_EQ(leaf->parent, group);
    EXPECT_EQ(scene->transforms.roots, (std::vector<Transform*>{world, loose}));
    EXPECT_EQ(scene->transforms.rootCount, 2);
    EXPECT_EQ(leaf->world[12], F1);
    EXPECT_EQ(leaf->world[13], 2 * F1);
    EXPECT_TRUE(messages.empty());
}

// Slots keep their positions: node 2 is found in slot 1 although id 9 fails on both sides of it.
TEST_F(Hierarchy, MissingChildWarnsOncePerSlotAndStaysNull) {
    Transform* root = add(1, {9, 2, 9});
    add(2);
    transformListLink(scene->transforms);
    EXPECT_EQ(root->children[0], nullptr);
    EXPECT_NE(root->children[1], nullptr);
    EXPECT_EQ(root->children[2], nullptr);
    EXPECT_EQ(countMessages(".warning: 1 transform has unlinked child no. 9."), 2);
    transformListUpdate(scene->transforms, 100);  // later walks skip the empty slots
    transformListBakeStatic(scene->transforms);
}

TEST_F(Hierarchy, ChildNamedTwiceHangsOnlyUnderTheLastParentInListOrder) {
    Transform* first = add(1, {3});
    Transform* second = add(2, {3});
    Transform* shared = add(3);
    transformListLink(scene->transforms);
    EXPECT_EQ(shared->parent, second);
    EXPECT_EQ(second->children[0], shared);
    EXPECT_EQ(first->children[0], nullptr) << "walks must reach the node by one path only";
    EXPECT_EQ(countMessages(".warning: 1 transform has shared child no. 3."), 1);
    EXPECT_EQ(scene->transforms.rootCount, 2);
}

TEST_F(Hierarchy, ChainOfDoubledChildrenIsWalkedOncePerNode) {
    // Each group names its child twice: without the single-parent rule, 40 levels would mean
    // 2^40 visits per walk.
    constexpr int32_t depth = 40;
    for (int32_t id = 1; id < depth; ++id) {
        add(id, {id + 1, id + 1});
    }
    Transform* leaf = add(depth);
    transformListLink(scene->transforms);
    transformListUpdate(scene->transforms, 100);
    transformListBakeStatic(scene->transforms);
    EXPECT_EQ(leaf->parent->id, depth - 1);
    EXPECT_EQ(scene->transforms.rootCount, 1);
}

// Refusing one link is enough to break the cycle in each case, hence the single warning. Node 3
// stands alone in the first two cases and node 1 heads the third, so a root always remains.
TEST_F(Hierarchy, CyclesLinkNoAncestorAndEveryWalkEnds) {
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> children;  // of nodes 1, 2, 3
    } cases[] = {
        {"self", {{1}, {}, {}}},
        {"pair", {{2}, {1}, {}}},
        {"ring of three under a root", {{2}, {3}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transformListFree(scene->transforms);
        messages.clear();
        Transform* nodes[3];
        for (int32_t i = 0; i < 3; ++i) {
            nodes[i] = add(i + 1, c.children[static_cast<size_t>(i)], {F1, 0, 0});
            setKeys(*nodes[i], TRACK_TRANSLATION, {{0, {F1, 0, 0, 0}}, {1000, {2 * F1, 0, 0, 0}}});
        }
        transformListLink(scene->transforms);
        EXPECT_EQ(countMessages(".warning:"), 1);
        EXPECT_GE(scene->transforms.rootCount, 1);
        transformListUpdate(scene->transforms, 500);
        transformListBakeStatic(scene->transforms);
        // No node is its own ancestor.
        for (Transform* node : nodes) {
            int depth = 0;
            // Three nodes allow at most two steps up. The limit of 10 ends the climb if a cycle is
            // left, so the test fails instead of hanging.
            for (Transform* up = node->parent; up != nullptr && depth < 10; up = up->parent) {
                EXPECT_NE(up, node);
                ++depth;
            }
        }
    }
}

// A single visibility key makes node 3 animated, and that alone keeps the mesh below it from being
// baked. Mesh 5 has no animated ancestor; its kind is what excludes it.
TEST_F(Hierarchy, BakesMeshesOnlyWithoutAnimatedAncestors) {
    Transform* root = add(1, {2, 3}, {10 * F1, 0, 0});
    Transform* animatedGroup = add(3, {4});
    setKeys(*animatedGroup, TRACK_VISIBILITY, {{0, {F1, 0, 0, 0}}});
    Mesh* baked = addMesh(2, {0, 0, 0, F1, 2 * F1, -F1}, {0, F1, 0});
    Mesh* moving = addMesh(4, {0, 0, 0, F1, F1, F1});
    Mesh* skinned = addMesh(5, {0, 0, 0});
    skinned->kind = MESH_SKINNED;
    transformListLink(scene->transforms);
    transformListBakeStatic(scene->transforms);

    EXPECT_EQ(root->mesh, nullptr);
    EXPECT_EQ(baked->kind, MESH_STATIC);
    // The root's translation and the mesh node's own, applied once.
    EXPECT_EQ(baked->positions, (std::vector<Fixed>{10 * F1, F1, 0, 11 * F1, 3 * F1, -F1}));
    // Each axis is taken on its own: the moved vertices (10, 1, 0) and (11, 3, -1) give the lowest
    // corner (10, 1, -1), which is neither of them.
    EXPECT_EQ(baked->box.min, (Vec3{10 * F1, F1, -F1}));
    EXPECT_EQ(baked->box.max, (Vec3{11 * F1, 3 * F1, 0}));
    EXPECT_EQ(moving->kind, MESH_MOVING);
    EXPECT_EQ(moving->positions, (std::vector<Fixed>{0, 0, 0, F1, F1, F1}));
    EXPECT_EQ(skinned->kind, MESH_SKINNED);
}

TEST_F(Hierarchy, MeshWithoutVerticesGetsAZeroBox) {
    Mesh* empty = addMesh(1, {}, {5 * F1, 0, 0});
    // The box starts with other values, so zeros afterwards show that baking wrote it.
    empty->box.min = Vec3{1, 2, 3};
    transformListLink(scene->transforms);
    transformListBakeStatic(scene->transforms);
    EXPECT_EQ(empty->kind, MESH_STATIC);
    EXPECT_EQ(empty->box.min, Vec3{});
    EXPECT_EQ(empty->box.max, Vec3{});
}

TEST_F(Hierarchy, BakingNormalisesMovedNormals) {
    Transform* root = add(1, {2});
    // Scaling by 3 would leave the moved normal 3 units long, and baking has to bring it back to
    // 1.
    mat4Scale(root->local, 3 * F1, 3 * F1, 3 * F1);
    Mesh* mesh = addMesh(2, {0, 0, 0});
    mesh->normals = {0, 0, F1};
    transformListLink(scene->transforms);
    transformListBakeStatic(scene->transforms);
    EXPECT_EQ(mesh->normals[0], 0);
    EXPECT_EQ(mesh->normals[1], 0);
    EXPECT_NEAR(mesh->normals[2], F1, 4);
}

// A quarter of the way, at 250 ms, gives 2.5 units. The clock 1000 still counts as inside the
// window, and 1500 keeps what 1000 left.
TEST_F(Hierarchy, TranslationTrackInterpolatesAndHoldsOutsideItsWindow) {
    Transform* node = add(1);
    setKeys(*node, TRACK_TRANSLATION, {{0, {0, 0, 0, 0}}, {1000, {10 * F1, 0, 0, 0}}});
    transformListLink(scene->transforms);
    struct Step {
        uint32_t clock;
        Fixed x;
    } steps[] = {{250, 10 * F1 / 4}, {1000, 10 * F1}, {1500, 10 * F1}};
    for (const Step& step : steps) {
        transformListUpdate(scene->transforms, step.clock);
        EXPECT_EQ(node->translation.x, step.x) << step.clock;
        EXPECT_EQ(node->world[12], step.x) << step.clock;
    }
    EXPECT_EQ(node->keyCursor[TRACK_TRANSLATION], 1);
    EXPECT_EQ(node->dirty, 0);  // outside the window nothing changes
}

// Nothing snaps to the final key: 990 gives about 9.9 units and 1010 is already past the window,
// so 10 is not reached.
TEST_F(Hierarchy, FrameAfterTheLastKeyKeepsThePoseOfTheLastFrameInside) {
    Transform* node = add(1);
    setKeys(*node, TRACK_TRANSLATION, {{0, {0, 0, 0, 0}}, {1000, {10 * F1, 0, 0, 0}}});
    transformListLink(scene->transforms);
    transformListUpdate(scene->transforms, 990);
    const Fixed at990 = node->translation.x;
    EXPECT_LT(at990, 10 * F1);
    transformListUpdate(scene->transforms, 1010);
    EXPECT_EQ(node->translation.x, at990);
}

// Clock 100 is before the window, so the 3 units set at creation stand; 500 is its first moment
// and brings in the first key's 0.
TEST_F(Hierarchy, TracksStartingLaterLeaveTheLoadTimeTransform) {
    Transform* node = add(1, {}, {3 * F1, 0, 0});
    setKeys(*node, TRACK_TRANSLATION, {{500, {0, 0, 0, 0}}, {900, {F1, 0, 0, 0}}});
    transformListLink(scene->transforms);
    transformListUpdate(scene->transforms, 100);
    EXPECT_EQ(node->translation.x, 3 * F1);
    EXPECT_EQ(node->world[12], 3 * F1);
    transformListUpdate(scene->transforms, 500);
    EXPECT_EQ(node->translation.x, 0);
}

// The cut lies between the raw values 32536 and 32537, slightly under 32768, which is half of
// 65536. Both keys hold the same value, so interpolating at 50 does not alter it.
TEST_F(Hierarchy, VisibilityKeyDecidesByHalf) {
    struct Case {
        Fixed value;
        uint8_t visible;
    } cases[] = {{32768, 1}, {32537, 1}, {32536, 0}, {0, 0}};
    for (const Case& c : cases) {
        transformListFree(scene->transforms);
        Transform* node = add(1);
        setKeys(*node, TRACK_VISIBILITY, {{0, {c.value, 0, 0, 0}}, {100, {c.value, 0, 0, 0}}});
        transformListLink(scene->transforms);
        transformListUpdate(scene->transforms, 50);
        EXPECT_EQ(node->visible, c.visible) << c.value;
        EXPECT_EQ(node->dirty, 0) << "visibility alone rebuilds nothing";
    }
}

// At 50 the parent is halfway, at x = 2, and the child is marked dirty although it has no keys.
// Its world offset (2, 1) combined with the inverse bind offset (0, -1) leaves (2, 0) in
// skinMatrix.
TEST_F(Hierarchy, AnimatedParentRebuildsChildWorldsAndBoneMatrices) {
    Transform* parent = add(1, {2});
    Transform* child = add(2, {}, {0, F1, 0});
    child->inverseBind = std::make_unique<Mat4>();
    mat4Identity(*child->inverseBind);
    mat4Translate(*child->inverseBind, 0, -F1, 0);
    child->skinMatrix = std::make_unique<Mat4>();
    setKeys(*parent, TRACK_TRANSLATION, {{0, {0, 0, 0, 0}}, {100, {4 * F1, 0, 0, 0}}});
    transformListLink(scene->transforms);
    transformListUpdate(scene->transforms, 50);
    EXPECT_EQ(child->dirty, 1);
    EXPECT_EQ(child->world[12], 2 * F1);
    EXPECT_EQ(child->world[13], F1);
    EXPECT_EQ((*child->skinMatrix)[12], 2 * F1);
    EXPECT_EQ((*child->skinMatrix)[13], 0);
}

TEST_F(Hierarchy, OrientationKeyGivesAxisAndAngle) {
    Transform* node = add(1);
    // 90 degrees about y: (0, sin 45, 0, cos 45).
    const Fixed s = 46341;
    // 46341 / 65536 is 0.7071, and twice the arc cosine of that fourth component is 90 degrees.
    // One key makes a window from 0 to 0, so clock 0 is the only moment inside it.
    setKeys(*node, TRACK_ORIENTATION, {{0, {0, s, 0, s}}});
    transformListLink(scene->transforms);
    transformListUpdate(scene->transforms, 0);
    EXPECT_NEAR(node->angle, 90 * F1, F1 / 4);
    EXPECT_NEAR(node->axis.y, F1, 64);
    // The rotated x axis points along -z.
    EXPECT_NEAR(node->local[2], -F1, 64);
}

// The count is in points, not values: nine numbers make three. With a count of 0, the box left by
// the first call is overwritten with zeros.
TEST(BoundingBox, FromPoints) {
    const Fixed points[] = {1, 5, -2, -3, 7, 0, 2, 2, 2};
    BoundingBox box;
    bboxFromPoints(points, 3, box);
    EXPECT_EQ(box.min, (Vec3{-3, 2, -2}));
    EXPECT_EQ(box.max, (Vec3{2, 7, 2}));
    bboxFromPoints(points, 0, box);
    EXPECT_EQ(box.min, Vec3{});
    EXPECT_EQ(box.max, Vec3{});
}

}  // namespace
}  // namespace brisquel
