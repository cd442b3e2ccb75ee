// Set-up on Mesa: the capability probe, the lights and their GL indices, the projection and
// the turned view, and the loading progress line.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scene/gl_caps.h"
#include "scene/scene_context.h"
#include "scene/scene_frame.h"
#include "scene/scene_setup.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// Fixed-point 1.0 is 65536, so 65535 in the tests below is one step under 1.0.
constexpr Fixed F1 = FIXED_ONE;

// Each test gets its own headless GL context. It is a member, so it outlives TearDown and is still
// there while the scene is released. If it could not be made, the assertion in SetUp keeps the
// test body from running.
class SceneSetupGl : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gl.ok()); }
    // The probe tests never make a scene, and the portrait test has already released its own; in
    // both cases a null pointer goes in here, which sceneContextFree accepts.
    void TearDown() override { sceneContextFree(std::move(scene)); }

    // The size goes in twice: through the config, from which the portrait flag is derived, and
    // straight into the context's width and height, which hold the viewport. The light content
    // flag is set for all scenes made here; a test that wants none clears it again.
    void makeScene(int32_t width, int32_t height, int32_t options = 0) {
        auto config = sceneTestConfigNew(options, "/d/", "f.m3g", "/p/", 0, width, height, 0);
        scene = sceneContextNew(*config);
        scene->width = width;
        scene->height = height;
        scene->content |= CONTENT_LIGHTS;
    }

    // Every light gets the same attenuation and cone whatever its mode, so a test can see which
    // modes pass them on to GL. The factors 3 and 9 are raw fixed-point units, small enough that a
    // division with rounding shows: 3 / 2 gives 1 and 9 / 4 gives 2. The list owns the light, and
    // the returned pointer only refers to it.
    SceneLight* addLight(int32_t id, int32_t mode, std::array<Fixed, 4> color, Fixed intensity) {
        auto light = sceneLightNew();
        light->id = id;
        light->mode = mode;
        light->color = color;
        light->intensity = intensity;
        light->attenuationConstant = F1;
        light->attenuationLinear = 3;
        light->attenuationQuadratic = 9;
        light->spotCutoff = 30 * F1;
        light->spotExponent = 2 * F1;
        auto node = transformNew();
        node->id = id;
        return lightListAdd(scene->lights, std::move(light), std::move(node));
    }

    static std::array<GLfixed, 4> diffuse(GLenum light) {
        std::array<GLfixed, 4> value{};
        glGetLightxv(light, GL_DIFFUSE, value.data());
        return value;
    }
    static GLfixed lightValue(GLenum light, GLenum name) {
        // A query that fails leaves -1 in place, so it cannot pass for the zero that some checks
        // expect.
        GLfixed value = -1;
        glGetLightxv(light, name, &value);
        return value;
    }

    testing::HeadlessGl gl;
    std::unique_ptr<SceneContext> scene;
};

TEST_F(SceneSetupGl, ProbeOnMesaFindsBuffersAndPointSizesButNoPalette) {
    GlCapabilities caps;
    ASSERT_EQ(probeGlCaps(caps, 1), 0);
    EXPECT_FLOAT_EQ(caps.glVersion, 1.1f);
    EXPECT_EQ(caps.useVbo, 1);
    EXPECT_EQ(caps.hasMatrixPalette, 0);
    EXPECT_EQ(caps.hasPointSizeArray, 1);
    EXPECT_NE(caps.glPointSizePointerOES, nullptr);

    GlCapabilities es10;
    ASSERT_EQ(probeGlCaps(es10, 0), 0);
    EXPECT_FLOAT_EQ(es10.glVersion, 1.1f);
    // The three flags are added up, so one comparison shows that all of them are zero. The version
    // is still read in an ES 1.0 test; only the extras are withheld.
    EXPECT_EQ(es10.useVbo + es10.hasMatrixPalette + es10.hasPointSizeArray, 0);
}

