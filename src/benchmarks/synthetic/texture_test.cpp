/*
 * Measures how fast two textured meshes draw under different texture filters and texture sizes. A
 * table row chosen by test id supplies the scene options for the constructor and the filters,
 * scale and size limit for init. Init checks the size limit, loads the scene, finds the meshes and
 * then either sets filters or reloads the textures at another size. Each render turns the view,
 * draws both meshes and counts a frame, and finish turns that count into a rate. The maximum size
 * source is shared by all instances, so it has to be set before init.
 */
#include "benchmarks/synthetic/texture_test.h"

#include <GLES/gl.h>

#include "benchmarks/synthetic/car_scene.h"
#include "benchmarks/synthetic/texture_resample.h"
#include "core/catalogue.h"
#include "core/test_family.h"
#include "core/test_result.h"
#include "m3g/scene_load.h"
#include "platform/registry.h"
#include "scene/scene_setup.h"
#include "scene/texture_container.h"

namespace brisquel {
namespace {

// Option word for 702 to 705, the rows whose minifying filter reads mipmap levels.
constexpr int32_t MIPMAPPED = CAR_SCENE_OPTIONS | SCENE_MIPMAPS;  // 0x29
constexpr TestId TEXTURE_FIRST_ID = 700;
constexpr TestId TEXTURE_LAST_ID = 710;

const TextureTestSettings Settings[] = {
    {CAR_SCENE_OPTIONS, GL_NEAREST, GL_NEAREST, 0.0f, 0},         // 700
    {CAR_SCENE_OPTIONS, GL_LINEAR, GL_NEAREST, 0.0f, 0},          // 701
    {MIPMAPPED, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0.0f, 0},  // 702
    {MIPMAPPED, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 0.0f, 0},   // 703
    {MIPMAPPED, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 0.0f, 0},    // 704
    {MIPMAPPED, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0.0f, 0},     // 705
    {CAR_SCENE_OPTIONS, GL_NEAREST, GL_NEAREST, 0.25f, 0},        // 706
    {CAR_SCENE_OPTIONS, GL_NEAREST, GL_NEAREST, 0.5f, 0},         // 707
    {CAR_SCENE_OPTIONS, GL_NEAREST, GL_NEAREST, 0.0f, 0},         // 708
    {CAR_SCENE_OPTIONS, GL_NEAREST, GL_NEAREST, 2.0f, 512},       // 709
    {CAR_SCENE_OPTIONS, GL_NEAREST, GL_NEAREST, 4.0f, 1024},      // 710
};

// Init splits on this id: lower ones set the row's filters, this one and higher ones deal with
// texture size.
constexpr TestId TEXTURE_SIZE_FIRST_ID = 706;

MaxTextureSizeSource maxSizeSource = nullptr;

int32_t queryMaxTextureSize() {
    if (maxSizeSource != nullptr) {
        return maxSizeSource();
    }
    // If the query writes nothing the size stays 0, which makes 709 and 710 report an unsupported
    // size and leaves the others unaffected.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// 0 is GL's default texture, so a mesh without a texture binds that one.
GLuint textureName(const Mesh* mesh) {
    return mesh != nullptr && mesh->texture != nullptr ? mesh->texture->glName : 0;
}

// Filters belong to the bound texture object, not to the context, so the bind must come first; the
// setting then lasts through the binds in render.
void setFilters(const Mesh* mesh, GLenum minFilter, GLenum magFilter) {
    glBindTexture(GL_TEXTURE_2D, textureName(mesh));
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfixed>(minFilter));
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfixed>(magFilter));
}

// Used while the constructor builds the scene, before init looks up the row. An id outside the
// table gets the plain car options.
int32_t sceneOptions(TestId id) {
    const TextureTestSettings* settings = textureTestSettings(id);
    return settings != nullptr ? settings->options : CAR_SCENE_OPTIONS;
}

}  // namespace

TextureTest::TextureTest(TestId id, const RunEnvironment* env)
    : testId_(id),
      scene_(ownScene(carSceneCreate(env != nullptr ? *env : *runEnvironmentCreateEmpty(),
                                     sceneOptions(id)))) {}

