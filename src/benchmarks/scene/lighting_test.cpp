/*
 * Measures how fast a lit car is drawn while lights circle the camera. init sets up the scene and
 * the fixed GL state and stores the inverse of the view; update places the lights with that
 * inverse and sends them to GL; render draws the two car meshes and counts the frame; finish turns
 * the count into a result. init has to succeed before update and render, which use its meshes and
 * matrix. One class picks the kind of its single light by test id, the other runs several parallel
 * lights in fixed colours, and the rows at the end tie the ids to both.
 */
#include "benchmarks/scene/lighting_test.h"

#include <GLES/gl.h>

#include "benchmarks/synthetic/car_scene.h"
#include "core/catalogue.h"
#include "core/test_family.h"
#include "core/test_result.h"
#include "m3g/scene_load.h"
#include "platform/registry.h"
#include "scene/scene_setup.h"

namespace brisquel {
namespace {

constexpr TestId LIGHT_AMBIENT_ID = 600;
constexpr TestId LIGHT_OMNI_ID = 601;
constexpr TestId LIGHT_SPOT_ID = 606;

// Blue, yellow, red, magenta.
constexpr Fixed CycleColors[4][3] = {
    {0, 0, FIXED_ONE},
    {FIXED_ONE, FIXED_ONE, 0},
    {FIXED_ONE, 0, 0},
    {FIXED_ONE, 0, FIXED_ONE},
};

// Yellow, red, magenta, green, orange, cyan, orange-yellow, light blue.
constexpr Fixed MultiColors[LIGHT_TEST_MAX_LIGHTS][4] = {
    {0xFFFF, 0xFFFF, 0, 0}, {0xFFFF, 0, 0, 0},           {0xFFFF, 0, 0xFFFF, 0},
    {0, 0xFFFF, 0, 0},      {0xFFFF, 0x8000, 0, 0},      {0, 0xFFFF, 0xFFFF, 0},
    {0xFFFF, 0x6666, 0, 0}, {0x3333, 0x3333, 0xFFFF, 0},
};

// 0.2 and 0.8 in 16.16 fixed point, truncated: 0.2 x 65536 = 13107.2 and 0.8 x 65536 = 52428.8.
constexpr Fixed MaterialAmbient[4] = {13107, 13107, 13107, FIXED_ONE};
constexpr Fixed MaterialDiffuse[4] = {52428, 52428, 52428, FIXED_ONE};
constexpr Fixed MaterialBlack[4] = {0, 0, 0, FIXED_ONE};
constexpr Fixed LightBlack[4] = {0, 0, 0, FIXED_ONE};
constexpr Fixed DefaultSpotDirection[3] = {0, 0, -FIXED_ONE};
// GL treats a cutoff of 180 degrees as no cone at all, so the light shines in every direction;
// other cutoffs must lie between 0 and 90.
constexpr Fixed SPOT_CUTOFF_NONE = 180 * FIXED_ONE;
constexpr Fixed SPOT_CUTOFF_NARROW = 3 * FIXED_ONE;

GLenum lightName(int i) {
    return static_cast<GLenum>(GL_LIGHT0 + i);
}

}  // namespace

LightTest::LightTest(TestId id, const RunEnvironment* env)
    : testId_(id),
      scene_(ownScene(
          carSceneCreate(env != nullptr ? *env : *runEnvironmentCreateEmpty(), CAR_SCENE_OPTIONS))),
      lightCount_(lightTestLightCount(id)) {}

LightTest::~LightTest() {
    // A test whose init was never called makes no GL calls here. Otherwise the loop covers all
    // eight lights, whatever the light count, because disabling a light that is off does no harm.
    if (!lit_) {
        return;
    }
    for (int i = 0; i < LIGHT_TEST_MAX_LIGHTS; ++i) {
        glDisable(lightName(i));
    }
    glDisable(GL_LIGHTING);
}

int32_t LightTest::initCommon(GraphicsContext* graphics, bool enableLight0) {
    // Set before the first step that can fail, so the destructor also cleans up after an init that
    // stopped halfway.
    lit_ = true;
    SceneContext& scene = *scene_;
    const int32_t code = sceneContextInit(scene, graphics);
    if (code != 0) {
        return code;
    }
    meshB_ = meshListFind(scene.meshes, CAR_MESH_B_ID);
    meshA_ = meshListFind(scene.meshes, CAR_MESH_A_ID);
    sceneSetView(scene);
    // Has to follow sceneSetView, since it inverts the view. The result takes points from camera
    // space to world space, which lets the lights circle the camera.
    mat4InvertAffine(scene.view, base_);

    glEnable(GL_LIGHTING);
    if (enableLight0) {
        glEnable(GL_LIGHT0);
    }
    glEnable(GL_COLOR_MATERIAL);
    glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, 0);
    glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, MaterialAmbient);
    glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, MaterialDiffuse);
    // With black specular and emission the material shows no highlights, so the specular colours
    // sent to the lights add nothing to the picture.
    glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, MaterialBlack);
    glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, MaterialBlack);

    // render supplies only positions and normals. An array left enabled here would make
    // glDrawElements read a pointer that render does not set.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    return 0;
}

