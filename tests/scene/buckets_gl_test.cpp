// Bucket rows, mesh linking and buffer objects on Mesa, with scenes built by hand.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scene/buckets.h"
#include "scene/mesh_draw.h"
#include "scene/scene_context.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

constexpr Fixed F1 = FIXED_ONE;

// A scene filled by hand, with a GL context for the cases that draw or upload. A case adds its
// textures and meshes first and then calls build or meshListLink, as both work on what the lists
// hold at that moment.
class Buckets : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok());
        auto config = sceneTestConfigNew(0, "/d/", "f.m3g", "/p/", 0, 64, 64, 0);
        scene = sceneContextNew(*config);
    }
    void TearDown() override { sceneContextFree(std::move(scene)); }

    // The scene's list owns the texture; the plain pointer returned is for comparing and is good
    // while the scene keeps it. The bytes per pixel decide the row: 3 for RGB, 4 for RGBA, and 0
    // stands for an image that failed to load.
    Texture* addTexture(uint32_t id, int32_t bytesPerPixel) {
        auto texture = textureNew();
        texture->id = id;
        texture->image.bytesPerPixel = bytesPerPixel;
        return scene->textures.entries.emplace_back(std::move(texture)).get();
    }

    Mesh* addMesh(int32_t id, int32_t textureId, uint8_t kind) {
        auto mesh = meshNew();
        mesh->id = id;
        mesh->textureId = textureId;
        mesh->vertexCount = 2;
        // Two vertices, (1, 2, 3) and (-1, 5, 0) in fixed point, whose lows and highs are mixed so
        // that a box has to be found axis by axis.
        mesh->positions = {F1, 2 * F1, 3 * F1, -F1, 5 * F1, 0};
        auto node = transformNew();
        // The node takes the mesh's id, which is what lets the two be matched again when they are
        // linked.
        node->id = id;
        return meshListAdd(scene->meshes, std::move(mesh), std::move(node), kind);
    }

    // Links textures (the skinned set-up is not wanted here) and builds the rows.
    void build() {
        for (auto& mesh : scene->meshes.meshes) {
            // Has to be done before the rows are built, since meshes are sorted into buckets by
            // their texture.
            mesh->texture =
                textureContainerFind(scene->textures, static_cast<uint32_t>(mesh->textureId));
        }
        sceneBuildBuckets(scene->textures);
    }

    // The mesh ids of one bucket in drawing-list order, with -1 for a node that has no mesh. The
    // bucket must exist, as the index is not checked; the cases check a row's size first where
    // that is in doubt.
    std::vector<int32_t> meshIds(int row, size_t bucket) const {
        std::vector<int32_t> ids;
        for (const BucketNode& node : scene->bucketRows[static_cast<size_t>(row)][bucket].nodes) {
            ids.push_back(node.mesh != nullptr ? node.mesh->id : -1);
        }
        return ids;
    }

    // Made with the fixture, before SetUp, and destroyed after TearDown has freed the scene, so
    // the context is there for the scene's whole life.
    testing::HeadlessGl gl{64, 64};
    std::unique_ptr<SceneContext> scene;
};

TEST_F(Buckets, WithoutLightsRowsSixAndSevenHaveOneEmptyBucket) {
    addTexture(1, 3);
    addMesh(557, 1, MESH_STATIC);
    addMesh(462, 1, MESH_STATIC);
    build();
    // Both meshes that these rows look for are in the scene, so it is the missing lights that keep
    // them empty.
    for (int row : {ROW_UNLIT, ROW_FIRST}) {
        ASSERT_EQ(scene->bucketRows[static_cast<size_t>(row)].size(), 1u);
        EXPECT_TRUE(scene->bucketRows[static_cast<size_t>(row)][0].nodes.empty());
        EXPECT_EQ(scene->bucketRows[static_cast<size_t>(row)][0].texture, nullptr);
    }
    // The order within a bucket is the order in which the meshes were added, not that of their
    // ids.
    EXPECT_EQ(meshIds(ROW_STATIC_RGB, 0), (std::vector<int32_t>{557, 462}));
    for (size_t row = 8; row < SCENE_BUCKET_ROWS; ++row) {
        EXPECT_TRUE(scene->bucketRows[row].empty());
    }
}

