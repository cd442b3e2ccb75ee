// What each decoder makes of the file's values: transforms, key frames, vertex arrays, strips,
// skinning records, textures, lights and cameras.
#include <bit>

#include "m3g_fixture.h"

namespace brisquel::testing {
namespace {

// Checks the loader's conversions against exact numbers. Each test writes a small scene with the
// writer, passes the built bytes to the fixture's load(), and looks up the results by the index
// the writer returned, which the loaded scene keeps as the object's id. Most expected numbers are
// fixed point, where 65536 is 1.0; lengths are also scaled by 0.01, so 100 file units become
// 65536. Results exist only after load(), and child links are still unresolved then. Damaged input
// is written by switching the writer's own checking off first.
constexpr Fixed F1 = FIXED_ONE;

class M3gDecode : public M3gLoad {
  protected:
    // Loads and returns the node made for object `id`.
    Transform* node(int32_t id) {
        // Only searches the scene that load() has already filled, so load() must come first. A
        // miss records a failure with the id and returns null.
        Transform* found = transformListFind(scene->transforms, id);
        EXPECT_NE(found, nullptr) << "no node " << id;
        return found;
    }
    // Meshes are kept in a list of their own, so a mesh id is looked up here to reach its geometry
    // and with node() to reach its transform.
    Mesh* mesh(int32_t id) {
        Mesh* found = meshListFind(scene->meshes, id);
        EXPECT_NE(found, nullptr) << "no mesh " << id;
        return found;
    }
};

// Only the translation takes the 0.01 scale: 100 becomes 1.0 = 65536, 1 becomes 655.36 and is cut
// to 655, and -250 becomes -2.5 = -163840. Scale factors, the angle in degrees and the axis are
// converted to fixed point as they are.
TEST_F(M3gDecode, ComponentTransformBecomesSceneUnitsAndTheLocalMatrix) {
    m3gw::Writer w;
    m3gw::Group moved;
    moved.node.transform.component =
        m3gw::ComponentTransform{{100.0f, 1.0f, -250.0f}, {2.0f, 1.0f, 0.5f}, 90.0f, {0, 1, 0}};
    const auto a = w.addGroup(moved);
    const auto b = w.addGroup({});  // no component transform
    ASSERT_EQ(load(w.build()), 0);

    Transform* n = node(static_cast<int32_t>(a));
    EXPECT_EQ(n->translation, (Vec3{65536, 655, -163840}));
    EXPECT_EQ(n->scale, (Vec3{2 * F1, F1, F1 / 2}));
    EXPECT_EQ(n->angle, 90 * F1);
    EXPECT_EQ(n->axis, (Vec3{0, F1, 0}));
    // The matrix is stored column by column, so elements 12 to 14 hold the translation.
    EXPECT_EQ(n->local[12], 65536);
    EXPECT_EQ(n->local[13], 655);
    EXPECT_EQ(n->local[14], -163840);
    // The tolerance leaves room for rounding in the fixed-point rotation; the translation above
    // passes through unchanged and is compared exactly.
    EXPECT_NEAR(n->local[2], -2 * F1, 8);  // x axis, scaled by 2, turned onto -z
    Mat4 identity;
    mat4Identity(identity);
    EXPECT_EQ(node(static_cast<int32_t>(b))->local, identity);
}

TEST_F(M3gDecode, GroupsKeepChildIdsAndWorldsNameTheirCamera) {
    m3gw::Writer w;
    w.setChecking(false);  // child 77 does not exist
    const auto camera = w.addCamera({});
    const auto child = w.addGroup({});
    const auto world =
        w.addWorld({.group = {.children = {child, camera, 77}}, .activeCamera = camera});
    ASSERT_EQ(load(w.build()), 0);
    Transform* n = node(static_cast<int32_t>(world));
    EXPECT_EQ(n->childIds, (std::vector<int32_t>{static_cast<int32_t>(child),
                                                 static_cast<int32_t>(camera), 77}));
    // The count covers the ids as the file lists them, including 77, which names no object. Code
    // that walks the children cannot take the count as the number of nodes that exist.
    EXPECT_EQ(n->childCount, 3);
    // One empty slot is set aside for each child id, so ids and pointers keep the same positions.
    EXPECT_EQ(n->children, (std::vector<Transform*>(3, nullptr))) << "resolved only when linked";
    EXPECT_EQ(scene->cameraId, static_cast<int32_t>(camera));
    // List order is the walk's: from the last object of the file to the first.
    EXPECT_EQ(scene->transforms.nodes[0]->id, static_cast<int32_t>(world));
}

// One animated group; returns its index.
struct Track {
    uint32_t property;
    m3gw::KeyframeSequence keys;
    // The decoder adds this to the key times: with 1000, keys at 500 and 1500 come out at 1500 and
    // 2500.
    int32_t referenceWorldTime = 0;
};

// Each track gets its own key sequence and controller, written before the track that refers to
// them, and the group comes last because it lists the tracks. Tracks with different reference
// times can therefore share one group.
m3gw::ObjectIndex addAnimatedGroup(m3gw::Writer& w, const std::vector<Track>& tracks) {
    m3gw::Group group;
    for (const Track& t : tracks) {
        const auto sequence = w.addKeyframeSequence(t.keys);
        const auto controller =
            w.addAnimationController({.referenceWorldTime = t.referenceWorldTime});
        group.node.transform.object.animationTracks.push_back(
            w.addAnimationTrack({.keyframeSequence = sequence,
                                 .animationController = controller,
                                 .property = t.property}));
    }
    return w.addGroup(group);
}

// Three tracks on one group show three rules at once: translation values take the 0.01 scale and
// the controller's time shift, orientation values take neither, and a key with five components
// keeps its first four.
TEST_F(M3gDecode, KeyFramesAreShiftedScaledAndCutToFourValues) {
    m3gw::Writer w;
    const auto g = addAnimatedGroup(
        w, {{m3gw::PROPERTY_TRANSLATION,
             {.componentCount = 3, .times = {500, 1500}, .values = {100, 1, 0, 0, 0, -100}},
             1000},
            {m3gw::PROPERTY_ORIENTATION,
             {.componentCount = 3, .times = {200}, .values = {0.5f, 0.25f, 1.0f}}},
            {m3gw::PROPERTY_VISIBILITY,
             {.componentCount = 5,
              .times = {1700, 1800},
              .values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}});
    ASSERT_EQ(load(w.build()), 0);
    Transform* n = node(static_cast<int32_t>(g));
    EXPECT_EQ(n->animated, 1);

    const auto& translation = n->keys[TRACK_TRANSLATION];
    ASSERT_EQ(translation.size(), 2u);
    EXPECT_EQ(translation[0].timeMs, 1500);
    EXPECT_EQ(translation[1].timeMs, 2500);
    // 100 x 0.01 gives 1.0 and 1 x 0.01 gives 655; the fourth value, which a three-component key
    // lacks, is zero.
    EXPECT_EQ(translation[0].value, (std::array<Fixed, 4>{65536, 655, 0, 0}));
    EXPECT_EQ(translation[1].value, (std::array<Fixed, 4>{0, 0, -65536, 0}));

    const auto& orientation = n->keys[TRACK_ORIENTATION];
    ASSERT_EQ(orientation.size(), 1u);
    EXPECT_EQ(orientation[0].value, (std::array<Fixed, 4>{F1 / 2, F1 / 4, F1, 0}));

    const auto& visibility = n->keys[TRACK_VISIBILITY];
    ASSERT_EQ(visibility.size(), 2u);
    // If the fifth value were left unread, the second key would start one value too early and take
    // 5 for its time.
    EXPECT_EQ(visibility[1].timeMs, 1800) << "the fifth value was read and dropped";
    EXPECT_EQ(visibility[1].value, (std::array<Fixed, 4>{6 * F1, 7 * F1, 8 * F1, 9 * F1}));

    // One count per kind of track. The kind that this group does not use stays at zero.
    EXPECT_EQ(n->keyCount, (std::array<int32_t, 4>{2, 0, 1, 2}));
    // The span covers all the tracks together: the orientation key at 200 is the earliest, and the
    // shifted translation key at 1500 + 1000 = 2500 the latest.
    EXPECT_EQ(n->animStartMs, 200);
    EXPECT_EQ(n->animEndMs, 2500);
}

// Two ways for a track to have no effect. Quantised keys are still counted and mark the node as
// animated, but their times and values are zero; scale and alpha tracks leave no keys at all.
TEST_F(M3gDecode, QuantisedKeysAreZeroAndOtherPropertiesAnimateNothing) {
    m3gw::Writer w;
    const auto quantised = addAnimatedGroup(w, {{m3gw::PROPERTY_TRANSLATION,
                                                 {.encoding = 1,
                                                  .componentCount = 3,
                                                  .times = {100, 200, 300},
                                                  .vectorBias = {0, 0, 0},
                                                  .vectorScale = {1, 1, 1},
                                                  .quantised = {1, 2, 3, 4, 5, 6, 7, 8, 9}}}});
    const auto scaled = addAnimatedGroup(
        w, {{m3gw::PROPERTY_SCALE, {.times = {0, 100}, .values = {1, 1, 1, 2, 2, 2}}},
            {256 /* alpha */, {.componentCount = 1, .times = {0}, .values = {0.5f}}}});
    ASSERT_EQ(load(w.build()), 0);

    Transform* q = node(static_cast<int32_t>(quantised));
    ASSERT_EQ(q->keys[TRACK_TRANSLATION].size(), 3u);
    for (const Keyframe& key : q->keys[TRACK_TRANSLATION]) {
        EXPECT_EQ(key.timeMs, 0);
        EXPECT_EQ(key.value, (std::array<Fixed, 4>{}));
    }
    EXPECT_EQ(q->animated, 1);

    Transform* s = node(static_cast<int32_t>(scaled));
    EXPECT_EQ(s->animated, 0);
    EXPECT_EQ(s->keyCount, (std::array<int32_t, 4>{}));
    // The scale key at time 100 does not widen the span either, since its track is not kept.
    EXPECT_EQ(s->animStartMs, 0);
    EXPECT_EQ(s->animEndMs, 0);
}

// Each kind of array has its own conversion. Positions take the buffer's scale and bias and then
// 0.01, normals are brought to unit length, colours gain a fourth byte, and texture coordinates
// take their own scale and bias but not 0.01.
TEST_F(M3gDecode, VertexArraysConvertPositionsNormalsColoursAndTextureCoordinates) {
    m3gw::Writer w;
    const auto image = w.addExternalReference("t.png");
    const auto look = addTexturedAppearance(w, image);
    const auto positions = w.addVertexArray({.values = {100, 0, -100, 0, 0, 0, 0, 0, 0}});
    const auto normals =
        w.addVertexArray({.componentSize = 1, .values = {0, 0, 127, 3, 4, 0, 1, 1, 1}});
    const auto colors = w.addVertexArray(
        {.componentSize = 1, .componentCount = 3, .values = {255, 128, 0, 1, 2, 3, 4, 5, 6}});
    const auto texCoords =
        w.addVertexArray({.componentSize = 1, .componentCount = 2, .values = {2, 0, 0, 4, -2, 1}});
    const auto vb = w.addVertexBuffer({.positions = positions,
                                       .positionBias = {10.0f, 0.0f, 0.0f},
                                       .positionScale = 0.5f,
                                       .normals = normals,
                                       .colors = colors,
                                       .texCoords = {{texCoords, {0.25f, 0.0f, 0.0f}, 0.5f}}});
    const auto strips = addOneStrip(w);
    const auto m = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look.appearance}}});
    ASSERT_EQ(load(w.build()), 0);

    // The local variable hides the method of the same name, so the call needs this->.
    Mesh* mesh = this->mesh(static_cast<int32_t>(m));
    ASSERT_EQ(mesh->vertexCount, 3);
    // (100 x 0.5 + 10) x 0.01 = 0.6; (-100 x 0.5) x 0.01 = -0.5; bias 10 alone gives 0.1.
    EXPECT_EQ(mesh->positions, (std::vector<Fixed>{39321, 0, -32768, 6553, 0, 0, 6553, 0, 0}));
    // (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0), cut to 39321 and 52428. Each part of (1,
    // 1, 1) becomes 1 / sqrt(3) = 0.57735, which gives 37837.
    EXPECT_EQ(mesh->normals,
              (std::vector<Fixed>{0, 0, 65536, 39321, 52428, 0, 37837, 37837, 37837}));
    // Three components are stored as four bytes per vertex, and the added fourth is 0.
    EXPECT_EQ(mesh->colors, (std::vector<uint8_t>{255, 128, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0}));
    // s, t = value x 0.5 + bias, bias (0.25, 0, 0).
    EXPECT_EQ(mesh->texCoords, (std::vector<Fixed>{81920, 0, 16384, 2 * F1, -49152, F1 / 2}));
}

