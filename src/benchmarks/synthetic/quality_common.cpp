/*
 * Provides the drawing, reading and scoring steps that the quality tests build on. A test uploads
 * a texture, has its quad drawn and read back, adds up pixelError against a software reference,
 * and turns the sum into a percentage with qualityScore. QualityTest holds what must survive
 * between those steps and the later frames: texture names, score, duration and the index pointer.
 * Its render relies on the matrices, viewport and vertex arrays set during init, so init has to
 * come first.
 */
#include "benchmarks/synthetic/quality_common.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/catalogue.h"
#include "math/fixed.h"

namespace brisquel {
namespace {

constexpr TestId PERSPECTIVE_ID = 400;

}  // namespace
// Draws on the global rand() sequence, so the content depends on seeding and on earlier calls. A
// test must compare against the very image it uploaded, not a newly made one.
RgbaImage makeRandomTexture(int32_t width, int32_t height) {
    RgbaImage image(width, height);
    for (size_t at = 0; at < image.pixels.size(); at += 4) {
        image.pixels[at + 0] = static_cast<uint8_t>(std::rand() & 0xFF);
        image.pixels[at + 1] = static_cast<uint8_t>(std::rand() & 0xFF);
        image.pixels[at + 2] = static_cast<uint8_t>(std::rand() & 0xFF);
        image.pixels[at + 3] = 255;
    }
    return image;
}

// Must precede qualityDetailAdd, which indexes straight into the storage sized here.
void qualityDetailBegin(QualityDetail* detail, int32_t width, int32_t height) {
    if (detail == nullptr) {
        return;
    }
    detail->expected = RgbaImage(width, height);
    detail->errors.assign(static_cast<size_t>(width) * height, 0.0f);
}

void qualityDetailAdd(QualityDetail* detail, int32_t column, int32_t row, const float expected[3],
                      float error) {
    if (detail == nullptr) {
        return;
    }
    uint8_t* pixel = detail->expected.at(column, row);
    for (int channel = 0; channel < 3; ++channel) {
        // Adding one half before the cast rounds to nearest: 100.6 becomes 101. The clamp keeps
        // the value within a byte, since converting an out-of-range float is undefined.
        pixel[channel] = static_cast<uint8_t>(std::clamp(expected[channel] + 0.5f, 0.0f, 255.0f));
    }
    pixel[3] = 255;
    detail->errors[static_cast<size_t>(row) * detail->expected.width + column] = error;
}

float colorToleranceForBits(int32_t bits) {
    // 2^bits as a signed 32-bit value: 2^31 is negative, wider sizes and negative ones are 0.
    int32_t power = 0;
    if (bits == 31) {
        power = INT32_MIN;
    } else if (bits >= 0 && bits < 31) {
        power = static_cast<int32_t>(1u << bits);
    }
    // Each later threshold overwrites the earlier result, so they must stay in ascending order. 16
    // bits give 65536, which passes 4096 and 32768 and ends at 8; 24 bits give 16777216 and end at
    // 1.
    float tolerance = 32.0f;
    if (power >= 4096) {
        tolerance = 16.0f;
    }
    if (power >= 32768) {
        tolerance = 8.0f;
    }
    if (power >= 262144) {
        tolerance = 4.0f;
    }
    if (power >= 2097152) {
        tolerance = 2.0f;
    }
    if (power == 16777216) {
        tolerance = 1.0f;
    }
    return tolerance;
}

float colorTolerance(const GraphicsContext* graphics) {
    // A failed EGL query leaves its variable untouched, so it counts as 0 bits. If all three fail,
    // the tolerance is the widest, 32.
    EGLint red = 0;
    EGLint green = 0;
    EGLint blue = 0;
    eglGetConfigAttrib(graphics->display, graphics->config, EGL_RED_SIZE, &red);
    eglGetConfigAttrib(graphics->display, graphics->config, EGL_GREEN_SIZE, &green);
    eglGetConfigAttrib(graphics->display, graphics->config, EGL_BLUE_SIZE, &blue);
    return colorToleranceForBits(red + green + blue);
}

float pixelError(float expectedR, float expectedG, float expectedB, float readR, float readG,
                 float readB, float tolerance) {
    float dR = std::fabs(expectedR - readR);
    float dG = std::fabs(expectedG - readG);
    float dB = std::fabs(expectedB - readB);
    // Tolerance is all or nothing: once one channel reaches it, the differences of all three count
    // in full. With tolerance 8, differences 7, 7, 7 give 0, but 8, 7, 0 give 1 - (247 / 255) *
    // (248 / 255), about 0.058.
    if (dB < tolerance && dG < tolerance && dR < tolerance) {
        dR = 0.0f;
        dG = 0.0f;
        dB = 0.0f;
    }
    if (dB > 0.0f || dG > 0.0f || dR > 0.0f) {
        const float k = 1.0f / 255.0f;
        return 1.0f - (1.0f - dB * k) * (1.0f - dG * k) * (1.0f - dR * k);
    }
    return 0.0f;
}

// pixelCount must be above zero. As a pixel's error is at most 1, the sum stays within pixelCount
// and the score within 0 to 100. An error of 1000 over 16384 pixels leaves 93.896, which becomes
// 94.
int32_t qualityScore(float summedError, int32_t pixelCount) {
    float s = 100.0f - summedError * (100.0f / static_cast<float>(pixelCount));
    if (s - std::trunc(s) >= 0.5f) {
        s += 1.0f;
    }
    return static_cast<int32_t>(s);
}

// Blends the four texels whose centres surround the point, wrapping at the edges. u and v must not
// be negative, because % keeps the sign and would produce a negative index.
uint32_t sampleBilinearReference(float u, float v, const RgbaImage& image) {
    const int32_t width = image.width;
    const int32_t height = image.height;

    const float x = u * static_cast<float>(width);
    int32_t i1 = static_cast<int32_t>(x + 0.5f);
    // Taken before i1 wraps. At x = 10.25, i0 is 9, i1 is 10 and alpha is 0.75; at x = 127.75 in a
    // width of 128, i1 is still 128 here, giving 0.25, and becomes 0 afterwards.
    const float alpha = (x + 1.0f - static_cast<float>(i1)) - 0.5f;
    int32_t i0 = static_cast<int32_t>(x - 0.5f) % width;
    // The cast truncates towards zero, so x = 0.25 would yield texel 0 instead of its left
    // neighbour, the last column.
    if (x - 0.5f < 0.0f) {
        i0 = width - 1;
    }
    i1 = i1 % width;

    const float y = v * static_cast<float>(height);
    int32_t j1 = static_cast<int32_t>(y + 0.5f);
    const float beta = (y + 1.0f - static_cast<float>(j1)) - 0.5f;
    int32_t j0 = static_cast<int32_t>(y - 0.5f) % height;
    if (y - 0.5f < 0.0f) {
        j0 = height - 1;
    }
    j1 = j1 % height;

    const uint8_t* texels[4] = {image.at(i0, j0), image.at(i1, j0), image.at(i0, j1),
                                image.at(i1, j1)};
    const float weights[4] = {(1.0f - alpha) * (1.0f - beta), alpha * (1.0f - beta),
                              (1.0f - alpha) * beta, alpha * beta};
    const float total = weights[0] + weights[1] + weights[2] + weights[3];
    uint32_t channels[4] = {};
    for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int t = 0; t < 4; ++t) {
            sum += weights[t] * static_cast<float>(texels[t][c]);
        }
        // Dividing by the total cancels rounding in the weights; the cast then drops the fraction.
        channels[c] = static_cast<uint32_t>((1.0f / total) * sum);
    }
    return packPixel(channels[0], channels[1], channels[2], channels[3]);
}

