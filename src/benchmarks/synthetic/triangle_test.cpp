/*
 * Measures how fast two meshes draw with vertex colours, with textures or with both. The shared
 * base loads the scene, makes one random colour array and sets the GL state for the test id; the
 * derived classes differ only in how they render. Each render clears, turns the view one step,
 * draws the meshes that have the needed data and counts a frame for the final rate. Init must
 * succeed before render, because the array pointers and enabled arrays it leaves behind are used
 * there.
 */
#include "benchmarks/synthetic/triangle_test.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cstdlib>

#include "benchmarks/synthetic/car_scene.h"
#include "core/catalogue.h"
#include "core/test_family.h"
#include "core/test_result.h"
#include "m3g/scene_load.h"
#include "platform/registry.h"
#include "scene/scene_setup.h"
#include "scene/texture_container.h"

namespace brisquel {
namespace {

// 803 has no constant: init handles it in the default branch.
constexpr TestId TRIANGLE_FLAT_ID = 800;
constexpr TestId TRIANGLE_SMOOTH_ID = 801;
constexpr TestId TRIANGLE_TEXTURED_ID = 802;

GLuint textureName(const Mesh* mesh) {
    return mesh != nullptr && mesh->texture != nullptr ? mesh->texture->glName : 0;
}

// Binds first because filters are stored in the texture object. A nearest minifying filter also
// needs no mipmap levels.
void nearestFilters(const Mesh* mesh) {
    glBindTexture(GL_TEXTURE_2D, textureName(mesh));
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// One more degree about (1, 0, 1) each frame; the modelview is never reset.
void spin() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Angle and axis are 16.16 fixed point, so FIXED_ONE is one degree and 360 frames make a full
    // turn.
    glRotatex(FIXED_ONE, FIXED_ONE, 0, FIXED_ONE);
}

void draw(const Mesh& mesh) {
    glDrawElements(mesh.primitive, mesh.indexCount, GL_UNSIGNED_SHORT, mesh.indices.data());
}

}  // namespace

TriangleTest::TriangleTest(TestId id, const RunEnvironment* env)
    : testId_(id),
      scene_(ownScene(carSceneCreate(env != nullptr ? *env : *runEnvironmentCreateEmpty(),
                                     CAR_SCENE_OPTIONS))) {}

int32_t TriangleTest::init(GraphicsContext* graphics) {
    SceneContext& scene = *scene_;
    const int32_t code = sceneContextInit(scene, graphics);
    if (code != 0) {
        return code;
    }
    meshB_ = meshListFind(scene.meshes, CAR_MESH_B_ID);
    meshA_ = meshListFind(scene.meshes, CAR_MESH_A_ID);
    // Needs both meshes, since the larger one sets the array's length, and must come before
    // colors_.data() is handed to GL.
    colors_ = triangleTestColors(meshA_, meshB_);

    frame_ = 0;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // GL keeps this address, not a copy. The colour-only render never sets it again, so colors_
    // must not be resized after this.
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
    glEnableClientState(GL_COLOR_ARRAY);
    // Starting point for the untextured tests; the textured branches switch texturing back on.
    glDisable(GL_TEXTURE_2D);
    // No normals are drawn: the scene set-up enabled the array without a pointer.
    glDisableClientState(GL_NORMAL_ARRAY);
    sceneSetView(scene);

    switch (testId_) {
        case TRIANGLE_FLAT_ID:
        case TRIANGLE_SMOOTH_ID:
            glShadeModel(testId_ == TRIANGLE_FLAT_ID ? GL_FLAT : GL_SMOOTH);
            // Untextured: no texture coordinates are drawn either.
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            break;
        case TRIANGLE_TEXTURED_ID:
            nearestFilters(meshA_);
            nearestFilters(meshB_);
            // Undoes the enable above. With GL_REPLACE the texel alone gives the colour, so vertex
            // colours would have no effect.
            glDisableClientState(GL_COLOR_ARRAY);
            glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnable(GL_TEXTURE_2D);
            break;
        default:
            nearestFilters(meshA_);
            nearestFilters(meshB_);
            glEnable(GL_TEXTURE_2D);
            // GL_MODULATE multiplies texel and vertex colour: a texel of 200 under a vertex value
            // of 127 comes out near 100.
            glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnableClientState(GL_COLOR_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            break;
    }
    return 0;
}

int32_t TriangleTest::update(uint32_t elapsedMs) {
    return carSceneUpdate(*scene_, elapsedMs);
}

void TriangleColorTest::render() {
    spin();
    // Both meshes read the same colour array from its start, so vertex n has the same colour in
    // each.
    for (const Mesh* mesh : {meshB_, meshA_}) {
        if (carMeshDrawable(mesh, false, false)) {
            glVertexPointer(3, GL_FIXED, 0, mesh->positions.data());
            draw(*mesh);
        }
    }
    frame_ += 1;
}

// Shared by 802 and 803; colored must match what init enabled, as only init switches the colour
// array on or off.
void TriangleTest::renderTextured(bool colored) {
    spin();
    for (const Mesh* mesh : {meshB_, meshA_}) {
        if (!carMeshDrawable(mesh, true, false)) {
            continue;
        }
        glBindTexture(GL_TEXTURE_2D, textureName(mesh));
        glVertexPointer(3, GL_FIXED, 0, mesh->positions.data());
        glTexCoordPointer(2, GL_FIXED, 0, mesh->texCoords.data());
        if (colored) {
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
        }
        draw(*mesh);
    }
    frame_ += 1;
}

std::unique_ptr<TestResult> TriangleTest::finish() {
    return carRateResult(testId_, frame_, *scene_);
}

std::vector<uint8_t> triangleTestColors(const Mesh* meshA, const Mesh* meshB) {
    const int32_t a = meshA != nullptr ? meshA->vertexCount : 0;
    const int32_t b = meshB != nullptr ? meshB->vertexCount : 0;
    // The 0 in the maximum keeps a negative count from becoming a huge size. Meshes of 100 and 300
    // vertices give 1200 bytes.
    std::vector<uint8_t> colors(static_cast<size_t>(std::max({a, b, 0})) * 4);
    for (uint8_t& byte : colors) {
        // The remainder runs from 0 to 254, and alpha is random like the other three bytes.
        byte = static_cast<uint8_t>(std::rand() % 255);
    }
    return colors;
}

// render is not virtual, so each way of drawing needs its own operations. 800 and 801 share this
// one and differ only in the shade model set by init.
const TestOperations TriangleColorTestOperations = FamilyOperations<TriangleColorTest>;
const TestOperations TriangleTexturedTestOperations = FamilyOperations<TriangleTexturedTest>;
const TestOperations TriangleTexturedColorTestOperations =
    FamilyOperations<TriangleTexturedColorTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {800, "Triangles: Flat Shaded + Color", CAR_SCENE_DURATION_MS, &TriangleColorTestOperations,
     CAR_SCENE_FILE},
    {801, "Triangles: Smooth Shaded + Color", CAR_SCENE_DURATION_MS, &TriangleColorTestOperations,
     CAR_SCENE_FILE},
    {802, "Triangles: Textured", CAR_SCENE_DURATION_MS, &TriangleTexturedTestOperations,
     CAR_SCENE_FILE},
    {803, "Triangles: Textured + Color", CAR_SCENE_DURATION_MS,
     &TriangleTexturedColorTestOperations, CAR_SCENE_FILE},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_triangles, TestFamily, {Rows})

}  // namespace brisquel