// The positions set the vertex count. Here there are four of them but one normal and two colours,
// and the shorter arrays are filled up with zeros so that any index valid for a position is also
// valid for them.
TEST_F(M3gDecode, ShortOptionalArraysAreFittedToTheVertexCount) {
    m3gw::Writer w;
    const auto image = w.addExternalReference("t.png");
    const auto look = addTexturedAppearance(w, image);
    const auto positions = w.addVertexArray({.values = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}});
    const auto normals = w.addVertexArray({.componentSize = 1, .values = {0, 0, 1}});
    const auto colors16 = w.addVertexArray(
        {.componentSize = 2, .componentCount = 4, .values = {1, 2, 3, 4, 5, 6, 7, 8}});
    const auto vb =
        w.addVertexBuffer({.positions = positions, .normals = normals, .colors = colors16});
    const auto strips = addOneStrip(w, 4);
    const auto m = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look.appearance}}});
    ASSERT_EQ(load(w.build()), 0);
    Mesh* mesh = this->mesh(static_cast<int32_t>(m));
    ASSERT_EQ(mesh->vertexCount, 4);
    // Four vertices of three values each; the one normal in the file keeps its place and the other
    // nine values are zero.
    EXPECT_EQ(mesh->normals.size(), 12u);
    EXPECT_EQ(mesh->normals[2], F1);
    EXPECT_EQ(mesh->normals[11], 0);
    EXPECT_EQ(mesh->colors, std::vector<uint8_t>(16, 0)) << "16-bit colours read as zero";
}

