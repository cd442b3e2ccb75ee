// A scene written by the writer and read back gives the records it was built from, and the
// hierarchy steps make of it what its structure says.
#include "m3g_fixture.h"
#include "scene/hierarchy.h"

namespace brisquel::testing {
namespace {

// With the loader's scale of 0.01, 100 file units make one F1, so the expected values below are
// the written ones divided by 100.
constexpr Fixed F1 = FIXED_ONE;

// Wraps a translation, in file units, in a node that is otherwise left at its defaults.
m3gw::Node placed(m3gw::Vec3f translation) {
    m3gw::Node node;
    node.transform.component = m3gw::ComponentTransform{.translation = translation};
    return node;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class M3gRoundTrip : public M3gLoad {};

TEST_F(M3gRoundTrip, SceneComesBackAsBuiltInPlainAndZlibSections) {
    // The same scene is built twice and held to the same expectations, so a difference between the
    // two ways of storing a section shows up under its trace name.
    for (auto compression : {m3gw::Compression::None, m3gw::Compression::Zlib}) {
        SCOPED_TRACE(compression == m3gw::Compression::None ? "plain" : "zlib");
        m3gw::Writer w;
        const auto carImage = w.addExternalReference("car.png");
        const auto roadImage = w.addExternalReference("road.bmp");
        w.beginSection(compression);
        const auto car = addTexturedAppearance(w, carImage);
        const auto road = addTexturedAppearance(w, roadImage);
        // Four corners in strip order. The strip of length 4 gives triangles 0, 1, 2 and 2, 1, 3;
        // the second swaps its first two corners so that both face the same way.
        const auto quad =
            w.addVertexArray({.values = {0, 0, 0, 100, 0, 0, 0, 100, 0, 100, 100, 0}});
        const auto uv = w.addVertexArray(
            {.componentSize = 1, .componentCount = 2, .values = {0, 0, 1, 0, 0, 1, 1, 1}});
        const auto vb = w.addVertexBuffer({.positions = quad, .texCoords = {{uv}}});
        const auto strip = addOneStrip(w, 4);
        // Two keys, at times 0 and 1000, that move 1000 file units along x.
        const auto keys =
            w.addKeyframeSequence({.times = {0, 1000}, .values = {0, 0, 0, 1000, 0, 0}});
        const auto clock = w.addAnimationController({});
        const auto track =
            w.addAnimationTrack({.keyframeSequence = keys, .animationController = clock});
        m3gw::Mesh carMesh{.node = placed({0, 0, 200}),
                           .vertexBuffer = vb,
                           .submeshes = {{strip, car.appearance}}};
        // The track has to be attached before addMesh, which receives the finished description.
        carMesh.node.transform.object.animationTracks = {track};
        const auto carId = w.addMesh(carMesh);
        const auto roadId = w.addMesh({.node = placed({0, -100, 0}),
                                       .vertexBuffer = vb,
                                       .submeshes = {{strip, road.appearance}}});
        // The road sits one level deeper than the car, so its final place depends on two
        // translations: 500 along x from this group and -100 along y from its own node.
        const auto scenery = w.addGroup({.node = placed({500, 0, 0}), .children = {roadId}});
        const auto lamp = w.addLight({.node = placed({0, 300, 0}), .mode = m3gw::LIGHT_MODE_OMNI});
        const auto camera = w.addCamera(
            {.node = placed({0, 0, 1000}), .fovY = 50.0f, .nearPlane = 10.0f, .farPlane = 5000.0f});
        const auto world = w.addWorld(
            {.group = {.children = {carId, scenery, lamp, camera}}, .activeCamera = camera});
        const auto bytes = w.build();
        ASSERT_EQ(w.error(), "");
        ASSERT_EQ(load(bytes), 0);

        EXPECT_EQ(stats.sections, 3);  // header, external references, objects
        // Just the section opened by beginSection is compressed; the header and the external
        // references stay plain in both passes.
        EXPECT_EQ(stats.compressedSections, compression == m3gw::Compression::Zlib ? 1 : 0);
        EXPECT_EQ(scene->content, CONTENT_LIGHTS);
        // Nodes in walk order: last object first.
        std::vector<int32_t> ids;
        for (const auto& node : scene->transforms.nodes) {
            ids.push_back(node->id);
        }
        // Six nodes for six placed objects; images, arrays, appearances and animation objects get
        // none.
        const std::vector<int32_t> expectedIds = {
            static_cast<int32_t>(world),  static_cast<int32_t>(camera),
            static_cast<int32_t>(lamp),   static_cast<int32_t>(scenery),
            static_cast<int32_t>(roadId), static_cast<int32_t>(carId)};
        EXPECT_EQ(ids, expectedIds);
        EXPECT_EQ(scene->textures.entries.size(), 2u);
        EXPECT_STREQ(textureContainerFind(scene->textures, road.texture)->fileName, "road.bmp");

        Mesh* carRecord = meshListFind(scene->meshes, static_cast<int32_t>(carId));
        Mesh* roadRecord = meshListFind(scene->meshes, static_cast<int32_t>(roadId));
        ASSERT_NE(carRecord, nullptr);
        ASSERT_NE(roadRecord, nullptr);
        EXPECT_EQ(carRecord->positions,
                  (std::vector<Fixed>{0, 0, 0, F1, 0, 0, 0, F1, 0, F1, F1, 0}));
        // Texture coordinates are not scaled by 0.01: a written 1 comes back as F1.
        EXPECT_EQ(carRecord->texCoords, (std::vector<Fixed>{0, 0, F1, 0, 0, F1, F1, F1}));
        EXPECT_EQ(carRecord->indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        EXPECT_EQ(carRecord->textureId, static_cast<int32_t>(car.texture));
        EXPECT_EQ(carRecord->node->keyCount[TRACK_TRANSLATION], 2);
        // The translation stored in the node is kept beside the keys, not replaced by them, until
        // an update.
        EXPECT_EQ(carRecord->node->translation.z, 2 * F1);
        EXPECT_EQ(scene->lights.lights[0]->mode, LIGHT_OMNI);
        EXPECT_EQ(scene->lights.lights[0]->node->translation.y, 3 * F1);
        EXPECT_FLOAT_EQ(scene->camera.fovY, 50.0f);
        EXPECT_EQ(scene->cameraNode->translation.z, 10 * F1);

        // Link and bake: the road under plain groups moves into world space, the animated car
        // stays a moving mesh and follows its keys.
        for (const auto& m : scene->meshes.meshes) {
            // The steps below are given just the transform list, so each node needs its mesh
            // pointer before they run. The pointer does not own the mesh; the scene's mesh list
            // does.
            m->node->mesh = m.get();
        }
        // Linking comes before baking because the road's place in the world depends on its parent
        // group. The single root is the World.
        transformListLink(scene->transforms);
        transformListBakeStatic(scene->transforms);
        EXPECT_EQ(scene->transforms.roots.size(), 1u);
        EXPECT_EQ(roadRecord->kind, MESH_STATIC);
        // The quad spans 0 to 1 in x and y. Moved by 5 and -1 it covers 5 to 6 and -1 to 0, which
        // shows that both levels of translation went into the vertices.
        EXPECT_EQ(roadRecord->box.min, (Vec3{5 * F1, -F1, 0}));
        EXPECT_EQ(roadRecord->box.max, (Vec3{6 * F1, 0, 0}));
        EXPECT_EQ(carRecord->kind, MESH_MOVING);
        // Time 500 is halfway between the keys, so x is 500 file units, or 5 * F1. Element 12 of
        // the matrix is its x translation.
        transformListUpdate(scene->transforms, 500);
        EXPECT_EQ(carRecord->node->world[12], 5 * F1);
    }
}

}  // namespace
}  // namespace brisquel::testing