TEST_F(SceneSetupGl, ProbeOfGivenStrings) {
    const char* every =
        "GL_ARB_vertex_buffer_object GL_OES_vertex_buffer_object GL_OES_matrix_palette "
        "GL_OES_point_size_array";
    struct Case {
        const char* what;
        int32_t es11;
        const char* version;
        const char* extensions;
        int32_t result;
        uint8_t vbo, palette, pointSizes;
    };
    // Result 3 is for an ES 1.1 test on a version below 1.1 or one that cannot be read, and a full
    // extension list does not make up for it. On 1.1, buffers and point sizes are there even with
    // an empty list, while the palette has to be listed.
    const Case cases[] = {
        // An ES 1.0 test uses nothing extra, whatever the implementation offers.
        {"ES 1.0 test, every extension", 0, "OpenGL ES-CM 1.1", every, 0, 0, 0, 0},
        {"ES 1.0 test on 1.0", 0, "OpenGL ES-CM 1.0", every, 0, 0, 0, 0},
        {"ES 1.1 test on 1.0", 1, "OpenGL ES-CM 1.0", every, 3, 0, 0, 0},
        {"ES 1.1 test, unknown version", 1, "OpenGL ES-CM", every, 3, 0, 0, 0},
        {"ES 1.1 test on 1.1, nothing listed", 1, "OpenGL ES-CM 1.1", "", 0, 1, 0, 1},
        {"ES 1.1 test on 1.1, palette", 1, "OpenGL ES-CM 1.1", "GL_OES_matrix_palette", 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        GlCapabilities caps;
        // The flags start at 1, so the rows that expect 0 pass only if the probe clears them
        // itself.
        caps.useVbo = caps.hasMatrixPalette = caps.hasPointSizeArray = 1;
        EXPECT_EQ(probeGlCapsFromStrings(caps, c.es11, c.version, c.extensions), c.result)
            << c.what;
        EXPECT_EQ(caps.useVbo, c.vbo) << c.what;
        EXPECT_EQ(caps.hasMatrixPalette, c.palette) << c.what;
        EXPECT_EQ(caps.hasPointSizeArray, c.pointSizes) << c.what;
        if (c.es11 == 0) {
            EXPECT_EQ(caps.glPointSizePointerOES, nullptr) << c.what;
            EXPECT_EQ(caps.glWeightPointerOES, nullptr) << c.what;
        }
    }
}

// The ambient light takes index 0 without a GL light; the omni light is GL_LIGHT1, while the
// spot values of the positional light go to GL_LIGHT0.
TEST_F(SceneSetupGl, AmbientThenOmniTakeIndicesZeroAndOne) {
    makeScene(480, 640);
    // The index follows the order of adding: the ambient light, added first, uses up index 0,
    // which is why GL_LIGHT0 stays disabled below.
    SceneLight* ambient = addLight(5, LIGHT_AMBIENT, {F1 / 2, F1 / 2, F1 / 2, 0}, F1);
    SceneLight* omni = addLight(6, LIGHT_OMNI, {65535, 32768, 0, 0}, F1 / 2);
    lightListApply(scene->lights);

    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
    EXPECT_EQ(scene->lights.positionalLight, omni);
    // The scaled colour is written back into the light record. At intensity 1.0 the ambient colour
    // comes out unchanged, while the omni colour is halved.
    EXPECT_EQ(ambient->color[0], F1 / 2);
    EXPECT_EQ(omni->color[0], 32767);  // 65535 x 0.5, rounded down
    EXPECT_EQ(omni->color[1], 16384);
    std::array<GLfixed, 4> model{};
    glGetFixedv(GL_LIGHT_MODEL_AMBIENT, model.data());
    EXPECT_NEAR(model[0], F1 / 2, 2);
    EXPECT_NEAR(diffuse(GL_LIGHT1)[0], 32767, 2);
    // The constant factor goes through as it is; just the linear and quadratic ones are reduced.
    EXPECT_NEAR(lightValue(GL_LIGHT1, GL_CONSTANT_ATTENUATION), F1, 2);
    EXPECT_NEAR(lightValue(GL_LIGHT1, GL_LINEAR_ATTENUATION), 1, 1);     // 3 / 2
    EXPECT_NEAR(lightValue(GL_LIGHT1, GL_QUADRATIC_ATTENUATION), 2, 1);  // 9 / 4
    // In GL a cutoff of 180 degrees means no cone. The 30 degrees and the exponent of 2 that
    // addLight stored must not get through for an omni light.
    EXPECT_NEAR(lightValue(GL_LIGHT0, GL_SPOT_CUTOFF), 180 * F1, 2);
    EXPECT_EQ(lightValue(GL_LIGHT0, GL_SPOT_EXPONENT), 0);
}

TEST_F(SceneSetupGl, SpotLightSetsCutoffOnLightZeroAndKeepsAttenuation) {
    makeScene(480, 640);
    // The directional light takes index 0 and so moves the spot light to GL_LIGHT1. That lets the
    // checks tell the light's own index, which gets the attenuation, from GL_LIGHT0, which gets
    // the cone.
    addLight(1, LIGHT_DIRECTIONAL, {F1, F1, F1, 0}, F1);
    SceneLight* spot = addLight(2, LIGHT_SPOT, {F1, F1, F1, 0}, F1);
    lightListApply(scene->lights);
    EXPECT_EQ(scene->lights.positionalLight, spot);
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
    EXPECT_NEAR(lightValue(GL_LIGHT1, GL_LINEAR_ATTENUATION), 3, 1);
    EXPECT_NEAR(lightValue(GL_LIGHT1, GL_QUADRATIC_ATTENUATION), 9, 1);
    EXPECT_NEAR(lightValue(GL_LIGHT0, GL_SPOT_CUTOFF), 30 * F1, 2);
    EXPECT_NEAR(lightValue(GL_LIGHT0, GL_SPOT_EXPONENT), 2 * F1, 2);
    EXPECT_NEAR(lightValue(GL_LIGHT1, GL_SPOT_CUTOFF), 180 * F1, 2);  // GL's default stays
}

// (255, 255, 200) at intensity 1.0: blue = 1.5 x 200 x 257 = 77100, about 1.18.
TEST_F(SceneSetupGl, DirectionalLightMakesBlueOneAndAHalfTimes) {
    makeScene(480, 640);
    // Multiplying by 257 spreads an 8-bit channel over 16 bits: 255 becomes 65535 and 200 becomes
    // 51400. Red stays at 65535 because its intensity factor is exactly 1.0.
    SceneLight* light = addLight(3, LIGHT_DIRECTIONAL, {255 * 257, 255 * 257, 200 * 257, 0}, F1);
    lightListApply(scene->lights);
    EXPECT_EQ(light->color[0], 65535);
    EXPECT_EQ(light->color[2], 77100);
    // A directional light has no position, so it is not taken as the positional light.
    EXPECT_EQ(scene->lights.positionalLight, nullptr);
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_TRUE);
    EXPECT_NEAR(diffuse(GL_LIGHT0)[2], 77100, 2);  // above 1.0, left to GL
}

