// What the rendering-quality tests share: RGBA images, the random test texture, the colour
// tolerance of the EGL config in use, the per-pixel error, the score formula, the software
// GL_LINEAR sample, and the QualityTest base class with what every quality test does alike.
// Depends on EGL, OpenGL ES and the core records.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "benchmarks/gl_texture_names.h"
#include "core/test_descriptor.h"

namespace brisquel {

// 4-byte pixels, bytes red, green, blue, alpha; read-back images have row 0 at the bottom.
struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {}
    uint8_t* at(int32_t column, int32_t row) {
        return &pixels[(static_cast<size_t>(row) * width + column) * 4];
    }
    const uint8_t* at(int32_t column, int32_t row) const {
        return &pixels[(static_cast<size_t>(row) * width + column) * 4];
    }
};

// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
inline uint32_t packPixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16) | ((a & 0xFFu) << 24);
}
inline int32_t pixelChannel(uint32_t pixel, int channel) {
    return static_cast<int32_t>((pixel >> (8 * channel)) & 0xFFu);
}

// What the quality tests share: the test's textures, its score and length, and frames that show
// the quad its init drew and scored. Each test derives its init and update.
class QualityTest {
  public:
    QualityTest(TestId id, const RunEnvironment* env);
    // Clears (400: to grey, else transparent black; colour and depth) and draws the quad.
    void render();
    std::unique_ptr<TestResult> finish();

  protected:
    // Binds texture `index` with the given filters and GL_REPLACE.
    void bindTexture(size_t index, GLint minFilter, GLint magFilter) const;

    TestId testId_ = 0;
    std::unique_ptr<RunEnvironment> environment_;
    GlTextureNames textures_;  // 0: the test texture; 1: the expected image (shown by 401)
    int32_t score_ = 0;
    uint32_t durationMs_ = 0;
    const GLubyte* quadIndices_ = nullptr;  // the six indices render draws, set by init
};

// What a comparison saw, for pictures of where rendering and reference differ.
struct QualityDetail {
    RgbaImage expected;         // the reference, read-back layout
    std::vector<float> errors;  // pixelError of each pixel, in read-back order
};

// Sizes the record for a width x height comparison; nothing when `detail` is null.
void qualityDetailBegin(QualityDetail* detail, int32_t width, int32_t height);
// Records one pixel's reference (rounded to bytes, alpha 255) and error.
void qualityDetailAdd(QualityDetail* detail, int32_t column, int32_t row, const float expected[3],
                      float error);

// Every pixel's red, green, blue from the low 8 bits of three successive rand() calls;
// alpha 255.
RgbaImage makeRandomTexture(int32_t width, int32_t height);

// The tolerance for the summed red, green and blue sizes of a config; and for the config
// of the graphics context.
float colorToleranceForBits(int32_t bits);
float colorTolerance(const GraphicsContext* graphics);

// The error of one pixel in [0, 1]; alpha plays no part.
float pixelError(float expectedR, float expectedG, float expectedB, float readR, float readG,
                 float readB, float tolerance);

// 100 - E x (100 / N), rounded half up and truncated.
int32_t qualityScore(float summedError, int32_t pixelCount);

// Software GL_LINEAR with GL_REPEAT, texel centres at +0.5; a packed pixel.
uint32_t sampleBilinearReference(float u, float v, const RgbaImage& image);

// Reads the RGBA bytes of a viewport-sized rectangle.
RgbaImage readViewport(int32_t x, int32_t y, int32_t width, int32_t height);

// The lower-left corner of a centred square viewport of `side` pixels.
int32_t centredOrigin(int32_t screenSize, int32_t side);

// Sets a centred square viewport of `side` pixels, clears colour and depth to transparent black,
// puts the eye half a unit in front of the quad with the quality tests' frustum, draws the quad's
// six byte `indices` from the arrays already set, and reads the viewport back.
RgbaImage drawQuadInCentredViewport(const RunEnvironment& env, int32_t side,
                                    const GLubyte* indices);

}  // namespace brisquel