int32_t LightSingleTest::init(GraphicsContext* graphics) {
    const int32_t code = initCommon(graphics, true);
    if (code != 0) {
        return code;
    }
    if (testId_ == LIGHT_AMBIENT_ID) {
        // Light 0 starts with white diffuse and specular in GL, unlike the other lights, so both
        // are blacked out to leave the ambient part alone.
        glLightxv(GL_LIGHT0, GL_DIFFUSE, LightBlack);
        glLightxv(GL_LIGHT0, GL_SPECULAR, LightBlack);
        glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, SPOT_CUTOFF_NONE);
        glLightxv(GL_LIGHT0, GL_SPOT_DIRECTION, DefaultSpotDirection);
    } else if (testId_ == LIGHT_SPOT_ID) {
        glLightxv(GL_LIGHT0, GL_AMBIENT, LightBlack);
        // A cone of 3 degrees to each side of its axis. The axis is not set here because update
        // sends a new one each time.
        glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, SPOT_CUTOFF_NARROW);
    } else {
        glLightxv(GL_LIGHT0, GL_AMBIENT, LightBlack);
        glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, SPOT_CUTOFF_NONE);
        glLightxv(GL_LIGHT0, GL_SPOT_DIRECTION, DefaultSpotDirection);
    }
    return 0;
}

int32_t LightMultiTest::init(GraphicsContext* graphics) {
    const int32_t code = initCommon(graphics, false);
    if (code != 0) {
        return code;
    }
    for (int i = 0; i < lightCount_; ++i) {
        // The colours stay fixed for the whole run, so they are sent once here; update sends only
        // positions and directions.
        glEnable(lightName(i));
        glLightxv(lightName(i), GL_DIFFUSE, MultiColors[i]);
        glLightxv(lightName(i), GL_SPECULAR, MultiColors[i]);
    }
    return 0;
}

// Works out where light i stands and stores it without calling GL; the update methods send the
// stored values. A w of FIXED_ONE makes a light with a position, a w of 0 a parallel light for
// which x, y and z give only the direction towards it.
void LightTest::placeLight(int i, Fixed angle, Fixed w) {
    const Vec3 p = lightOrbitPosition(base_, angle);
    lightPositions_[i] = {p.x, p.y, p.z, w};
    // The negated position points from the light to the world origin: a light at (0, 3276, 0) gets
    // the direction (0, -3276, 0).
    spotDirections_[i] = {fixedNeg(p.x), fixedNeg(p.y), fixedNeg(p.z)};
}

int32_t LightSingleTest::update(uint32_t elapsedMs) {
    const int32_t duration = scene_->config->durationMs;
    lightColorCycle(elapsedMs, color_);
    if (testId_ == LIGHT_AMBIENT_ID) {
        glLightxv(GL_LIGHT0, GL_AMBIENT, color_.data());
    } else {
        glLightxv(GL_LIGHT0, GL_DIFFUSE, color_.data());
        glLightxv(GL_LIGHT0, GL_SPECULAR, color_.data());
    }
    // Tests 601 and 606 get a light with a position; 600 and 602 get w = 0, a parallel light.
    const bool positional = testId_ == LIGHT_OMNI_ID || testId_ == LIGHT_SPOT_ID;
    // Uses the angle left by the previous update, and the next line computes the one for the
    // following update. The first update therefore places the light at 0 degrees; swapping the
    // lines would move it one frame ahead.
    placeLight(0, angleDeg_, positional ? FIXED_ONE : 0);
    angleDeg_ = lightOrbitAngle(elapsedMs, duration);
    // GL transforms the position by the modelview matrix current at this call, so the view has to
    // be loaded there for a world-space position to land correctly.
    glLightxv(GL_LIGHT0, GL_POSITION, lightPositions_[0].data());
    if (testId_ != LIGHT_AMBIENT_ID) {
        glLightxv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirections_[0].data());
    }
    return elapsedMs < static_cast<uint32_t>(duration) ? 1 : 0;
}