// A camera at the origin looking down -z; the projection uses the viewport's ratio.
TEST_F(SceneSetupGl, PortraitProjectionAndTurnedView) {
    struct Case {
        int32_t width, height, portrait;
        float aspect;
    };
    const Case cases[] = {{240, 320, 1, 0.75f}, {320, 240, 0, 4.0f / 3.0f}};
    for (const Case& c : cases) {
        makeScene(c.width, c.height);
        EXPECT_EQ(scene->portrait, c.portrait);
        auto node = transformNew();
        scene->cameraNode = transformListAdd(scene->transforms, std::move(node));
        // The third value, 9, is far from both expected ratios, so the check below fails if the
        // projection is built from it.
        scene->camera = CameraParams{1.0f, 100.0f, 9.0f, 60.0f};
        sceneSetProjection(*scene);
        // In a perspective matrix, element 5 is the focal factor and element 0 is that factor
        // divided by the aspect ratio. Their quotient is the aspect alone, whatever the field of
        // view: 240 / 320 gives 0.75.
        const double ratio = static_cast<double>(scene->projection[5]) / scene->projection[0];
        EXPECT_NEAR(ratio, c.aspect, 1e-3);
        // Reading the matrix back from GL shows that it was loaded as well as stored in the scene.
        std::array<GLfixed, 16> loaded{};
        glGetFixedv(GL_PROJECTION_MATRIX, loaded.data());
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_NEAR(loaded[i], scene->projection[i], 2) << i;
        }

        sceneSetView(*scene);
        // Unturned the view is the identity; turned, x takes -y and y takes x.
        const Mat4 unturned = {F1, 0, 0, 0, 0, F1, 0, 0, 0, 0, F1, 0, 0, 0, 0, F1};
        // The matrices are stored by columns, so the first four numbers are where the x axis goes:
        // the point (1, 0, 0) lands on (0, 1, 0).
        const Mat4 turned = {0, F1, 0, 0, -F1, 0, 0, 0, 0, 0, F1, 0, 0, 0, 0, F1};
        const Mat4& expected = c.portrait == 1 ? turned : unturned;
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_NEAR(scene->view[i], expected[i], 2) << i << " portrait " << c.portrait;
        }
        // The scene is released here so that the next round assigns to an empty pointer. Assigning
        // over a live scene would destroy it without going through sceneContextFree.
        sceneContextFree(std::move(scene));
    }
}