int32_t TextureTest::init(GraphicsContext* graphics) {
    // The factory hands out 700 to 710 only; anything else is drawn as 700.
    const TextureTestSettings* found = textureTestSettings(testId_);
    const TextureTestSettings* settings = found != nullptr ? found : &Settings[0];
    // Checked before the scene is set up, so an unsupported size costs no loading. With a limit of
    // 512, test 710 needs 1024 and returns 4.
    const int32_t sizeCode = textureTestSizeCheck(testId_, queryMaxTextureSize());
    if (sizeCode != 0) {
        return sizeCode;
    }
    SceneContext& scene = *scene_;
    const int32_t code = sceneContextInit(scene, graphics);
    if (code != 0) {
        return code;
    }
    // Looked up only after the scene set-up has succeeded. Either may be null, which the code
    // below and render allow for.
    meshB_ = meshListFind(scene.meshes, CAR_MESH_B_ID);
    meshA_ = meshListFind(scene.meshes, CAR_MESH_A_ID);
    frame_ = 0;

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // Only positions and texture coordinates are drawn; the scene set-up enabled the colour
    // and normal arrays without pointers of these meshes.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    sceneSetView(scene);

    if (testId_ < TEXTURE_SIZE_FIRST_ID) {
        setFilters(meshA_, settings->minFilter, settings->magFilter);
        setFilters(meshB_, settings->minFilter, settings->magFilter);
    } else if (settings->scale != 0.0f) {
        // A reload leaves the recorded width and height alone, so a texture shared by both meshes
        // would be resampled twice to the same size, not scaled twice.
        for (Mesh* mesh : {meshB_, meshA_}) {
            if (mesh != nullptr && mesh->texture != nullptr) {
                textureReloadScaled(*mesh->texture, settings->scale, scene);
            }
        }
    } else {
        // Test 708 keeps its textures at their loaded size and needs only the nearest filters that
        // the reload gives the other size tests.
        setFilters(meshA_, GL_NEAREST, GL_NEAREST);
        setFilters(meshB_, GL_NEAREST, GL_NEAREST);
    }
    return 0;
}

int32_t TextureTest::update(uint32_t elapsedMs) {
    return carSceneUpdate(*scene_, elapsedMs);
}

void TextureTest::render() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // One more degree about (1, 0, 1) each frame; the modelview is never reset.
    glRotatex(FIXED_ONE, FIXED_ONE, 0, FIXED_ONE);
    for (const Mesh* mesh : {meshB_, meshA_}) {
        // A mesh that fails the check is skipped, but the frame still counts.
        if (!carMeshDrawable(mesh, true, false)) {
            continue;
        }
        glBindTexture(GL_TEXTURE_2D, textureName(mesh));
        // These pointers refer to the mesh's own arrays in client memory, so they are set again
        // for each mesh and the arrays must stay in place until the draw.
        glVertexPointer(3, GL_FIXED, 0, mesh->positions.data());
        glTexCoordPointer(2, GL_FIXED, 0, mesh->texCoords.data());
        glDrawElements(mesh->primitive, mesh->indexCount, GL_UNSIGNED_SHORT, mesh->indices.data());
    }
    frame_ += 1;
}

std::unique_ptr<TestResult> TextureTest::finish() {
    return carRateResult(testId_, frame_, *scene_);
}

const TextureTestSettings* textureTestSettings(TestId id) {
    // Both ends are tested before the subtraction is used as an index.
    if (id < TEXTURE_FIRST_ID || id > TEXTURE_LAST_ID) {
        return nullptr;
    }
    return &Settings[id - TEXTURE_FIRST_ID];
}

int32_t textureTestSizeCheck(TestId id, int32_t maxTextureSize) {
    const TextureTestSettings* settings = textureTestSettings(id);
    // An id without a row, or a row that needs 0, passes with any limit.
    if (settings != nullptr && settings->needsSize > 0 && maxTextureSize < settings->needsSize) {
        return TEXTURE_SIZE_NOT_SUPPORTED;
    }
    return 0;
}

// Stays in force for every later init until another source, or null, is set.
void textureTestSetMaxSizeSource(MaxTextureSizeSource source) {
    maxSizeSource = source;
}

const TestOperations TextureTestOperations = FamilyOperations<TextureTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {700, "Texture Filter: NEAREST", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
    {701, "Texture Filter: LINEAR", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
    {702, "Texture Filter: NEAREST_MIPMAP_NEAREST", CAR_SCENE_DURATION_MS, &TextureTestOperations,
     CAR_SCENE_FILE},
    {703, "Texture Filter: NEAREST_MIPMAP_LINEAR", CAR_SCENE_DURATION_MS, &TextureTestOperations,
     CAR_SCENE_FILE},
    {704, "Texture Filter: LINEAR_MIPMAP_NEAREST", CAR_SCENE_DURATION_MS, &TextureTestOperations,
     CAR_SCENE_FILE},
    {705, "Texture Filter: LINEAR_MIPMAP_LINEAR", CAR_SCENE_DURATION_MS, &TextureTestOperations,
     CAR_SCENE_FILE},
    {706, "Texture Size: 64x64", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
    {707, "Texture Size: 128x128", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
    {708, "Texture Size: 256x256", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
    {709, "Texture Size: 512x512", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
    {710, "Texture Size: 1024x1024", CAR_SCENE_DURATION_MS, &TextureTestOperations, CAR_SCENE_FILE},
};

}  // namespace

// All the rows name the same operations, so the id given to the constructor is what sets the
// eleven tests apart.
BRISQUEL_REGISTER(brisquel_tests_textures, TestFamily, {Rows})

}  // namespace brisquel