RgbaImage readViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    RgbaImage image(width, height);
    // Rows of 4-byte pixels are always multiples of 4, so this alignment adds no padding and the
    // data fits the buffer exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return image;
}

int32_t centredOrigin(int32_t screenSize, int32_t side) {
    // A 1080-pixel side and a 128-pixel square give 540 - 64 = 476. A screen smaller than the
    // square gives a negative origin.
    return screenSize / 2 - side / 2;
}

RgbaImage drawQuadInCentredViewport(const RunEnvironment& env, int32_t side,
                                    const GLubyte* indices) {
    constexpr Fixed HALF = FIXED_ONE / 2;
    constexpr Fixed QUARTER = FIXED_ONE / 4;
    const int32_t x = centredOrigin(env.screenWidth, side);
    const int32_t y = centredOrigin(env.screenHeight, side);
    glViewport(x, y, side, side);
    glClearColorx(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatex(0, 0, -HALF);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At the eye distance of 0.5, twice the near distance, the visible half-width is 0.5, so a
    // quad from -0.5 to 0.5 exactly fills the viewport.
    glFrustumx(-QUARTER, QUARTER, -QUARTER, QUARTER, QUARTER, 10 * FIXED_ONE);
    glMatrixMode(GL_MODELVIEW);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, indices);
    return readViewport(x, y, side, side);
}

QualityTest::QualityTest(TestId id, const RunEnvironment* env)
    : testId_(id),
      environment_(env != nullptr ? runEnvironmentCopy(*env) : runEnvironmentCreateEmpty()),
      durationMs_(nominalDurationMs(id)) {}  // each quality test's row holds its length

std::unique_ptr<TestResult> QualityTest::finish() {
    return makeResult(testId_, RESULT_PERCENT, 0, 0, static_cast<int32_t>(durationMs_), score_);
}

void QualityTest::render() {
    if (testId_ == PERSPECTIVE_ID) {
        glClearColorx(FIXED_ONE / 2, FIXED_ONE / 2, FIXED_ONE / 2, 0);
    } else {
        glClearColorx(0, 0, 0, 0);
    }
    // glClear is not limited by the viewport, so the area around the quad is cleared too.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Null until init sets it; a frame before that only clears.
    if (quadIndices_ != nullptr) {
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, quadIndices_);
    }
}

void QualityTest::bindTexture(size_t index, GLint minFilter, GLint magFilter) const {
    // Filters belong to the bound texture, so binding comes first.
    glBindTexture(GL_TEXTURE_2D, textures_[index]);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

}  // namespace brisquel