// The near and far distances follow the camera node's scale.
TEST_F(SceneSetupGl, ProjectionScalesDepthRangeByCameraScale) {
    makeScene(400, 400);
    auto node = transformNew();
    // A new node's world matrix is the identity, so this makes it a pure scale by 2. The depth
    // range 1 .. 100 then becomes 2 .. 200, the values given to the expected matrix below.
    mat4Scale(node->world, 2 * F1, 2 * F1, 2 * F1);
    scene->cameraNode = transformListAdd(scene->transforms, std::move(node));
    scene->camera = CameraParams{1.0f, 100.0f, 1.0f, 90.0f};
    sceneSetProjection(*scene);
    Mat4 expected{};
    mat4Perspective(90.0f, 1.0f, 2.0f, 200.0f, expected);
    for (size_t i = 0; i < 16; ++i) {
        // Eight raw units are about 0.00012.
        EXPECT_NEAR(scene->projection[i], expected[i], 8) << i;
    }
}

// A file without an active camera: the scene is seen from the origin and the projection stays
// the identity instead of dividing by a zero depth range; the frame is still drawn and counted.
TEST_F(SceneSetupGl, SceneWithoutCameraDrawsWithIdentityMatrices) {
    makeScene(gl.width(), gl.height());
    scene->content = 0;
    // A portrait scene would have its view turned, and the view could not equal the identity
    // checked below.
    scene->portrait = 0;
    // The order counts: the scene is built first, then GL is set up from it, and only then can a
    // frame be drawn.
    sceneBuild(*scene);
    sceneSetupGl(*scene);
    Mat4 identity{};
    mat4Identity(identity);
    EXPECT_EQ(scene->projection, identity);
    sceneRender(*scene);
    EXPECT_EQ(scene->frames, 1);
    EXPECT_EQ(scene->view, identity);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Half way the line ends at the horizontal centre: x = 0.5 of an ortho range -0.2 .. 1.2.
TEST_F(SceneSetupGl, ProgressLineRunsFromOneSeventhToTheFraction) {
    makeScene(gl.width(), gl.height());
    // The scene only borrows the fixture's graphics object, which outlives it.
    scene->graphics = &gl.graphics();
    struct Case {
        float fraction;
        int endX;
    };
    // The range is 1.4 wide and starts at -0.2, so x = 0 falls at 0.2 / 1.4 = 1/7 of the width and
    // x = 1 at 1.2 / 1.4 = 6/7.
    const Case cases[] = {{0.5f, gl.width() / 2}, {1.0f, gl.width() * 6 / 7}};
    for (const Case& c : cases) {
        sceneDrawProgress(*scene, c.fraction);
        const std::vector<uint8_t> pixels = gl.readPixels();
        const int y = gl.height() / 2;
        int first = -1;
        int last = -1;
        for (int x = 0; x < gl.width(); ++x) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * gl.width() + x) * 4];
            if (p[0] > 0 || p[1] > 0) {
                // The value -1 marks that no lit pixel has been met yet; the first one found sets
                // it, and each later one only moves the end.
                first = first < 0 ? x : first;
                last = x;
            }
        }
        EXPECT_NEAR(first, gl.width() / 7, 2) << c.fraction;
        EXPECT_NEAR(last, c.endX, 2) << c.fraction;
        // The colour is sampled one pixel inside each end, so an end that falls a pixel off does
        // not matter.
        const uint8_t* start = &pixels[(static_cast<size_t>(y) * gl.width() + first + 1) * 4];
        const uint8_t* end = &pixels[(static_cast<size_t>(y) * gl.width() + last - 1) * 4];
        EXPECT_GT(start[0], 200);  // red at the start
        EXPECT_LT(start[1], 40);
        EXPECT_GT(end[1], 200);  // green at the end
        EXPECT_LT(end[0], 40);
        // Ten pixels wide, centred on the middle row.
        const uint8_t* above = &pixels[(static_cast<size_t>(y + 8) * gl.width() + first + 5) * 4];
        // The line reaches about five rows to either side of the middle, so eight rows away the
        // pixel must be black.
        EXPECT_EQ(above[0] + above[1], 0);
    }
}

}  // namespace
}  // namespace brisquel
