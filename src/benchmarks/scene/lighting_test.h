// Tests 600 to 606: how fast a lit, untextured car is drawn under one ambient, omni or spot
// light, or one to eight parallel lights, circling the camera for ten seconds (the single
// lights also cycle their colour). Reports triangles per second. Depends on the car scene
// helpers, the scene engine (set-up, view) and the fixed-point matrices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "benchmarks/owned_scene.h"
#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "math/mat4.h"
#include "math/vec3.h"
#include "scene/scene_context.h"

namespace brisquel {

inline constexpr int LIGHT_TEST_MAX_LIGHTS = 8;
// 0.05 scene units, truncated: the radius of the lights' circle around the camera.
inline constexpr Fixed LIGHT_ORBIT_RADIUS = 3276;

// The number of lights of a lighting test; 0 for any other id.
int32_t lightTestLightCount(TestId id);

// What the lighting tests share: the car scene, its material and view, the lights' circle and
// the triangle rate. The single-light tests (600, 601, 602, 606) also cycle the light's colour.
class LightTest {
  public:
    LightTest(TestId id, const RunEnvironment* env);
    ~LightTest();  // switches the lights off again once init has turned them on
    LightTest(const LightTest&) = delete;
    LightTest& operator=(const LightTest&) = delete;
    void render();
    std::unique_ptr<TestResult> finish();

    // What init set up and the last update placed.
    TestId id() const { return testId_; }
    const SceneContext& scene() const { return *scene_; }
    const Mesh* meshA() const { return meshA_; }
    const Mesh* meshB() const { return meshB_; }
    int32_t lightCount() const { return lightCount_; }
    const std::array<std::array<Fixed, 4>, LIGHT_TEST_MAX_LIGHTS>& lightPositions() const {
        return lightPositions_;
    }
    const std::array<std::array<Fixed, 3>, LIGHT_TEST_MAX_LIGHTS>& spotDirections() const {
        return spotDirections_;
    }
    const Mat4& base() const { return base_; }

  protected:
    // The scene, its meshes, the view, the material and the arrays.
    int32_t initCommon(GraphicsContext* graphics, bool enableLight0);
    void placeLight(int i, Fixed angle, Fixed w);

    TestId testId_ = 0;
    OwnedScene scene_;
    Mesh* meshA_ = nullptr;  // id 13, drawn first
    Mesh* meshB_ = nullptr;  // id 21
    int32_t lightCount_ = 0;
    std::array<Fixed, 4> color_{};
    std::array<std::array<Fixed, 4>, LIGHT_TEST_MAX_LIGHTS> lightPositions_{};
    std::array<std::array<Fixed, 3>, LIGHT_TEST_MAX_LIGHTS> spotDirections_{};
    Mat4 base_{};         // camera space to world space, from the view at init
    Fixed angleDeg_ = 0;  // orbit angle of the current frame, computed by the previous update
    int32_t frames_ = 0;
    bool lit_ = false;  // init has begun turning the lights on
};

class LightSingleTest : public LightTest {
  public:
    using LightTest::LightTest;
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
};

class LightMultiTest : public LightTest {
  public:
    using LightTest::LightTest;
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
};

// Blue, yellow, red, magenta and back every two seconds, blending linearly; alpha 1.0.
void lightColorCycle(uint32_t elapsedMs, std::array<Fixed, 4>& out);

// base x rotation(angle about z) x translation(0, 0.05, 0) applied to the origin.
Vec3 lightOrbitPosition(const Mat4& base, Fixed angleDeg);

// elapsed / duration x 360 degrees in Fixed, through single precision as the test computes it.
Fixed lightOrbitAngle(uint32_t elapsedMs, int32_t durationMs);

extern const TestOperations LightSingleTestOperations;  // 600, 601, 602, 606
extern const TestOperations LightMultiTestOperations;   // 603, 604, 605

}  // namespace brisquel
