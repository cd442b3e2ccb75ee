// Skinned meshes: weight normalisation, palette batches and their merge, software skinning of
// dirty bones, and the matrix-palette path against software skinning on a real context with
// recording palette entry points (Mesa has no matrix palette).
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <vector>

#include "math/fixed.h"
#include "math/mat4.h"
#include "scene/mesh.h"
#include "scene/scene_context.h"
#include "scene/skinning.h"
#include "scene/transform.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// Binds the vertices first .. first + count - 1 to one bone with one weight. Ranges may overlap,
// and a bone may appear in several records.
struct BoneRecord {
    int32_t bone;
    int32_t first;
    int32_t count;
    float weight;
};

// A root group (id 1) with bones 2, 3, 4 and 5 as its children, and one skinned mesh (id 10)
// whose vertices lie along the x axis.
struct SkinnedScene {
    // The context owns the mesh and the nodes; the mesh pointer below only refers into its list
    // and dies with it.
    std::unique_ptr<SceneContext> scene;
    Mesh* mesh = nullptr;

    SkinnedScene(int32_t vertexCount, const std::vector<uint16_t>& indices,
                 const std::vector<BoneRecord>& records, bool palette = false,
                 int32_t paletteLimit = 9, int32_t vertexUnits = 4) {
        auto config = sceneTestConfigNew(0, "data/", "none.m3g", "", 1000, 480, 640, 0);
        scene = sceneContextNew(*config);
        // The capabilities have to be in place before skinSetup at the end, since they decide
        // whether it prepares software bindings or palette batches. The entry points are not set
        // here, so a test that draws passes its own set of capabilities.
        scene->caps.hasMatrixPalette = palette ? 1 : 0;
        scene->caps.maxPaletteMatrices = paletteLimit;
        scene->caps.maxVertexUnits = vertexUnits;
        auto root = transformNew();
        root->id = 1;
        Transform* rootNode = transformListAdd(scene->transforms, std::move(root));
        for (int32_t id = 2; id <= 5; ++id) {
            auto bone = transformNew();
            bone->id = id;
            mat4Identity(bone->world);
            // Elements 12 to 14 of a matrix hold its translation. The bones stand one unit apart
            // along x: ids 2, 3, 4 and 5 at 0, 1, 2 and 3.
            bone->world[12] = (id - 2) * FIXED_ONE;
            bone->parent = rootNode;
            // The link goes both ways, but the children are plain pointers: the transform list is
            // the owner.
            rootNode->children.push_back(transformListAdd(scene->transforms, std::move(bone)));
        }
        // The count is a field of its own and has to be kept equal to the number of children by
        // hand.
        rootNode->childCount = static_cast<int32_t>(rootNode->children.size());

        auto skinned = meshNew();
        skinned->id = 10;
        skinned->vertexCount = vertexCount;
        for (int32_t v = 0; v < vertexCount; ++v) {
            // Vertex v sits at x = v / 2 and y = 1, with its normal pointing up. Vertex 3, for
            // example, is at (1.5, 1, 0).
            skinned->positions.insert(skinned->positions.end(), {v * FIXED_ONE / 2, FIXED_ONE, 0});
            skinned->normals.insert(skinned->normals.end(), {0, FIXED_ONE, 0});
        }
        // Skinning reads the rest arrays and writes its result to positions, so without a separate
        // copy each update would start from already deformed vertices.
        skinned->restPositions = skinned->positions;
        skinned->restNormals = skinned->normals;
        // The values do not matter, but the array must not be empty: the array test at the end
        // counts on this mesh having texture coordinates.
        skinned->texCoords.assign(2 * vertexCount, 0);
        skinned->indices = indices;
        skinned->indexCount = static_cast<int32_t>(indices.size());
        skinned->skeletonId = 1;
        skinned->boneCount = static_cast<int32_t>(records.size());
        for (const BoneRecord& r : records) {
            // A record is four integers, and the weight travels as the bit pattern of its float.
            // Converting the value instead would turn 0.3 into 0.
            skinned->boneRecords.insert(
                skinned->boneRecords.end(),
                {r.bone, r.first, r.count, std::bit_cast<int32_t>(r.weight)});
        }
        auto node = transformNew();
        node->id = 10;
        mesh = meshListAdd(scene->meshes, std::move(skinned), std::move(node), MESH_SKINNED);
        mesh->node = transformListFind(scene->transforms, 10);
        // Set-up comes last because it needs the records, the skeleton id, the bones in the list
        // and the limits all together.
        skinSetup(*mesh, *scene);
    }

