// The rendering-quality tests' scoring on crafted images, without GL: tolerance, per-pixel
// error, score formula, software filters, dot centroids, the Z-buffer bisection on simulated
// depth buffers and the sub-pixel texel choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "benchmarks/synthetic/filter_test.h"
#include "benchmarks/synthetic/perspective_test.h"
#include "benchmarks/synthetic/quality_common.h"
#include "benchmarks/synthetic/subpixel_test.h"
#include "benchmarks/synthetic/zbuffer_test.h"

namespace brisquel {
namespace {

RgbaImage filled(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
    RgbaImage image(width, height);
    for (size_t at = 0; at < image.pixels.size(); at += 4) {
        image.pixels[at] = r;
        image.pixels[at + 1] = g;
        image.pixels[at + 2] = b;
        image.pixels[at + 3] = 255;
    }
    return image;
}

TEST(ColorTolerance, EveryColourDepth) {
    struct Case {
        int32_t bits;
        float tolerance;
    };
    const Case cases[] = {
        {-3, 32.0f}, {0, 32.0f},  {9, 32.0f},  {11, 32.0f}, {12, 16.0f},  // 444
        {14, 16.0f}, {15, 8.0f},  {16, 8.0f},  {17, 8.0f},  {18, 4.0f},   // 555, 565, 666
        {20, 4.0f},  {21, 2.0f},  {23, 2.0f},  {24, 1.0f},  {25, 2.0f},   // 888
        {30, 2.0f},  {31, 32.0f}, {32, 32.0f}, {48, 32.0f},               // 10-10-10, 16-bit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorToleranceForBits(c.bits), c.tolerance) << c.bits << " bits";
    }
}

TEST(PixelError, ToleranceZeroesOnlyWhenEveryChannelIsWithinIt) {
    constexpr float k = 1.0f / 255.0f;
    struct Case {
        float dR, dG, dB, tolerance, error;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0.0f},
        {1, 0, 0, 1, 1.0f - (1.0f - k)},  // 24-bit: one step in red counts
        {0, 0, 1, 1, 1.0f - (1.0f - k)},
        {7, 3, 7, 8, 0.0f},           // 565: all below 8
        {8, 0, 0, 8, 8.0f / 255.0f},  // at the tolerance: counts
        {8, 3, 7, 8, 1.0f - (1.0f - 7 * k) * (1.0f - 3 * k) * (1.0f - 8 * k)},  // all count
        {255, 0, 0, 1, 1.0f},
        {255, 255, 255, 32, 1.0f},
        {31, 31, 31, 32, 0.0f},
    };
    for (const Case& c : cases) {
        // Expected above the read value in some channels, below in others: only |d| counts.
        const float error = pixelError(100.0f + c.dR, 100.0f - c.dG, 100.0f + c.dB, 100.0f, 100.0f,
                                       100.0f, c.tolerance);
        EXPECT_FLOAT_EQ(error, c.error) << c.dR << " " << c.dG << " " << c.dB;
    }
    EXPECT_NEAR(pixelError(1, 0, 0, 0, 0, 0, 1.0f), 0.0039, 0.0001);
    EXPECT_NEAR(pixelError(0, 0, 0, 8, 0, 0, 8.0f), 0.031, 0.0005);
}

TEST(QualityScore, RoundsHalfUpAtEachPixelCount) {
    struct Case {
        float error;
        int32_t pixels;
        int32_t score;
    };
    const Case cases[] = {
        {0.0f, 16384, 100},     {81.0f, 16384, 100},  // 99.5056 rounds up
        {82.0f, 16384, 99},                           // 99.4995
        {16384.0f, 16384, 0},   {8192.0f, 16384, 50},
        {46.0f, 9216, 100},     {47.0f, 9216, 99},  // 99.5009, 99.4900
        {20000.0f, 16384, -22},                     // -22.07: no clamping
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qualityScore(c.error, c.pixels), c.score) << c.error << " over " << c.pixels;
    }
}

