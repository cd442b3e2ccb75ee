/*
 * Checks how precisely nearest-texel lookup follows texture coordinates that fall between texels.
 * init draws a random texture once through a quad covering only part of it, reads the result back,
 * and subPixelCompare sets each pixel against the single texel that subPixelTexel computes for it.
 * The summed error becomes score_, and later frames merely show the quad again. The coordinate
 * array and the constants in subPixelTexel encode the same mapping and must be changed together.
 */
#include "benchmarks/synthetic/subpixel_test.h"

#include "core/catalogue.h"
#include "core/test_family.h"
#include "math/fixed.h"
#include "platform/registry.h"

namespace brisquel {
namespace {

constexpr Fixed HALF = FIXED_ONE / 2;

// Half a unit each way is what drawQuadInCentredViewport's frustum shows at the quad's distance,
// so the quad fills the viewport.
const Fixed QuadVertices[12] = {-HALF, -HALF, 0, -HALF, HALF, 0, HALF, -HALF, 0, HALF, HALF, 0};
// About (0.8, 0.2), (0.1, 0.2), (0.8, 0.7), (0.1, 0.7): s runs down the viewport, t across.
const Fixed QuadTexCoords[8] = {52429, 13107, 6554, 13107, 52429, 45875, 6554, 45875};
const GLubyte QuadIndices[6] = {0, 1, 2, 1, 2, 3};

}  // namespace

int32_t SubPixelTest::init(GraphicsContext* graphics) {
    const RunEnvironment& env = *environment_;
    // GL copies the pixels during upload, but this image must live on until the comparison, which
    // looks up its texels.
    const RgbaImage texture = makeRandomTexture(128, 128);
    textures_.generate(2);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.width, texture.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texture.pixels.data());
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Nearest filtering makes each pixel a copy of one texel. A blend would match no single texel
    // in the comparison.
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FIXED, 0, QuadVertices);
    glTexCoordPointer(2, GL_FIXED, 0, QuadTexCoords);
    quadIndices_ = QuadIndices;

    const RgbaImage readBack = drawQuadInCentredViewport(env, SUB_PIXEL_VIEWPORT, QuadIndices);
    // The tolerance follows the config's colour depth, as a shallower framebuffer stores the
    // texels' colours more coarsely.
    const float error = subPixelCompare(readBack, texture, colorTolerance(graphics));
    score_ = qualityScore(error, SUB_PIXEL_VIEWPORT * SUB_PIXEL_VIEWPORT);
    return 0;
}

int32_t SubPixelTest::update(uint32_t elapsedMs) {
    bindTexture(0, GL_NEAREST, GL_NEAREST);
    return elapsedMs < durationMs_ ? 1 : 0;
}

TexelPosition subPixelTexel(int32_t row, int32_t column) {
    const float step = 1.0f / 128.0f;
    // These constants are the fixed-point coordinates divided by 65536: 52429 gives 0.8000031,
    // 13107 gives 0.1999969, and 45875 gives the span 0.6999969. Rounder figures could select a
    // different texel near a boundary.
    const float s = 0.8000031f - ((static_cast<float>(row) + 0.5f) * step) * 0.6999969f;
    const float t = ((static_cast<float>(column) + 0.5f) * step) * 0.5f + 0.1999969f;
    // Row 0 and column 0 give s = 0.79727 and t = 0.20195, hence texels 102 and 25; row 127 and
    // column 127 give 13 and 89. Everything stays inside the 128 x 128 texture, so no wrapping is
    // needed.
    return {static_cast<int32_t>(128.0f * t), static_cast<int32_t>(128.0f * s)};
}

// Needs the same texture that was drawn, 128 texels each way, since subPixelTexel scales by that
// size. Row 0 is the bottom of the viewport, where s is largest.
float subPixelCompare(const RgbaImage& readBack, const RgbaImage& texture, float tolerance,
                      QualityDetail* detail) {
    qualityDetailBegin(detail, readBack.width, readBack.height);
    float total = 0.0f;
    for (int32_t i = 0; i < readBack.height; ++i) {
        for (int32_t j = 0; j < readBack.width; ++j) {
            const TexelPosition texel = subPixelTexel(i, j);
            const uint8_t* expected = texture.at(texel.column, texel.row);
            const uint8_t* read = readBack.at(j, i);
            // Whole-number channels: the differences are exact integers.
            const float error = pixelError(expected[0], expected[1], expected[2], read[0], read[1],
                                           read[2], tolerance);
            total += error;
            const float reference[3] = {static_cast<float>(expected[0]),
                                        static_cast<float>(expected[1]),
                                        static_cast<float>(expected[2])};
            // Called for every pixel, even one within tolerance, whose error is recorded as 0;
            // with a null detail it does nothing.
            qualityDetailAdd(detail, j, i, reference, error);
        }
    }
    return total;
}

const TestOperations SubPixelTestOperations = FamilyOperations<SubPixelTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {404, "3D Rendering Quality: Sub Pixel Precision", 2000, &SubPixelTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_subpixel, TestFamily, {Rows})

}  // namespace brisquel
