/*
 * Scores the GL's texture filtering against a reference computed on the CPU. All measuring happens
 * in init: it draws a random texture once on a quad, reads the pixels back, sums the error of each
 * pixel against the reference and turns the sum into a score. After that, update only selects
 * which texture is shown, and with which filters, until the duration has passed. The bilinear
 * comparison also replaces the read-back pixels with the expected ones, which init then uploads
 * for display.
 */
#include "benchmarks/synthetic/filter_test.h"

#include <cmath>
#include <cstring>

#include "core/catalogue.h"
#include "core/test_family.h"
#include "math/fixed.h"
#include "platform/registry.h"
#include "scene/texture_container.h"

namespace brisquel {
namespace {

constexpr Fixed HALF = FIXED_ONE / 2;

// In step with the vertices below, v is 0 at the bottom edge and 1 at the top, matching the
// comparisons, which give row 0 of the read-back the smallest v.
const GLshort QuadTexCoords[8] = {0, 1, 0, 0, 1, 0, 1, 1};
const Fixed QuadVertices[12] = {-HALF, HALF, 0, -HALF, -HALF, 0, HALF, -HALF, 0, HALF, HALF, 0};
const GLubyte QuadIndices[6] = {0, 1, 2, 0, 2, 3};

void uploadRgba(const RgbaImage& image) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
}

// Works on a copy of the pixels, so the texture the caller later compares against stays as it was
// generated.
void uploadWithMipmaps(const RgbaImage& image) {
    Image levels;
    levels.width = image.width;
    levels.height = image.height;
    levels.bytesPerPixel = 4;
    levels.pixels = std::make_unique<uint8_t[]>(image.pixels.size());
    std::memcpy(levels.pixels.get(), image.pixels.data(), image.pixels.size());
    int32_t levelCount = 0;
    imageUploadMipmaps(levels, &levelCount, GL_RGBA, GL_RGBA);
}

// Binds `texture` with its filters and uploads it, sets up the quad that fills a centred
// viewport of `side` pixels, draws it once and reads the viewport back (nothing swapped).
RgbaImage drawFilteredQuad(const RunEnvironment& env, GLuint name, const RgbaImage& texture,
                           GLint minFilter, bool mipmaps, int32_t side) {
    glBindTexture(GL_TEXTURE_2D, name);
    // With GL_REPLACE the pixels read back hold the filtered texel alone, with no vertex colour
    // mixed in.
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A mip-mapped minifying filter needs the whole chain of levels, whereas GL_LINEAR samples
    // level 0 alone.
    if (mipmaps) {
        uploadWithMipmaps(texture);
    } else {
        uploadRgba(texture);
    }

    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_SHORT, 0, QuadTexCoords);
    glVertexPointer(3, GL_FIXED, 0, QuadVertices);

    return drawQuadInCentredViewport(env, side, QuadIndices);
}

}  // namespace

int32_t BilinearTest::init(GraphicsContext* graphics) {
    const RgbaImage texture = makeRandomTexture(8, 8);
    textures_.generate(2);
    RgbaImage image =
        drawFilteredQuad(*environment_, textures_[0], texture, GL_LINEAR, false, BILINEAR_VIEWPORT);
    quadIndices_ = QuadIndices;
    // Besides returning the error, this overwrites `image` with the reference pixels, so the
    // upload below must come after it.
    const float error = bilinearCompare(image, texture, colorTolerance(graphics));
    score_ = qualityScore(error, BILINEAR_VIEWPORT * BILINEAR_VIEWPORT);
    // The expected image, shown after the rendered one.
    glBindTexture(GL_TEXTURE_2D, textures_[1]);
    uploadRgba(image);
    return 0;
}

int32_t BilinearTest::update(uint32_t elapsedMs) {
    // The first half of the run shows the texture as the GL filters it, the second half the
    // reference image, with GL_NEAREST so that its pixels are not blended again.
    if (elapsedMs < durationMs_ / 2) {
        bindTexture(0, GL_LINEAR, GL_LINEAR);
    } else {
        bindTexture(1, GL_NEAREST, GL_NEAREST);
    }
    return elapsedMs < durationMs_ ? 1 : 0;
}

int32_t TrilinearTest::init(GraphicsContext* graphics) {
    const RgbaImage texture = makeRandomTexture(128, 128);
    textures_.generate(2);
    const RgbaImage image = drawFilteredQuad(*environment_, textures_[0], texture,
                                             GL_LINEAR_MIPMAP_LINEAR, true, TRILINEAR_VIEWPORT);
    quadIndices_ = QuadIndices;
    // The reference needs its own second level; it is computed here and not taken from the levels
    // that were uploaded.
    const RgbaImage level1 = makeLevelOne(texture);
    const float error = trilinearCompare(image, texture, level1, colorTolerance(graphics));
    score_ = qualityScore(error, TRILINEAR_VIEWPORT * TRILINEAR_VIEWPORT);
    return 0;
}