TEST(BilinearReference, RepeatsAcrossTheTextureEdges) {
    // Red by column (100 in column 0, 200 in column 7), green by row (10 per row).
    RgbaImage texture = filled(8, 8, 0, 0, 0);
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t column = 0; column < 8; ++column) {
            uint8_t* texel = texture.at(column, row);
            texel[0] = column == 0 ? 100 : (column == 7 ? 200 : 0);
            texel[1] = static_cast<uint8_t>(10 * row);
        }
    }
    struct Case {
        float u, v;
        int32_t red, green;
    };
    const Case cases[] = {
        {0.0f, 0.0625f, 150, 0},     // u = 0: columns 7 and 0, alpha 0.5
        {0.0625f, 0.0625f, 100, 0},  // texel centres give the texel
        {0.9375f, 0.5625f, 200, 40},
        {0.03125f, 0.0625f, 125, 0},  // a quarter texel right of the edge: 0.25 / 0.75
        {0.0625f, 0.0f, 100, 35},     // v = 0: rows 7 and 0
        {0.0625f, 0.125f, 100, 5},    // half-way between rows 0 and 1
    };
    for (const Case& c : cases) {
        const uint32_t sample = sampleBilinearReference(c.u, c.v, texture);
        EXPECT_EQ(pixelChannel(sample, 0), c.red) << c.u << ", " << c.v;
        EXPECT_EQ(pixelChannel(sample, 1), c.green) << c.u << ", " << c.v;
        EXPECT_EQ(pixelChannel(sample, 3), 255);
    }
}

TEST(BilinearCompare, PerfectScoresHundredAndOneFullChannelOffScoresZero) {
    std::srand(4);
    const RgbaImage texture = makeRandomTexture(8, 8);
    RgbaImage expected(128, 128);
    bilinearCompare(expected, texture, 1.0f);  // turns the blank image into the reference
    RgbaImage perfect = expected;
    EXPECT_EQ(qualityScore(bilinearCompare(perfect, texture, 1.0f), 16384), 100);
    EXPECT_EQ(perfect.pixels, expected.pixels);

    // Every expected pixel black, every read one full red.
    const RgbaImage black = filled(8, 8, 0, 0, 0);
    RgbaImage red = filled(128, 128, 255, 0, 0);
    const float error = bilinearCompare(red, black, 1.0f);
    EXPECT_FLOAT_EQ(error, 16384.0f);
    EXPECT_EQ(qualityScore(error, 16384), 0);
}

TEST(LevelOne, AveragesRoundOnlyFractionsAboveOneHalf) {
    // Four 2 x 2 blocks side by side whose red sums are 1, 2, 3 and 1019.
    RgbaImage level0 = filled(8, 2, 0, 0, 0);
    const uint8_t reds[8][2] = {{1, 0}, {0, 0}, {1, 1},     {0, 0},
                                {1, 1}, {1, 0}, {255, 255}, {255, 254}};
    for (int32_t column = 0; column < 8; ++column) {
        level0.at(column, 0)[0] = reds[column][0];
        level0.at(column, 1)[0] = reds[column][1];
    }
    const RgbaImage level1 = makeLevelOne(level0);
    ASSERT_EQ(level1.width, 4);
    ASSERT_EQ(level1.height, 1);
    EXPECT_EQ(level1.at(0, 0)[0], 0);    // 0.25
    EXPECT_EQ(level1.at(1, 0)[0], 0);    // 0.5
    EXPECT_EQ(level1.at(2, 0)[0], 1);    // 0.75
    EXPECT_EQ(level1.at(3, 0)[0], 255);  // 254.75
    EXPECT_EQ(level1.at(3, 0)[3], 255);
}

TEST(TrilinearCompare, BlendOfLevelsAgainstAUniformTexture) {
    EXPECT_NEAR(trilinearLevelWeight(), 1.0f - 0.586f, 0.002f);
    const RgbaImage level0 = filled(128, 128, 77, 140, 3);
    const RgbaImage level1 = makeLevelOne(level0);
    const RgbaImage exact = filled(96, 96, 77, 140, 3);
    EXPECT_EQ(qualityScore(trilinearCompare(exact, level0, level1, 1.0f), 9216), 100);
    // Two steps off in red on every pixel. The reference truncates each bilinear sample, and
    // the weights of a uniform texture do not always sum to exactly 1, so some expected reds
    // are 76.x: those pixels are up to three steps off.
    const RgbaImage off = filled(96, 96, 79, 140, 3);
    const float error = trilinearCompare(off, level0, level1, 1.0f);
    EXPECT_GE(error, 9216.0f * 2.0f / 255.0f - 0.01f);
    EXPECT_LE(error, 9216.0f * 3.0f / 255.0f);
    EXPECT_EQ(qualityScore(error, 9216), 99);
    // Within a 565 tolerance the same image is perfect.
    EXPECT_EQ(qualityScore(trilinearCompare(off, level0, level1, 8.0f), 9216), 100);
}

RgbaImage shiftedRight(const RgbaImage& image) {
    RgbaImage shifted = filled(image.width, image.height, 128, 128, 128);
    for (int32_t row = 0; row < image.height; ++row) {
        for (int32_t column = 1; column < image.width; ++column) {
            std::copy_n(image.at(column - 1, row), 4, shifted.at(column, row));
        }
    }
    return shifted;
}