TEST_F(M3gDecode, StripsBecomeTrianglesAndLaterSubmeshesComeFirst) {
    m3gw::Writer w;
    w.setChecking(false);  // a strip of two
    const auto image = w.addExternalReference("t.png");
    const auto look = addTexturedAppearance(w, image);
    // Twenty vertices, so that the highest index used below, 17, is in range; the coordinates do
    // not matter here.
    std::vector<int32_t> xyz(3 * 20, 0);
    const auto vb = addPositions(w, xyz);
    const auto implicit = w.addTriangleStripArray({.startIndex = 10, .stripLengths = {5, 3}});
    const auto explicitList = w.addTriangleStripArray(
        {.encoding = 130, .indices = {7, 8, 9, 1, 2, 3}, .stripLengths = {4, 2}});
    const auto one = w.addMesh({.vertexBuffer = vb, .submeshes = {{implicit, look.appearance}}});
    const auto two = w.addMesh(
        {.vertexBuffer = vb, .submeshes = {{implicit, look.appearance}, {explicitList, 0}}});
    ASSERT_EQ(load(w.build()), 0);

    // The strip of 5 covers indices 10 to 14 and gives 5 - 2 = 3 triangles; the strip of 3 goes on
    // at 15. In every second triangle of a strip the first two corners change places, so 11, 12,
    // 13 is stored as 12, 11, 13, which keeps all the triangles wound the same way.
    const std::vector<uint16_t> strips = {10, 11, 12, 12, 11, 13, 12, 13, 14, 15, 16, 17};
    Mesh* first = mesh(static_cast<int32_t>(one));
    EXPECT_EQ(first->indices, strips);
    EXPECT_EQ(first->indexCount, 12);
    EXPECT_EQ(first->primitive, static_cast<GLenum>(GL_TRIANGLES));

    // The explicit submesh: a strip of 4 (two triangles) and one of 2 (none, its indices used).
    std::vector<uint16_t> expected = {7, 8, 9, 9, 8, 1};
    // The submesh written last is placed in front: its 6 indices come first, followed by the 12 of
    // the implicit one.
    expected.insert(expected.end(), strips.begin(), strips.end());
    Mesh* second = mesh(static_cast<int32_t>(two));
    EXPECT_EQ(second->indices, expected);
    EXPECT_EQ(second->indexCount, 18);
    // The explicit submesh has appearance 0, which names no object, so the mesh takes its texture
    // from the other submesh.
    EXPECT_EQ(second->textureId, static_cast<int32_t>(look.texture));
}