// With lights the two meshes are also in rows 6 and 7; a missing one is kept as null.
TEST_F(Buckets, WithLightsRowsSixAndSevenHoldTheirMeshes) {
    // Set before build, because the content flags are read while the rows are made.
    scene->content |= CONTENT_LIGHTS;
    addTexture(1, 3);
    addMesh(557, 1, MESH_MOVING);
    build();
    EXPECT_EQ(meshIds(ROW_UNLIT, 0), (std::vector<int32_t>{557}));
    // Mesh 462 was not added, so its place is held by a node without a mesh, which meshIds shows
    // as -1.
    EXPECT_EQ(meshIds(ROW_FIRST, 0), (std::vector<int32_t>{-1}));
    // Being in the special row does not take mesh 557 out of its ordinary one.
    EXPECT_EQ(meshIds(ROW_MOVING_RGB, 0), (std::vector<int32_t>{557}));
}

TEST_F(Buckets, RowsByKindAndFormatInTextureOrder) {
    Texture* rgbA = addTexture(10, 3);
    Texture* rgba = addTexture(11, 4);
    addTexture(12, 0);  // the image failed to load
    Texture* rgbB = addTexture(13, 3);
    addTexture(14, 3);  // used by no mesh
    // Added before mesh 101 but with a later texture: the buckets must follow the texture list, so
    // 101 lands in the first static bucket and 100 in the second.
    addMesh(100, 13, MESH_STATIC);
    addMesh(101, 10, MESH_STATIC);
    addMesh(102, 10, MESH_MOVING);
    addMesh(103, 11, MESH_MOVING);
    addMesh(104, 11, MESH_STATIC);
    addMesh(105, 12, MESH_STATIC);   // failed texture: no bucket, never drawn
    addMesh(106, 99, MESH_STATIC);   // names no texture
    addMesh(107, 10, MESH_SKINNED);  // skinned meshes get their bucket too
    addMesh(108, 11, MESH_SKINNED);
    addMesh(109, 13, MESH_STATIC);
    build();

    struct Expect {
        int row;
        std::vector<Texture*> textures;
    };
    const Expect expected[] = {
        {ROW_MOVING_RGB, {rgbA}},  {ROW_STATIC_RGB, {rgbA, rgbB}}, {ROW_SKINNED_RGB, {rgbA}},
        {ROW_MOVING_RGBA, {rgba}}, {ROW_STATIC_RGBA, {rgba}},      {ROW_SKINNED_RGBA, {rgba}},
    };
    for (const Expect& e : expected) {
        const auto& row = scene->bucketRows[static_cast<size_t>(e.row)];
        // The exact size also shows that the failed texture 12 and the unused texture 14 got no
        // bucket.
        ASSERT_EQ(row.size(), e.textures.size()) << "row " << e.row;
        for (size_t b = 0; b < row.size(); ++b) {
            EXPECT_EQ(row[b].texture, e.textures[b]) << "row " << e.row << " bucket " << b;
            EXPECT_EQ(row[b].scene, scene.get());
        }
    }
    EXPECT_EQ(meshIds(ROW_STATIC_RGB, 0), (std::vector<int32_t>{101}));
    EXPECT_EQ(meshIds(ROW_STATIC_RGB, 1), (std::vector<int32_t>{100, 109}));
    EXPECT_EQ(meshIds(ROW_MOVING_RGBA, 0), (std::vector<int32_t>{103}));
    EXPECT_EQ(meshIds(ROW_SKINNED_RGBA, 0), (std::vector<int32_t>{108}));
    // Counts of rows 1, 0, 2, 4, 3, 5.
    const std::array<int32_t, 6> counts = {2, 1, 1, 1, 1, 1};
    // The 2 is the static RGB row, which has a bucket for texture 10 and one for texture 13; the
    // other five rows have one each.
    EXPECT_EQ(scene->textures.bucketCount, counts);

    // Every drawable mesh sits in exactly one bucket of rows 0 to 5; 105 and 106 in none.
    for (const auto& mesh : scene->meshes.meshes) {
        int found = 0;
        for (int row = 0; row < 6; ++row) {
            for (const RenderBucket& bucket : scene->bucketRows[static_cast<size_t>(row)]) {
                for (const BucketNode& node : bucket.nodes) {
                    // Compares the mesh itself and not its id, so a copy in a bucket would not be
                    // counted.
                    found += node.mesh == mesh.get() ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(found, mesh->id == 105 || mesh->id == 106 ? 0 : 1) << mesh->id;
    }
}

TEST_F(Buckets, LinkFindsTextureNodeAndBox) {
    Texture* texture = addTexture(4, 3);
    Mesh* mesh = addMesh(40, 4, MESH_MOVING);
    Mesh* orphan = addMesh(41, 5, MESH_MOVING);
    // Cleared so that the node found below can come from nowhere but the linking.
    mesh->node = nullptr;
    meshListLink(scene->meshes);
    EXPECT_EQ(mesh->texture, texture);
    ASSERT_NE(mesh->node, nullptr);
    EXPECT_EQ(mesh->node->id, 40);
    // The link goes both ways: the node must also point back to its mesh.
    EXPECT_EQ(mesh->node->mesh, mesh);
    EXPECT_EQ(orphan->texture, nullptr);
    // Taken per axis over both vertices: x from -1 to 1, y from 2 to 5, z from 0 to 3. No corner
    // of the box is a vertex.
    EXPECT_EQ(mesh->box.min, (Vec3{-F1, 2 * F1, 0}));
    EXPECT_EQ(mesh->box.max, (Vec3{F1, 5 * F1, 3 * F1}));
}

GLint bufferSize(GLenum target, GLuint name) {
    // Starts at a size no buffer can have, so a failed query is not mistaken for an empty buffer.
    GLint size = -1;
    glBindBuffer(target, name);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    // Unbinds again, because with a buffer bound GL ES reads array pointers as offsets into it.
    glBindBuffer(target, 0);
    return size;
}

// Ten vertices with texture coordinates and colours but no normals: 240 bytes.
TEST_F(Buckets, VertexBufferLayoutOfTenVertices) {
    auto mesh = meshNew();
    mesh->vertexCount = 10;
    mesh->positions.assign(30, F1);
    mesh->texCoords.assign(20, F1 / 2);
    mesh->colors.assign(40, 200);
    mesh->indices = {0, 1, 2, 3, 4, 5};
    mesh->indexCount = 6;
    // The blocks follow one another: positions take 10 * 3 * 4 = 120 bytes, texture coordinates 10
    // * 2 * 4 = 80, so colours start at 200 and their 10 * 4 bytes end at 240. A missing block has
    // the offset -1 and takes no room.
    const VertexBufferLayout layout = meshVertexBufferLayout(*mesh);
    EXPECT_EQ(layout.texCoords, 120);
    EXPECT_EQ(layout.normals, -1);
    EXPECT_EQ(layout.colors, 200);
    EXPECT_EQ(layout.size, 240);

    mesh->normals.assign(30, 0);
    const VertexBufferLayout withNormals = meshVertexBufferLayout(*mesh);
    // Normals go in ahead of the colours and push them back by 10 * 3 * 4 = 120 bytes, from 200 to
    // 320.
    EXPECT_EQ(withNormals.normals, 200);
    EXPECT_EQ(withNormals.colors, 320);
    EXPECT_EQ(withNormals.size, 360);
    // Taken out again so that the upload below has the first layout of 240 bytes.
    mesh->normals.clear();

    meshUploadBuffers(*mesh);
    ASSERT_NE(mesh->vertexBuffer, 0u);
    ASSERT_NE(mesh->indexBuffer, 0u);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, mesh->vertexBuffer), 240);
    // Six indices of two bytes each.
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer), 12);
    EXPECT_EQ(mesh->positions.size(), 30u);  // the client arrays stay
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // Freed before the error check, so that an error from deleting the buffers would show up too.
    meshFree(std::move(mesh));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A quad with every array drawn from buffer objects and from client arrays: same pixels, so