    // The lookup result is dereferenced unchecked, so the id has to be one that the constructor
    // added.
    Transform& bone(int32_t id) { return *transformListFind(scene->transforms, id); }

    // Moves a bone to a new pose the way the animation does: world, then skin matrix, dirty.
    void pose(int32_t id, Fixed angle, Fixed dy) {
        Transform& b = bone(id);
        Mat4 world;
        mat4Identity(world);
        mat4Translate(world, b.world[12], fixedAdd(b.world[13], dy), b.world[14]);
        mat4Rotate(world, angle, 0, 0, FIXED_ONE);
        b.world = world;
        // The inverse bind matrix applies first and takes a rest vertex into the bone's own space;
        // the new world matrix then carries it to the pose.
        mat4Multiply(b.world, *b.inverseBind, *b.skinMatrix);
        b.dirty = 1;
    }
};

// The ids of the four bones, which stand at x = 0, 1, 2 and 3.
constexpr int32_t A = 2, B = 3, C = 4, D = 5;

TEST(Skinning, OverlappingWeightsAreNormalisedForPositionsOnly) {
    SkinnedScene s(3, {0, 1, 2}, {{A, 0, 3, 0.3f}, {B, 0, 3, 0.9f}});
    ASSERT_EQ(s.mesh->bones.size(), 2u);
    // The weights add up to 1.2, so 0.3 becomes 0.25 (16384) and 0.9 becomes 0.75 (49152). The
    // normals below keep 0.3 and 0.9 as they were given.
    EXPECT_NEAR(s.mesh->bones[0].positions[1].weight, 16384, 1);
    EXPECT_NEAR(s.mesh->bones[1].positions[1].weight, 49152, 1);
    EXPECT_EQ(s.mesh->bones[0].normals[1].weight, static_cast<Fixed>(0.3f * 65536.0));
    EXPECT_EQ(s.mesh->bones[1].normals[1].weight, static_cast<Fixed>(0.9f * 65536.0));
    EXPECT_EQ(s.scene->meshes.skinnedCount, 1);
}

TEST(Skinning, BoneRangesOutsideTheMeshBindOnlyItsVertices) {
    // With four vertices, the range from 2 is cut to vertices 2 and 3, and the one from 7 has
    // nothing left. A range with a negative start binds nothing at all, even though -1 .. 0 would
    // reach vertex 0.
    SkinnedScene s(4, {0, 1, 2}, {{A, 2, 100, 1.0f}, {B, 7, 3, 1.0f}, {C, -1, 2, 1.0f}});
    EXPECT_EQ(s.mesh->bones[0].count, 2);
    EXPECT_EQ(s.mesh->bones[1].count, 0);
    EXPECT_EQ(s.mesh->bones[2].count, 0);
}