// Indices are kept in 16 bits, so the largest usable one is 65535. The first case would reach
// 65530 + 9 = 65539, the second holds 70000 outright, and the third asks for 3 + 3 = 6 indices
// from a list of 3. The load still succeeds and the mesh stays in the scene with no triangles,
// along with one warning that carries the strip array's id.
TEST_F(M3gDecode, StripArraysThatDoNotFitAreSkipped) {
    struct Case {
        const char* name;
        m3gw::TriangleStripArray strips;
    } cases[] = {
        {"implicit beyond 16 bits", {.encoding = 0, .startIndex = 65530, .stripLengths = {10}}},
        {"explicit index beyond 16 bits",
         {.encoding = 128, .indices = {1, 2, 70000}, .stripLengths = {3}}},
        {"lengths beyond the explicit list",
         {.encoding = 129, .indices = {1, 2, 3}, .stripLengths = {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m3gw::Writer w;
        w.setChecking(false);
        const auto image = w.addExternalReference("t.png");
        const auto look = addTexturedAppearance(w, image);
        const auto vb = addPositions(w, std::vector<int32_t>(30, 0));
        const auto strips = w.addTriangleStripArray(c.strips);
        const auto m = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look.appearance}}});
        ASSERT_EQ(load(w.build()), 0);
        EXPECT_TRUE(mesh(static_cast<int32_t>(m))->indices.empty());
        EXPECT_EQ(countMessages(".warning: " + std::to_string(strips) + " strip array"), 1);
    }
}

