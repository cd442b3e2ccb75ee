// The scene context's creation and release, and the lists' load order and last-match lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "scene/scene_context.h"

namespace brisquel {
namespace {

// The config lives only until the return, so the context has to own what it keeps of it. The
// default size is taller than wide, which gives a portrait scene.
std::unique_ptr<SceneContext> makeScene(int32_t width = 480, int32_t height = 640) {
    auto config = sceneTestConfigNew(SCENE_MIPMAPS | SCENE_PARTICLES, "/data/", "map.m3g", "/prog/",
                                     50000, width, height, 0);
    return sceneContextNew(*config);
}

// The square case fixes the comparison as strict: 240 x 240 is not portrait.
TEST(SceneContext, PortraitOnlyWhenTallerThanWide) {
    struct Case {
        int32_t width, height, portrait;
    } cases[] = {{240, 320, 1}, {320, 240, 0}, {240, 240, 0}};
    for (const Case& c : cases) {
        auto scene = makeScene(c.width, c.height);
        EXPECT_EQ(scene->portrait, c.portrait) << c.width << "x" << c.height;
    }
}

TEST(SceneContext, HoldsItsOwnCopyOfTheConfiguration) {
    auto config = sceneTestConfigNew(0x1B, "/data/", "map.m3g", "/prog/", 50000, 320, 240, 7);
    auto scene = sceneContextNew(*config);
    // The source is edited, its environment included, and then released before any check. A
    // context that shared the config or only its environment would show 0, "other.m3g" or
    // "/elsewhere/", or read freed memory.
    config->options = 0;
    config->fileName = "other.m3g";
    config->environment->dataFolder = "/elsewhere/";
    sceneTestConfigFree(std::move(config));

    EXPECT_EQ(scene->options, 0x1B);
    EXPECT_EQ(scene->config->options, 0x1B);
    EXPECT_EQ(scene->config->fileName, "map.m3g");
    EXPECT_EQ(scene->config->environment->dataFolder, "/data/");
    EXPECT_EQ(scene->config->environment->reserved, 7);
    EXPECT_EQ(scene->config->durationMs, 50000);
    EXPECT_EQ(scene->content, 0);
    EXPECT_FLOAT_EQ(scene->caps.glVersion, 1.0f);
    EXPECT_EQ(scene->shadowMatrix, Mat4{});
    // Each list points back at the context that holds it. These are plain addresses, so they hold
    // only as long as the context stays at the address it was created at.
    EXPECT_EQ(scene->transforms.scene, scene.get());
    EXPECT_EQ(scene->meshes.scene, scene.get());
    EXPECT_EQ(scene->lights.scene, scene.get());
    for (const auto& row : scene->bucketRows) {
        EXPECT_TRUE(row.empty());
    }
}

TEST(SceneContext, CopyReplacesEnvironmentNameOptionsAndDuration) {
    auto source = sceneTestConfigNew(5, "/a/", "a.m3g", "/pa/", 10, 1, 2, 3);
    // Every argument differs from the source's, so a field that the copy leaves out keeps a value
    // that the checks can tell apart.
    auto destination = sceneTestConfigNew(9, "/b/", "b.m3g", "/pb/", 20, 4, 5, 6);
    sceneTestConfigCopy(*destination, *source);
    EXPECT_EQ(destination->options, 5);
    EXPECT_EQ(destination->fileName, "a.m3g");
    EXPECT_EQ(destination->environment->dataFolder, "/a/");
    EXPECT_EQ(destination->environment->programFolder, "/pa/");
    EXPECT_EQ(destination->environment->screenHeight, 2);
    EXPECT_EQ(destination->durationMs, 10);
    // The environment is copied by value into the destination's own object, so a later edit of one
    // config does not reach the other.
    EXPECT_NE(destination->environment.get(), source->environment.get());
}

TEST(SceneContext, FreeReportsFramesAndAcceptsNull) {
    std::vector<std::string> messages;
    // The listener holds a reference to the local vector, so it has to be taken off again before
    // the test returns. Otherwise a later log message would write to a dead object.
    setSceneLogListener([&](const std::string& text) { messages.push_back(text); });
    auto scene = makeScene();
    scene->frames = 42;
    sceneContextFree(std::move(scene));
    // Releasing null logs nothing: the expected list has just the one message, from the real
    // scene.
    sceneContextFree(nullptr);
    setSceneLogListener({});
    EXPECT_EQ(messages, std::vector<std::string>{".info: frames:42.\n"});
}

// Nothing is asserted here. The test gives the scene one record of each kind, with the nested
// storage that hangs off them (skin matrix, key track, vertex array, particle items), so that the
// release has something to free at each level.
TEST(SceneContext, FreeReleasesLoadedRecords) {
    auto scene = makeScene();
    auto node = transformNew();
    node->skinMatrix = std::make_unique<Mat4>();
    transformSetKeys(*node, TRACK_TRANSLATION, std::vector<Keyframe>(3));
    transformListAdd(scene->transforms, std::move(node));
    auto mesh = meshNew();
    mesh->positions.assign(9, 1);
    meshListAdd(scene->meshes, std::move(mesh), transformNew(), MESH_MOVING);
    lightListAdd(scene->lights, sceneLightNew(), transformNew());
    scene->content |= CONTENT_LIGHTS;
    scene->particles.items.resize(255);
    sceneContextFree(std::move(scene));  // the sanitizer build finds what would leak
}

TEST(Transform, NewNodeHasTheDefaults) {
    auto node = transformNew();
    Mat4 identity;
    mat4Identity(identity);
    // Scale starts at fixed-point 1.0 and not at zero, which would collapse whatever hangs under
    // the node. The axis is a unit vector, so an angle set alone turns about z.
    EXPECT_EQ(node->scale, (Vec3{FIXED_ONE, FIXED_ONE, FIXED_ONE}));
    EXPECT_EQ(node->axis, (Vec3{0, 0, FIXED_ONE}));
    EXPECT_EQ(node->translation, Vec3{});
    EXPECT_EQ(node->angle, 0);
    EXPECT_EQ(node->visible, 1);
    EXPECT_EQ(node->local, identity);
    EXPECT_EQ(node->world, identity);
    for (int32_t cursor : node->keyCursor) {
        EXPECT_EQ(cursor, -1);
    }
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->mesh, nullptr);
}

TEST(Mesh, NewMeshIsZeroWithTriangles) {
    auto mesh = meshNew();
    // GL_TRIANGLES is not zero, so zero-filling a mesh would not give this value. The cast keeps
    // both sides of the comparison the same type.
    EXPECT_EQ(mesh->primitive, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(mesh->kind, MESH_STATIC);
    EXPECT_EQ(mesh->vertexBuffer, 0u);
    EXPECT_EQ(mesh->indexBuffer, 0u);
    meshFree(std::move(mesh));  // no buffer objects: no GL call, so no context is needed
    meshFree(nullptr);
}

TEST(Lists, LookupsReturnTheLastMatchAndNullWhenNone) {
    auto scene = makeScene();
    EXPECT_EQ(transformListFind(scene->transforms, 7), nullptr);
    EXPECT_EQ(meshListFind(scene->meshes, 7), nullptr);
    EXPECT_EQ(lightListFind(scene->lights, 7), nullptr);

    std::vector<Transform*> nodes;
    // Id 7 is added first and last, with 3 between, so a search that stopped at the first match
    // would return nodes[0] instead of nodes[2].
    for (int32_t id : {7, 3, 7}) {
        auto node = transformNew();
        node->id = id;
        // The list owns the node through a smart pointer, so the raw pointer stays good when the
        // list grows: only the owning pointers move.
        nodes.push_back(transformListAdd(scene->transforms, std::move(node)));
    }
    EXPECT_EQ(transformListFind(scene->transforms, 7), nodes[2]);
    EXPECT_EQ(transformListFind(scene->transforms, 3), nodes[1]);
    EXPECT_EQ(transformListFind(scene->transforms, 4), nullptr);

    std::vector<Mesh*> meshes;
    for (int32_t id : {5, 5}) {
        auto mesh = meshNew();
        mesh->id = id;
        meshes.push_back(meshListAdd(scene->meshes, std::move(mesh), transformNew(), MESH_SKINNED));
    }
    EXPECT_EQ(meshListFind(scene->meshes, 5), meshes[1]);
    // The kind comes from the argument of meshListAdd; meshNew had set MESH_STATIC.
    EXPECT_EQ(meshes[0]->kind, MESH_SKINNED);

    std::vector<SceneLight*> lights;
    for (int32_t id : {9, 9}) {
        auto light = sceneLightNew();
        light->id = id;
        lights.push_back(lightListAdd(scene->lights, std::move(light), transformNew()));
    }
    EXPECT_EQ(lightListFind(scene->lights, 9), lights[1]);
    EXPECT_EQ(scene->lights.count, 2);
    // Adding these lights has not chosen a positional one.
    EXPECT_EQ(scene->lights.positionalLight, nullptr);

    // Mesh and light nodes join the transform list in the order they were added.
    ASSERT_EQ(scene->transforms.nodes.size(), 7u);
    // Three nodes were added directly, so the two mesh nodes sit at 3 and 4 and the two light
    // nodes at 5 and 6, seven in all.
    EXPECT_EQ(scene->transforms.nodes[3].get(), meshes[0]->node);
    EXPECT_EQ(scene->transforms.nodes[4].get(), meshes[1]->node);
    EXPECT_EQ(scene->transforms.nodes[5].get(), lights[0]->node);
    EXPECT_EQ(scene->transforms.nodes[6].get(), lights[1]->node);
}

}  // namespace
}  // namespace brisquel