TEST(SkinningPalette, FourInfluencesKeepTheFirstThreeStrongestFirst) {
    // Vertex 0 under A 0.1, B 0.4, C 0.2, D 0.3 in binding order; U = 4 but W stops at 3.
    SkinnedScene s(3, {0, 1, 2},
                   {{A, 0, 3, 0.1f}, {B, 0, 1, 0.4f}, {C, 0, 1, 0.2f}, {D, 0, 1, 0.3f}}, true, 9,
                   4);
    // Three is the ceiling even when the hardware offers four units. The selection goes by binding
    // order and the sorting comes after it: D is dropped with 0.3 although A stays with 0.1.
    ASSERT_EQ(s.mesh->influences, 3);
    const Fixed* w = s.mesh->weights.data();
    // B, C, A renormalised: 4/7, 2/7, 1/7.
    EXPECT_NEAR(w[0], 65536 * 4 / 7, 3);
    EXPECT_NEAR(w[1], 65536 * 2 / 7, 3);
    EXPECT_NEAR(w[2], 65536 / 7, 3);
    EXPECT_NEAR(w[0] + w[1] + w[2], 65536, 3);
    // Vertex 1 has A alone: one weight of 1.0 and zeros after it.
    EXPECT_EQ(w[3], 65536);
    // Each vertex takes up as many weights as the mesh has influences, here three, so vertex 1
    // starts at w[3] and unused places are filled with zero.
    EXPECT_EQ(w[4], 0);
    EXPECT_EQ(w[5], 0);
    ASSERT_EQ(s.mesh->batchCount, 1);
    const PaletteBatch& batch = s.mesh->batches[0];
    EXPECT_EQ(batch.boneCount, 3) << "D was dropped, so it takes no palette slot";
    // Slots are given out as bones are first met, and vertex 0 lists its bones strongest first,
    // hence B, C, A.
    EXPECT_EQ(batch.bones[0], &s.bone(B));
    EXPECT_EQ(batch.bones[1], &s.bone(C));
    EXPECT_EQ(batch.bones[2], &s.bone(A));
    EXPECT_TRUE(s.mesh->bones.empty()) << "palette skinning frees the bindings";
    EXPECT_EQ(s.mesh->boneCount, 0);
}

// Triangles with the bone sets {A, B}, {B, A} and {A, B, C}.
std::vector<BoneRecord> threeTriangleBones() {
    // Each vertex has a single bone, so the weights stay out of the way and only the bone sets
    // steer the batching. Vertices 0 to 2 are under A, B, A, vertices 3 to 5 under B, A, B and
    // vertices 6 to 8 under A, B, C.
    return {{A, 0, 1, 1.0f}, {B, 1, 1, 1.0f}, {A, 2, 1, 1.0f}, {B, 3, 1, 1.0f}, {A, 4, 1, 1.0f},
            {B, 5, 1, 1.0f}, {A, 6, 1, 1.0f}, {B, 7, 1, 1.0f}, {C, 8, 1, 1.0f}};
}