TEST(DotTexture, SixteenDotsOfNinePixelsAtTheirOffsets) {
    const RgbaImage dots = makeDotTexture();
    const DotCentroids centroids = findDotCentroids(dots);
    EXPECT_EQ(centroids.count, 16);
    int black = 0;
    for (size_t at = 0; at < dots.pixels.size(); at += 4) {
        black += dots.pixels[at] == 0 && dots.pixels[at + 3] == 0;
    }
    EXPECT_EQ(black, 16 * 9);
    // Dot 0: offset 0, rows and columns 14-16. Dot 5: offset 2, rows and columns 44-46.
    EXPECT_EQ(dots.at(14, 14)[1], 0);
    EXPECT_EQ(dots.at(16, 16)[1], 0);
    EXPECT_EQ(dots.at(17, 16)[1], 255);
    EXPECT_EQ(dots.at(44, 44)[1], 0);
    EXPECT_EQ(dots.at(43, 44)[1], 255);
    EXPECT_FLOAT_EQ(centroids.column[0], 15.0f);
    EXPECT_FLOAT_EQ(centroids.row[0], 15.0f);
}

TEST(PerspectiveScore, CraftedRenderings) {
    const RgbaImage reference = makePerspectiveReference(makeDotTexture());
    const DotCentroids expected = findDotCentroids(reference);
    ASSERT_EQ(expected.count, 16);
    // The quad is a trapezoid on grey: the corners of the viewport stay grey.
    EXPECT_EQ(reference.at(0, 0)[0], 128);
    EXPECT_EQ(reference.at(0, 127)[0], 128);
    EXPECT_EQ(reference.at(127, 64)[0], 255);

    RgbaImage oneDotMissing = reference;
    const int32_t column = static_cast<int32_t>(expected.column[3]);
    const int32_t row = static_cast<int32_t>(expected.row[3]);
    for (int32_t dy = -3; dy <= 3; ++dy) {
        for (int32_t dx = -3; dx <= 3; ++dx) {
            std::fill_n(oneDotMissing.at(column + dx, row + dy), 3, uint8_t{255});
        }
    }
    const RgbaImage noDots = filled(128, 128, 128, 128, 128);
    struct Case {
        const char* what;
        RgbaImage expected;
        RgbaImage rendered;
        int32_t score;
    };
    const Case cases[] = {
        {"perfect", reference, reference, 100},
        {"every dot one pixel to the right", reference, shiftedRight(reference), 95},
        {"a dot missing", reference, oneDotMissing, 0},
        {"no dot in either image", noDots, noDots, 0},
    };
    for (const Case& c : cases) {
        const float distance =
            meanDotDistance(findDotCentroids(c.expected), findDotCentroids(c.rendered));
        EXPECT_EQ(perspectiveScore(distance), c.score) << c.what;
    }
}

TEST(PerspectiveScore, FromMeanDistanceWithoutClamping) {
    EXPECT_EQ(perspectiveScore(0.0f), 100);
    EXPECT_EQ(perspectiveScore(1.0f), 95);
    EXPECT_EQ(perspectiveScore(DOT_DISTANCE_MISMATCH), 0);
    EXPECT_EQ(perspectiveScore(30.0f), -25);
}

TEST(DotCentroids, IndexNeighboursLargeComponentsAndTheKeptSixteen) {
    // Row 0's last pixel and row 1's first are neighbours by index.
    RgbaImage wrap = filled(128, 128, 255, 255, 255);
    wrap.at(127, 0)[1] = 0;
    wrap.at(0, 1)[1] = 0;
    DotCentroids found = findDotCentroids(wrap);
    EXPECT_EQ(found.count, 1);
    EXPECT_FLOAT_EQ(found.column[0], 63.5f);
    EXPECT_FLOAT_EQ(found.row[0], 0.5f);

    // One component covering everything (deep for a recursive fill).
    found = findDotCentroids(filled(128, 128, 0, 0, 0));
    EXPECT_EQ(found.count, 1);
    EXPECT_FLOAT_EQ(found.column[0], 63.5f);
    EXPECT_FLOAT_EQ(found.row[0], 63.5f);

    // Twenty isolated pixels: all counted, the first sixteen in scan order kept.
    RgbaImage many = filled(128, 128, 255, 255, 255);
    for (int32_t k = 0; k < 20; ++k) {
        many.at(3 * k + 1, 2 * k + 1)[1] = 0;
    }
    found = findDotCentroids(many);
    EXPECT_EQ(found.count, 20);
    EXPECT_FLOAT_EQ(found.column[15], 46.0f);
    EXPECT_FLOAT_EQ(found.row[15], 31.0f);
    // Equal counts beyond sixteen: only the kept ones are compared.
    EXPECT_FLOAT_EQ(meanDotDistance(found, found), 0.0f);
}