// The first set of weights comes back as written, while the second comes back divided by 1024, so
// 512 becomes 0.5. All the expected fractions are exact in a float, which is why they can be
// compared for equality.
TEST_F(M3gDecode, SkinnedMeshKeepsRestPoseSkeletonAndWeights) {
    struct Case {
        std::vector<int32_t> weights;
        std::vector<float> expected;
    } cases[] = {
        {{1, 1, 2}, {1.0f, 1.0f, 2.0f}},
        {{512, 1024, 3}, {0.5f, 1.0f, 3.0f / 1024.0f}},
    };
    for (const Case& c : cases) {
        m3gw::Writer w;
        const auto image = w.addExternalReference("t.png");
        const auto look = addTexturedAppearance(w, image);
        const auto positions = w.addVertexArray({.values = {100, 0, 0, 0, 100, 0, 0, 0, 100}});
        const auto normals =
            w.addVertexArray({.componentSize = 1, .values = {0, 0, 1, 0, 1, 0, 1, 0, 0}});
        const auto vb = w.addVertexBuffer({.positions = positions, .normals = normals});
        const auto strips = addOneStrip(w);
        const auto bone = w.addGroup({});
        const auto skeleton = w.addGroup({.children = {bone}});
        std::vector<m3gw::BoneReference> bones;
        // Gives each vertex one record of its own, all naming the same bone; the records stay
        // separate even so.
        for (size_t i = 0; i < c.weights.size(); ++i) {
            bones.push_back({bone, static_cast<uint32_t>(i), 1, c.weights[i]});
        }
        const auto m = w.addSkinnedMesh(
            {.mesh = {.vertexBuffer = vb, .submeshes = {{strips, look.appearance}}},
             .skeleton = skeleton,
             .bones = bones});
        ASSERT_EQ(load(w.build()), 0);
        Mesh* mesh = this->mesh(static_cast<int32_t>(m));
        EXPECT_EQ(mesh->kind, MESH_SKINNED);
        // Right after loading, the rest pose and the current pose are equal. The rest pose is held
        // separately, so that skinning has unchanged values to start from.
        EXPECT_EQ(mesh->restPositions, mesh->positions);
        EXPECT_EQ(mesh->restNormals, mesh->normals);
        EXPECT_EQ(mesh->skeletonId, static_cast<int32_t>(skeleton));
        // The skeleton is also listed as a child of the mesh's node, although the file stores it
        // in a field of its own.
        EXPECT_EQ(mesh->node->childIds, std::vector<int32_t>{static_cast<int32_t>(skeleton)});
        ASSERT_EQ(mesh->boneCount, static_cast<int32_t>(c.weights.size()));
        for (size_t i = 0; i < c.weights.size(); ++i) {
            // A record takes four integers: the bone's id, the first vertex, the number of
            // vertices and the weight.
            EXPECT_EQ(mesh->boneRecords[4 * i], static_cast<int32_t>(bone));
            EXPECT_EQ(mesh->boneRecords[4 * i + 1], static_cast<int32_t>(i));
            EXPECT_EQ(mesh->boneRecords[4 * i + 2], 1);
            // The weight is a float whose bits are stored in an integer slot; reading that slot as
            // a number would give a meaningless value.
            EXPECT_EQ(std::bit_cast<float>(mesh->boneRecords[4 * i + 3]), c.expected[i]);
        }
    }
}