int32_t TrilinearTest::update(uint32_t elapsedMs) {
    bindTexture(0, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    return elapsedMs < durationMs_ ? 1 : 0;
}

float bilinearCompare(RgbaImage& readBack, const RgbaImage& texture, float tolerance,
                      QualityDetail* detail) {
    qualityDetailBegin(detail, readBack.width, readBack.height);
    // The step comes from the width but serves rows as well, so the read-back has to be square.
    // The half added below samples at pixel centres: with a width of 4, column 0 gives u = 0.125.
    const float step = 1.0f / static_cast<float>(readBack.width);
    float total = 0.0f;
    for (int32_t r = 0; r < readBack.height; ++r) {
        for (int32_t c = 0; c < readBack.width; ++c) {
            const float u = (static_cast<float>(c) + 0.5f) * step;
            const float v = (static_cast<float>(r) + 0.5f) * step;
            const uint32_t expected = sampleBilinearReference(u, v, texture);
            uint8_t* read = readBack.at(c, r);
            const float error = pixelError(static_cast<float>(pixelChannel(expected, 0)),
                                           static_cast<float>(pixelChannel(expected, 1)),
                                           static_cast<float>(pixelChannel(expected, 2)), read[0],
                                           read[1], read[2], tolerance);
            total += error;
            const float reference[3] = {static_cast<float>(pixelChannel(expected, 0)),
                                        static_cast<float>(pixelChannel(expected, 1)),
                                        static_cast<float>(pixelChannel(expected, 2))};
            qualityDetailAdd(detail, c, r, reference, error);
            // Done only after the error is taken, since `read` points into the image being
            // overwritten. Alpha is replaced too, although it plays no part in the error.
            for (int channel = 0; channel < 4; ++channel) {
                read[channel] = static_cast<uint8_t>(pixelChannel(expected, channel));
            }
        }
    }
    return total;
}

RgbaImage makeLevelOne(const RgbaImage& level0) {
    // Halving truncates, so the last column or row of an odd-sized level 0 would be left out, and
    // the 2 x 2 blocks never reach past its edge.
    RgbaImage level(level0.width / 2, level0.height / 2);
    for (int32_t y = 0; y < level.height; ++y) {
        for (int32_t x = 0; x < level.width; ++x) {
            const uint8_t* block[4] = {level0.at(2 * x, 2 * y), level0.at(2 * x + 1, 2 * y),
                                       level0.at(2 * x, 2 * y + 1),
                                       level0.at(2 * x + 1, 2 * y + 1)};
            uint8_t* out = level.at(x, y);
            for (int channel = 0; channel < 4; ++channel) {
                const int32_t sum =
                    block[0][channel] + block[1][channel] + block[2][channel] + block[3][channel];
                float average = static_cast<float>(sum) * 0.25f;
                // Only a fraction above one half rounds up. A sum of 43 averages 10.75 and becomes
                // 11, while 42 averages 10.5 and is cut to 10.
                if (average - std::trunc(average) > 0.5f) {
                    average += 0.5f;
                }
                out[channel] = static_cast<uint8_t>(average);
            }
        }
    }
    return level;
}

// The share of level 1 in the blend. 1 - log2(1.5) equals log2(4/3), about 0.415, the level of
// detail when four texels fall on three pixels, such as 128 texels across 96. The weight is fixed,
// so the texture and viewport sizes must keep that ratio.
float trilinearLevelWeight() {
    return 1.0f - log2Approx(1.5f);
}

float trilinearCompare(const RgbaImage& readBack, const RgbaImage& level0, const RgbaImage& level1,
                       float tolerance, QualityDetail* detail) {
    qualityDetailBegin(detail, readBack.width, readBack.height);
    const float f = trilinearLevelWeight();
    const float step = 1.0f / static_cast<float>(readBack.width);
    float total = 0.0f;
    for (int32_t r = 0; r < readBack.height; ++r) {
        for (int32_t c = 0; c < readBack.width; ++c) {
            const float u = (static_cast<float>(c) + 0.5f) * step;
            const float v = (static_cast<float>(r) + 0.5f) * step;
            // Both levels are sampled at the same normalised position, so the coordinates need no
            // scaling for the smaller level.
            const uint32_t s0 = sampleBilinearReference(u, v, level0);
            const uint32_t s1 = sampleBilinearReference(u, v, level1);
            float expected[3];
            for (int channel = 0; channel < 3; ++channel) {
                // With f near 0.415, channel values of 100 and 200 blend to about 141.5. The
                // result stays a float, so no rounding of the reference is counted as error.
                expected[channel] = static_cast<float>(pixelChannel(s0, channel)) * (1.0f - f) +
                                    static_cast<float>(pixelChannel(s1, channel)) * f;
            }
            const uint8_t* read = readBack.at(c, r);
            const float error = pixelError(expected[0], expected[1], expected[2], read[0], read[1],
                                           read[2], tolerance);
            total += error;
            qualityDetailAdd(detail, c, r, expected, error);
        }
    }
    return total;
}

const TestOperations BilinearTestOperations = FamilyOperations<BilinearTest>;
const TestOperations TrilinearTestOperations = FamilyOperations<TrilinearTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {401, "3D Rendering Quality: Bilinear Filter", 4000, &BilinearTestOperations},
    {402, "3D Rendering Quality: Trilinear Filter", 4000, &TrilinearTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_filters, TestFamily, {Rows})

}  // namespace brisquel