TEST(DepthBisect, SimulatedDepthBuffers) {
    struct Case {
        const char* what;
        std::function<bool(float)> nearWins;
        int32_t result;
        std::vector<float> asked;  // empty: not checked
    };
    const Case cases[] = {
        {"wins while d <= 900",
         [](float d) { return d <= 900.0f; },
         902,
         {500, 1012, 756, 884, 948, 916, 900, 908, 904, 902}},
        {"wins while d < 990", [](float d) { return d < 990.0f; }, 990, {}},
        {"wins while d < 1000: capped", [](float d) { return d < 1000.0f; }, 999, {}},
        {"no depth test",
         [](float) { return false; },
         -522,
         {500, -12, -268, -396, -460, -492, -508, -516, -520, -522}},
        {"wins at every distance", [](float) { return true; }, 999, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> asked;
        const int32_t result = depthBisect([&](float d) {
            asked.push_back(d);
            return c.nearWins(d);
        });
        EXPECT_EQ(result, c.result) << c.what;
        if (!c.asked.empty()) {
            EXPECT_EQ(asked, c.asked) << c.what;
        }
    }
}

TEST(DepthPlane, TilesCoverTheSquareAtDepthMinusScale) {
    std::vector<Fixed> tiles(DEPTH_PLANE_VALUES);
    const Fixed scale = 1000 * FIXED_ONE;
    depthPlaneTiles(scale, tiles.data());
    auto corner = [&](int tile, int index, int axis) {
        return tiles[tile * 12 + index * 3 + axis];
    };
    EXPECT_EQ(corner(0, 1, 0), -scale);  // tile 0, corner (-1, -1)
    EXPECT_EQ(corner(0, 1, 1), -scale);
    EXPECT_EQ(corner(0, 0, 1), -750 * FIXED_ONE);  // (-1, 1): a quarter of the way up
    EXPECT_EQ(corner(63, 3, 0), scale);            // last tile, corner (1, 1)
    EXPECT_EQ(corner(63, 3, 1), scale);
    EXPECT_EQ(corner(9, 2, 0), -500 * FIXED_ONE);  // row 1, column 1, corner (1, -1)
    EXPECT_EQ(corner(9, 2, 1), -750 * FIXED_ONE);
    for (int tile = 0; tile < 64; ++tile) {
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(corner(tile, index, 2), -scale);
        }
    }
    // A negative distance (no depth test) mirrors the plane behind the viewer.
    depthPlaneTiles(-522 * FIXED_ONE, tiles.data());
    EXPECT_EQ(corner(0, 1, 0), 522 * FIXED_ONE);
    EXPECT_EQ(corner(0, 1, 2), 522 * FIXED_ONE);
}

TEST(DepthPlane, NearPlaneWinsOnlyWhenEverySampleIsBlue) {
    RgbaImage blue = filled(128, 128, 0, 0, 255);
    EXPECT_TRUE(nearPlaneWon(blue));
    blue.at(3, 3)[2] = 0;  // between samples
    EXPECT_TRUE(nearPlaneWon(blue));
    blue.at(124, 124)[2] = 0;  // the last sample
    EXPECT_FALSE(nearPlaneWon(blue));
    EXPECT_FALSE(nearPlaneWon(filled(128, 128, 255, 0, 0)));
}

TEST(SubPixelReference, TexelOfEachPixel) {
    struct Case {
        int32_t row, column;
        TexelPosition texel;
    };
    const Case cases[] = {
        {0, 0, {25, 102}},
        {127, 127, {89, 13}},
        {0, 127, {89, 102}},
        {127, 0, {25, 13}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(subPixelTexel(c.row, c.column), c.texel) << c.row << ", " << c.column;
    }
}

TEST(SubPixelCompare, MatchingRenderingScoresHundredTransposedOneDoesNot) {
    std::srand(9);
    const RgbaImage texture = makeRandomTexture(128, 128);
    RgbaImage matching(128, 128);
    RgbaImage transposed(128, 128);
    for (int32_t i = 0; i < 128; ++i) {
        for (int32_t j = 0; j < 128; ++j) {
            const TexelPosition texel = subPixelTexel(i, j);
            std::copy_n(texture.at(texel.column, texel.row), 4, matching.at(j, i));
            std::copy_n(texture.at(texel.row, texel.column), 4, transposed.at(j, i));
        }
    }
    EXPECT_EQ(qualityScore(subPixelCompare(matching, texture, 1.0f), 16384), 100);
    EXPECT_LT(qualityScore(subPixelCompare(transposed, texture, 8.0f), 16384), 50);
}

}  // namespace
}  // namespace brisquel
