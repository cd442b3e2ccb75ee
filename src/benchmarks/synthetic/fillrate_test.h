// Tests 500, 501 and 502: texels per second written by additively blended, textured
// full-screen quads (4 layers x 1 unit, 2 x 2, 4 x 2) over a nominal ten seconds.
// Depends on the core records, the fixed-point type and OpenGL ES 1.1 multitexture.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "benchmarks/gl_texture_names.h"
#include "core/test_descriptor.h"
#include "math/fixed.h"

namespace brisquel {

// What the three tests share: the screen-sized quad, its textures and the rate. 500 draws four
// layers of one texture each, 501 and 502 two or four layers of two units each.
class FillRateTest {
  public:
    FillRateTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    std::unique_ptr<TestResult> finish();

  protected:
    TestId testId_ = 0;
    std::unique_ptr<RunEnvironment> environment_;
    GlTextureNames textures_;  // the layers' textures in drawing order
    int32_t textureCount_ = 0;
    int32_t maxTextureUnits_ = 0;
    int32_t frame_ = 0;
    Fixed texCoords_[8] = {};  // GL reads them while the test draws
    uint32_t durationMs_ = 0;
};

class FillRateSingleTest : public FillRateTest {
  public:
    using FillRateTest::FillRateTest;
    void render();
};

class FillRateMultiTest : public FillRateTest {
  public:
    using FillRateTest::FillRateTest;
    void render();
};

// Init's failure code when a two-unit test finds a single texture unit.
inline constexpr int32_t FILL_RATE_NO_SECOND_UNIT = 5;

// RGB bytes of the checkered gradient texture, image row 0 first (generated rows run upwards).
std::vector<uint8_t> makeFillImage(int32_t width, int32_t height, int32_t pattern);
// The image above as a nearest-filtered, repeating GL texture on the active unit.
GLuint makeFillTexture(int32_t width, int32_t height, int32_t pattern);

// Rotation applied to the texture matrix of unit 0 (angle0) or unit 1 (angle1) before drawing
// `layer` in frame `frame` of a run with `layers` layers; Fixed degrees, wrapping.
Fixed fillRateAngle0(int32_t layer, int32_t frame, int32_t layers);
Fixed fillRateAngle1(int32_t layer, int32_t frame, int32_t layers);

// Texels per second over the nominal duration, held at INT32_MAX when the rate is larger than a
// result can carry.
int32_t fillRate(int32_t screenWidth, int32_t screenHeight, int32_t frames, int32_t textureCount,
                 uint32_t durationMs);

// 0, or FILL_RATE_NO_SECOND_UNIT for 501/502 with fewer than two texture units.
int32_t fillRateUnitCheck(TestId id, int32_t maxTextureUnits);

extern const TestOperations FillRateSingleTestOperations;  // 500
extern const TestOperations FillRateMultiTestOperations;   // 501, 502

}  // namespace brisquel