int32_t LightMultiTest::update(uint32_t elapsedMs) {
    const int32_t duration = scene_->config->durationMs;
    for (int i = 0; i < lightCount_; ++i) {
        // Light i turns at i + 1 times the base speed.
        const Fixed angle =
            static_cast<Fixed>(static_cast<uint32_t>(angleDeg_) * static_cast<uint32_t>(i + 1));
        // The angle is multiplied as unsigned, where overflow wraps instead of being undefined. At
        // a base angle of 90 degrees light 0 stands at 90 and light 3 at 360.
        placeLight(i, angle, 0);
    }
    angleDeg_ = lightOrbitAngle(elapsedMs, duration);
    for (int i = 0; i < lightCount_; ++i) {
        glLightxv(lightName(i), GL_POSITION, lightPositions_[i].data());
        glLightxv(lightName(i), GL_SPOT_DIRECTION, spotDirections_[i].data());
    }
    return elapsedMs < static_cast<uint32_t>(duration) ? 1 : 0;
}

// The car meshes are static and already in world space; the modelview holds the view.
void LightTest::render() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Mesh* mesh : {meshA_, meshB_}) {
        if (!carMeshDrawable(mesh, false, true)) {
            continue;
        }
        glVertexPointer(3, GL_FIXED, 0, mesh->positions.data());
        glNormalPointer(GL_FIXED, 0, mesh->normals.data());
        glDrawElements(mesh->primitive, mesh->indexCount, GL_UNSIGNED_SHORT, mesh->indices.data());
    }
    // Counted even when a mesh was skipped; finish hands this number to the result.
    frames_ += 1;
}

std::unique_ptr<TestResult> LightTest::finish() {
    return carRateResult(testId_, frames_, *scene_);
}

int32_t lightTestLightCount(TestId id) {
    switch (id) {
        case 600:
        case 601:
        case 602:
        case 606:
            return 1;
        case 603:
            return 2;
        case 604:
            return 4;
        case 605:
            return 8;
        default:
            // With no lights the loops of LightMultiTest do nothing.
            return 0;
    }
}

// Each colour step lasts 500 ms. At 2750 ms the remainder is 750, t is about 1.5, so k is 1 and f
// about 0.5: halfway from yellow to red, with full red, about half green and no blue. The last
// step blends from magenta back to blue through the modulo 4.
void lightColorCycle(uint32_t elapsedMs, std::array<Fixed, 4>& out) {
    const float t = static_cast<float>(elapsedMs % 2000u) * 0.002f;
    const int k = static_cast<int>(t);  // 0 to 3: 1999 x 0.002 stays below 4
    const float f = t - static_cast<float>(k);
    const int next = (k + 1) % 4;
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<Fixed>(static_cast<float>(CycleColors[k][c]) * (1.0f - f) +
                                    static_cast<float>(CycleColors[next][c]) * f);
    }
    out[3] = FIXED_ONE;
}

Vec3 lightOrbitPosition(const Mat4& base, Fixed angleDeg) {
    Mat4 m;
    mat4Copy(m, base);
    // The rotation comes before the translation so that the offset itself is turned. The other way
    // round, the origin would stay at one point for every angle.
    mat4Rotate(m, angleDeg, 0, 0, FIXED_ONE);
    mat4Translate(m, 0, LIGHT_ORBIT_RADIUS, 0);
    Vec3 p{};
    mat4TransformPoint(m, p);
    return p;
}

Fixed lightOrbitAngle(uint32_t elapsedMs, int32_t durationMs) {
    // 23592960 is 360 x 65536. At 2500 of 10000 ms the ratio is 0.25 and the result 5898240, which
    // is 90 degrees; a time past the duration gives more than a full turn.
    return static_cast<Fixed>(static_cast<float>(elapsedMs) / static_cast<float>(durationMs) *
                              23592960.0);
}

const TestOperations LightSingleTestOperations = FamilyOperations<LightSingleTest>;
const TestOperations LightMultiTestOperations = FamilyOperations<LightMultiTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {600, "Lights: Ambient x 1", CAR_SCENE_DURATION_MS, &LightSingleTestOperations, CAR_SCENE_FILE},
    {601, "Lights: Omni x 1", CAR_SCENE_DURATION_MS, &LightSingleTestOperations, CAR_SCENE_FILE},
    {602, "Lights: Parallel x 1", CAR_SCENE_DURATION_MS, &LightSingleTestOperations,
     CAR_SCENE_FILE},
    {603, "Lights: Parallel x 2", CAR_SCENE_DURATION_MS, &LightMultiTestOperations, CAR_SCENE_FILE},
    {604, "Lights: Parallel x 4", CAR_SCENE_DURATION_MS, &LightMultiTestOperations, CAR_SCENE_FILE},
    {605, "Lights: Parallel x 8", CAR_SCENE_DURATION_MS, &LightMultiTestOperations, CAR_SCENE_FILE},
    {606, "Lights: Spot x 1", CAR_SCENE_DURATION_MS, &LightSingleTestOperations, CAR_SCENE_FILE},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_lights, TestFamily, {Rows})

}  // namespace brisquel