TEST(SkinningPalette, SameBoneSetsShareABatchAndMergeBelowThePaletteLimit) {
    SkinnedScene s(9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, threeTriangleBones(), true, 9);
    // The first two triangles have the same set in a different order and share a batch. The third
    // lacks only C there, and 2 + 1 = 3 is below 9, so it joins too.
    ASSERT_EQ(s.mesh->batchCount, 1);
    const PaletteBatch& batch = s.mesh->batches[0];
    ASSERT_EQ(batch.boneCount, 3);
    EXPECT_EQ(batch.bones[0], &s.bone(A));
    EXPECT_EQ(batch.bones[1], &s.bone(B));
    EXPECT_EQ(batch.bones[2], &s.bone(C));
    EXPECT_EQ(batch.indexCount, 9);
    EXPECT_EQ(batch.indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Vertex 8 is under C, which sits in slot 2; W is 1.
    ASSERT_EQ(batch.matrixIndices.size(), 9u);
    // The matrix indices are looked up by the vertex number in the mesh and give a slot of this
    // batch, not a bone id. Vertex 3 is under B, which is slot 1.
    EXPECT_EQ(batch.matrixIndices[8], 2);
    EXPECT_EQ(batch.matrixIndices[3], 1);
}

TEST(SkinningPalette, MergeIsRefusedWhenThePaletteWouldReachTheLimit) {
    SkinnedScene s(9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, threeTriangleBones(), true, 3);
    // The limit holds only for merging: the second batch below has three bones of its own, which
    // is as many as the limit. A and B take slots in both batches.
    ASSERT_EQ(s.mesh->batchCount, 2) << "2 bones + 1 missing is not below 3";
    EXPECT_EQ(s.mesh->batches[0].boneCount, 2);
    EXPECT_EQ(s.mesh->batches[0].indexCount, 6);
    EXPECT_EQ(s.mesh->batches[1].boneCount, 3);
    EXPECT_EQ(s.mesh->batches[1].indexCount, 3);
}

TEST(SkinningSoftware, OnlyDirtyBonesAreRecomputed) {
    SkinnedScene s(4, {0, 1, 2}, {{A, 0, 2, 1.0f}, {B, 2, 2, 1.0f}});
    // The set-up pass ran before any bone was dirty: every contribution is still zero.
    EXPECT_EQ(s.mesh->positions[0], 0);
    s.pose(A, 0, FIXED_ONE);
    s.pose(B, 0, 2 * FIXED_ONE);
    skinUpdateSoftware(*s.mesh);
    // The rest height is 1, so bone A raised by 1 gives 2, and bone B raised by 2 gives 3 for
    // vertex 2.
    EXPECT_EQ(s.mesh->positions[1], 2 * FIXED_ONE) << "vertex 0 raised by bone A";
    EXPECT_EQ(s.mesh->positions[3 * 2 + 1], 3 * FIXED_ONE) << "vertex 2 raised by bone B";

    // B moves again but is not marked dirty: its cached contribution stays.
    s.bone(A).dirty = 0;
    s.pose(B, 0, 5 * FIXED_ONE);
    // The flag is cleared by hand because pose() has just set it. The skin matrix is new while the
    // flag says otherwise, so unchanged positions prove that the update goes by the flag.
    s.bone(B).dirty = 0;
    skinUpdateSoftware(*s.mesh);
    EXPECT_EQ(s.mesh->positions[1], 2 * FIXED_ONE);
    EXPECT_EQ(s.mesh->positions[3 * 2 + 1], 3 * FIXED_ONE);
}

TEST(SkinningSphere, RadiusReachesTheFarthestBoneAndItsVertices) {
    SkinnedScene s(4, {0, 1, 2}, {{A, 0, 1, 1.0f}, {C, 1, 3, 1.0f}});
    // The root has four children, so it is the hub; C is 2 units out. Its vertices, moved into
    // its bind space, reach at most |(0.5 - 2, 1, 0)| = 1.803 further (vertex 1 at x = 0.5).
    EXPECT_EQ(s.mesh->sphere.centre, &s.bone(1).world);
    // C's part is the larger one: its distance of 2 plus its farthest vertex, where sqrt(1.5 x 1.5
    // + 1) = 1.803. Bone A sits at the root and reaches only 1, to vertex 0.
    EXPECT_NEAR(s.mesh->sphere.radius / 65536.0, 2.0 + 1.803, 0.01);
}

// Recording stand-ins for the palette entry points.
struct PaletteRecord {
    int32_t weightSize = 0;
    // Both array pointers are kept as handed over, without a copy, so they can be read only while
    // the mesh is alive.
    const Fixed* weights = nullptr;
    int32_t indexSize = 0;
    const uint8_t* matrixIndices = nullptr;
    std::vector<GLuint> slotsLoaded;
    int loads = 0;
};
// The entry points are plain functions with no argument for user data, so the recordings have to
// be global. Each test clears them before it draws.
std::vector<PaletteRecord> recorded;

void recordCurrentPalette(GLuint index) {
    // The last record must already exist, so within a batch the weight pointer has to be set
    // before any other palette call.
    recorded.back().slotsLoaded.push_back(index);
}
// Which surface arrays GL would read during the palette draw: texture coordinates, colours,
// normals.
std::vector<std::array<bool, 3>> arraysAtDraw;

void recordLoadFromModelView() {
    ++recorded.back().loads;
    // One entry is added per matrix load and not per batch, so a mesh with a single bone yields
    // exactly one.
    arraysAtDraw.push_back({glIsEnabled(GL_TEXTURE_COORD_ARRAY) == GL_TRUE,
                            glIsEnabled(GL_COLOR_ARRAY) == GL_TRUE,
                            glIsEnabled(GL_NORMAL_ARRAY) == GL_TRUE});
}
void recordMatrixIndexPointer(GLint size, GLenum, GLsizei, const void* pointer) {
    recorded.back().indexSize = size;
    recorded.back().matrixIndices = static_cast<const uint8_t*>(pointer);
}
void recordWeightPointer(GLint size, GLenum, GLsizei, const void* pointer) {
    // The weight pointer opens a new record, which makes the records line up one to one with the
    // batches, in drawing order.
    recorded.push_back(PaletteRecord{});
    recorded.back().weightSize = size;
    recorded.back().weights = static_cast<const Fixed*>(pointer);
}

GlCapabilities recordingCaps() {
    GlCapabilities caps{};
    caps.hasMatrixPalette = 1;
    caps.glCurrentPaletteMatrixOES = recordCurrentPalette;
    caps.glLoadPaletteFromModelViewMatrixOES = recordLoadFromModelView;
    caps.glMatrixIndexPointerOES = recordMatrixIndexPointer;
    caps.glWeightPointerOES = recordWeightPointer;
    return caps;
}

TEST(SkinningPaletteGl, PaletteDrawReproducesSoftwareSkinningVertexByVertex) {
    testing::HeadlessGl gl;
    ASSERT_TRUE(gl.ok());
    // Twelve vertices under one to three bones with mixed weights.
    const std::vector<uint16_t> indices{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 5, 8};
    const std::vector<BoneRecord> records{
        {A, 0, 6, 0.5f}, {B, 3, 6, 0.25f}, {C, 5, 7, 0.75f}, {D, 0, 2, 0.5f}, {B, 9, 3, 0.25f}};
    SkinnedScene software(12, indices, records, false);
    // The vertices have at most three bones each, so three influences lose nothing and both paths
    // can agree. The four bones together do not fit a palette of three, which forces several
    // batches.
    SkinnedScene palette(12, indices, records, true, 3, 3);
    // Both scenes take the same poses in the same order, so their skin matrices are equal and a
    // difference can only come from the skinning path.
    for (SkinnedScene* s : {&software, &palette}) {
        s->pose(A, 30 * FIXED_ONE, FIXED_ONE);
        s->pose(B, -45 * FIXED_ONE, 0);
        s->pose(C, 10 * FIXED_ONE, -FIXED_ONE / 2);
        s->pose(D, 90 * FIXED_ONE, 3 * FIXED_ONE);
    }
    skinUpdateSoftware(*software.mesh);

    const GlCapabilities caps = recordingCaps();
    recorded.clear();
    // Palette matrices are loaded from the model-view matrix, so drawing overwrites it; the push
    // and pop keep that away from the rest.
    glPushMatrix();
    meshDrawPalette(*palette.mesh, caps);
    glPopMatrix();

    const Mesh& mesh = *palette.mesh;
    ASSERT_GT(mesh.batchCount, 1) << "a palette of 3 should split this mesh";
    ASSERT_EQ(recorded.size(), static_cast<size_t>(mesh.batchCount));
    int checked = 0;
    for (int32_t b = 0; b < mesh.batchCount; ++b) {
        const PaletteBatch& batch = mesh.batches[b];
        const PaletteRecord& r = recorded[b];
        ASSERT_EQ(r.weightSize, mesh.influences);
        ASSERT_EQ(r.indexSize, mesh.influences);
        ASSERT_EQ(r.loads, batch.boneCount);
        ASSERT_EQ(r.slotsLoaded.size(), static_cast<size_t>(batch.boneCount));
        for (int32_t j = 0; j < batch.boneCount; ++j) {
            EXPECT_EQ(r.slotsLoaded[j], static_cast<GLuint>(j));
        }
        // What GL would compute for each vertex of the batch from the handed-over arrays.
        for (uint16_t v : batch.indices) {
            double blended[3] = {0, 0, 0};
            for (int32_t t = 0; t < r.weightSize; ++t) {
                const double w = r.weights[v * r.weightSize + t] / 65536.0;
                // A place with no weight is padding and adds nothing, so its matrix index is not
                // followed.
                if (w == 0) {
                    continue;
                }
                // The matrix index is a slot of the batch, and the slot leads to the bone whose
                // matrix was loaded there.
                const Transform* bone = batch.bones[r.matrixIndices[v * r.indexSize + t]];
                Vec3 p{mesh.restPositions[3 * v], mesh.restPositions[3 * v + 1],
                       mesh.restPositions[3 * v + 2]};
                mat4TransformPoint(*bone->skinMatrix, p);
                blended[0] += w * p.x;
                blended[1] += w * p.y;
                blended[2] += w * p.z;
            }
            for (int axis = 0; axis < 3; ++axis) {
                // The tolerance of 24 raw units, about 0.0004, leaves room for fixed-point
                // rounding in weights and matrices.
                EXPECT_NEAR(blended[axis], software.mesh->positions[3 * v + axis], 24)
                    << "vertex " << v << " axis " << axis;
            }
            ++checked;
        }
    }
    // Fifteen indices went in and fifteen must come out over all batches, so no triangle is lost
    // or drawn twice. Vertices 2, 5 and 8 are used twice and therefore checked twice.
    EXPECT_EQ(checked, static_cast<int>(indices.size()));
    EXPECT_FALSE(glIsEnabled(GL_MATRIX_PALETTE_OES));
}

TEST(SkinningPaletteGl, OnlyTheMeshsOwnArraysAreReadAndTheFramesAreRestored) {
    testing::HeadlessGl gl;
    ASSERT_TRUE(gl.ok());
    SkinnedScene palette(6, {0, 1, 2, 3, 4, 5}, {{A, 0, 6, 1.0f}}, true);
    const GlCapabilities caps = recordingCaps();
    // The frame leaves all three on, pointing at a one-vertex mesh drawn before.
    const Fixed lastMesh[4] = {};
    glTexCoordPointer(2, GL_FIXED, 0, lastMesh);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, lastMesh);
    glNormalPointer(GL_FIXED, 0, lastMesh);
    struct Case {
        const char* name;
        void (*draw)(const Mesh&, const GlCapabilities&);
        std::array<bool, 3> during;  // this mesh has texture coordinates and normals, no colours
    };
    const Case cases[] = {{"surface", meshDrawPalette, {true, false, true}},
                          {"shadow", meshDrawPaletteShadow, {false, false, false}}};
    for (const Case& c : cases) {
        for (GLenum array : {GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY}) {
            glEnableClientState(array);
        }
        recorded.clear();
        arraysAtDraw.clear();
        c.draw(*palette.mesh, caps);
        // One bone makes one batch with one matrix load, so there is a single snapshot to compare.
        ASSERT_EQ(arraysAtDraw.size(), 1u) << c.name;
        EXPECT_EQ(arraysAtDraw[0], c.during) << c.name;
        for (GLenum array : {GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY}) {
            // Both draws must turn back on what they turned off, because the frame expects its
            // arrays as it left them. Turning them off afterwards lets each case start by enabling
            // all three itself.
            EXPECT_TRUE(glIsEnabled(array)) << c.name << " left array " << array << " off";
            glDisableClientState(array);
        }
    }
}

}  // namespace
}  // namespace brisquel
