// Tests 600 to 606: how fast a lit, untextured car is drawn under one ambient, omni or spot
// light, or one to eight parallel lights, circling the camera for ten seconds (the single
// lights also cycle their colour). Reports triangles per second. Depends on the car scene
// helpers, the scene engine (set-up, view) and the fixed-point matrices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "math/mat4.h"
#include "math/vec3.h"
#include "scene/scene_context.h"

namespace brisquel {

inline constexpr int LIGHT_TEST_MAX_LIGHTS = 8;
// 0.05 scene units, truncated: the radius of the lights' circle around the camera.
inline constexpr Fixed LIGHT_ORBIT_RADIUS = 3276;

struct LightTest {
    TestId testId = 0;
    std::unique_ptr<SceneContext> scene;
    Mesh* meshA = nullptr;  // id 13, drawn first
    Mesh* meshB = nullptr;  // id 21
    int32_t lightCount = 0;
    std::array<Fixed, 4> color{};
    std::array<std::array<Fixed, 4>, LIGHT_TEST_MAX_LIGHTS> lightPositions{};
    std::array<std::array<Fixed, 3>, LIGHT_TEST_MAX_LIGHTS> spotDirections{};
    Mat4 base{};         // camera space to world space, from the view at init
    Fixed angleDeg = 0;  // orbit angle of the current frame, computed by the previous update
    int32_t frames = 0;
};

// The number of lights of a lighting test; 0 for any other id.
int32_t lightTestLightCount(TestId id);

std::unique_ptr<LightTest> lightTestCreate(TestId id, const RunEnvironment& env);

// Blue, yellow, red, magenta and back every two seconds, blending linearly; alpha 1.0.
void lightColorCycle(uint32_t elapsedMs, std::array<Fixed, 4>& out);

// base x rotation(angle about z) x translation(0, 0.05, 0) applied to the origin.
Vec3 lightOrbitPosition(const Mat4& base, Fixed angleDeg);

// elapsed / duration x 360 degrees in Fixed, through single precision as the test computes it.
Fixed lightOrbitAngle(uint32_t elapsedMs, int32_t durationMs);

extern const TestOperations LightSingleTestOperations;  // 600, 601, 602, 606
extern const TestOperations LightMultiTestOperations;   // 603, 604, 605

}  // namespace brisquel