// Two textures share one image but keep their own wrap modes. An image stored inside the file has
// no name, so one is made up for it.
TEST_F(M3gDecode, TexturesTakeTheirFileNameAndWrapModes) {
    m3gw::Writer w;
    const auto shared = w.addExternalReference("images/shared texture.png");
    const auto pixels = w.addImage2D({.width = 1, .height = 1, .pixels = {1, 2, 3}});
    const auto a =
        w.addTexture2D({.image = shared, .wrapS = m3gw::WRAP_CLAMP, .wrapT = m3gw::WRAP_REPEAT});
    // 7 is not a wrap mode, and the decoder turns it into 0 rather than into a default; the valid
    // mode beside it is still converted.
    const auto b = w.addTexture2D({.image = shared, .wrapS = 7, .wrapT = m3gw::WRAP_CLAMP});
    const auto c = w.addTexture2D({.image = pixels});
    ASSERT_EQ(load(w.build()), 0);
    struct Expect {
        m3gw::ObjectIndex id;
        const char* file;
        GLenum wrapS, wrapT;
    } expected[] = {
        {a, "images/shared texture.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {b, "images/shared texture.png", 0, GL_CLAMP_TO_EDGE},
        {c, "map_image2.png", GL_REPEAT, GL_REPEAT},
    };
    // One entry per texture, not per image: the shared image does not merge the first two.
    ASSERT_EQ(scene->textures.entries.size(), 3u);
    for (const Expect& e : expected) {
        Texture* texture = textureContainerFind(scene->textures, e.id);
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->fileName, e.file);
        EXPECT_EQ(texture->wrapS, e.wrapS);
        EXPECT_EQ(texture->wrapT, e.wrapT);
    }
}

// Colour bytes are spread over 0 to 65535 by multiplying by 257, so 255 becomes 65535 and 128
// becomes 32896. The top is therefore 65535 and not the 65536 that stands for 1.0 in the other
// fields.
TEST_F(M3gDecode, LightValuesBecomeFixedAndColoursSpanTheFullRange) {
    m3gw::Writer w;
    const auto l = w.addLight({.attenuationConstant = 0.5f,
                               .attenuationLinear = 0.25f,
                               .attenuationQuadratic = 2.0f,
                               .color = {255, 128, 0},
                               .mode = m3gw::LIGHT_MODE_SPOT,
                               .intensity = 2.5f,
                               .spotAngle = 30.0f,
                               .spotExponent = 4.0f});
    ASSERT_EQ(load(w.build()), 0);
    ASSERT_EQ(scene->lights.lights.size(), 1u);
    const SceneLight& light = *scene->lights.lights[0];
    EXPECT_EQ(light.id, static_cast<int32_t>(l));
    // A light also has a node with the same id, which gives it its place in the scene.
    EXPECT_EQ(light.node->id, static_cast<int32_t>(l));
    EXPECT_EQ(light.mode, LIGHT_SPOT);
    EXPECT_EQ(light.color, (std::array<Fixed, 4>{65535, 32896, 0, 0}));
    // Stored beside the colour and not multiplied into it; the colour above is unaffected by 2.5.
    EXPECT_EQ(light.intensity, 5 * F1 / 2);
    EXPECT_EQ(light.spotCutoff, 30 * F1);
    EXPECT_EQ(light.spotExponent, 4 * F1);
    EXPECT_EQ(light.attenuationConstant, F1 / 2);
    EXPECT_EQ(light.attenuationLinear, F1 / 4);
    EXPECT_EQ(light.attenuationQuadratic, 2 * F1);
}

// A generic projection is given as a matrix, so there is no field of view, near or far value to
// take over and all three stay zero. The camera still gets its node, so a present node does not
// prove that these values are usable.
TEST_F(M3gDecode, GenericCameraLeavesTheValuesAlone) {
    m3gw::Writer w;
    const auto camera = w.addCamera({.projection = m3gw::PROJECTION_GENERIC});
    w.addWorld({.activeCamera = camera});
    ASSERT_EQ(load(w.build()), 0);
    ASSERT_NE(scene->cameraNode, nullptr);
    EXPECT_FLOAT_EQ(scene->camera.fovY, 0.0f);
    EXPECT_FLOAT_EQ(scene->camera.near, 0.0f);
    EXPECT_FLOAT_EQ(scene->camera.far, 0.0f);
}

}  // namespace
}  // namespace brisquel::testing