// every block sits where the pointers say.
TEST_F(Buckets, BufferAndClientDrawsGiveTheSamePicture) {
    auto mesh = meshNew();
    mesh->kind = MESH_STATIC;
    mesh->vertexCount = 4;
    mesh->positions = {-F1, -F1, 0, F1, -F1, 0, F1, F1, 0, -F1, F1, 0};
    mesh->texCoords = {0, 0, F1, 0, F1, F1, 0, F1};
    mesh->normals = {0, 0, F1, 0, 0, F1, 0, 0, F1, 0, 0, F1};
    // A different colour at each corner, and different texels below: a block read from the wrong
    // place would change the picture.
    mesh->colors = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->indexCount = 6;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texels[] = {255, 255, 255, 128, 128, 128, 64, 64, 64, 255, 255, 0};
    // A row of two RGB texels is 6 bytes. With the default alignment of 4, GL would step 8 bytes
    // per row and read the second row from the wrong place.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    // The default minifying filter needs mipmaps; with just one level the texture would be
    // incomplete and not be applied.
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    GlCapabilities caps;
    glClear(GL_COLOR_BUFFER_BIT);
    meshDraw(*mesh, caps);
    const std::vector<uint8_t> client = gl.readPixels();
    // Must come after the first draw: until here the mesh has no buffer objects, so that draw can
    // only have used the client arrays.
    meshUploadBuffers(*mesh);
    glClear(GL_COLOR_BUFFER_BIT);
    meshDraw(*mesh, caps);
    const std::vector<uint8_t> buffers = gl.readPixels();
    EXPECT_EQ(client, buffers);
    // The picture has colour in it (the draw was not empty).
    int lit = 0;
    // Four bytes per pixel, of which the alpha is left out, since a cleared picture may have it
    // set.
    for (size_t i = 0; i < client.size(); i += 4) {
        lit += client[i] + client[i + 1] + client[i + 2] > 0 ? 1 : 0;
    }
    // More than half of the 4096 pixels must have colour, or two equally black pictures would pass
    // the comparison.
    EXPECT_GT(lit, 64 * 64 / 2);
    glDeleteTextures(1, &texture);
    meshFree(std::move(mesh));
}

// A mesh without colours drawn while the colour array is on leaves the array on afterwards.
TEST_F(Buckets, MissingArrayIsOffForTheDrawOnly) {
    auto mesh = meshNew();
    mesh->vertexCount = 3;
    mesh->positions = {-F1, -F1, 0, F1, -F1, 0, 0, F1, 0};
    mesh->texCoords = {0, 0, F1, 0, 0, F1};
    mesh->indices = {0, 1, 2};
    mesh->indexCount = 3;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The colour array is on with a null pointer and no buffer bound, so meshDraw has to switch it
    // off for this mesh or the draw would read from address zero.
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    meshDraw(*mesh, GlCapabilities{});
    EXPECT_EQ(glIsEnabled(GL_COLOR_ARRAY), GL_TRUE);
    // The normals are missing as well, but their array was off before: putting things back must
    // not switch it on.
    EXPECT_EQ(glIsEnabled(GL_NORMAL_ARRAY), GL_FALSE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    meshFree(std::move(mesh));
}

}  // namespace
}  // namespace brisquel
