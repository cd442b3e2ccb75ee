// The swap, CPU and fill-rate tests' arithmetic: scores, series, texture images, rotation
// angles and rates. No GL: the CPU tests' update and finish make no GL call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "benchmarks/synthetic/cpu_test.h"
#include "benchmarks/synthetic/fillrate_test.h"
#include "core/test_result.h"

namespace brisquel {
namespace {

TEST(CpuScore, DividesTermsByMeasuredMilliseconds) {
    struct Case {
        int32_t terms;
        uint32_t start;
        uint32_t elapsed;
        int32_t score;
    };
    const Case cases[] = {
        {CPU_INTEGER_TERMS, 0, 400, 50000},
        {CPU_FLOAT_TERMS, 0, 400, 5000},
        {CPU_FLOAT_TERMS, 16, 3016, 666},  // truncates
        // Work done within one tick: the interval counts as 1 ms.
        {CPU_INTEGER_TERMS, 250, 250, 20000000},
        {CPU_FLOAT_TERMS, 0, 0, 2000000},
        // The tick count wrapped between the two updates.
        {CPU_INTEGER_TERMS, 0xFFFFFF00u, 0x00000090u, 20000000 / 0x190},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cpuScore(c.terms, c.start, c.elapsed), c.score)
            << c.terms << " terms from " << c.start << " to " << c.elapsed;
    }
}

TEST(CpuSeries, IntegerSumMatchesWideArithmeticAndApproximatesPi) {
    int64_t wide = 0;
    for (int64_t k = 0; k < CPU_INTEGER_TERMS; ++k) {
        const int64_t term = 100000000 / (2 * k + 1);
        wide += (k % 2 == 0) ? term : -term;
    }
    const int32_t sum = cpuIntegerSeries(CPU_INTEGER_TERMS);
    EXPECT_EQ(sum, wide * 4);
    EXPECT_NEAR(sum, 314159265, 100000);
    // Short series: 4 * (100000000 - 33333333 + 20000000) and the first term alone.
    EXPECT_EQ(cpuIntegerSeries(3), 4 * 86666667);
    EXPECT_EQ(cpuIntegerSeries(1), 400000000);
}

TEST(CpuSeries, FloatSumIsNonZeroAndNearPi) {
    const float sum = cpuFloatSeries(CPU_FLOAT_TERMS);
    EXPECT_NE(sum, 0.0f);
    // Single-precision accumulation drifts, but stays within a percent of 1e8 * pi.
    EXPECT_NEAR(sum / 1e8f, 3.14159f, 0.03f);
}

// Runs a CPU test's update pair and finish as the runner would call them.
std::unique_ptr<TestResult> runCpu(const TestOperations& ops, TestId id, uint32_t first,
                                   uint32_t second, int32_t* firstReturn, int32_t* secondReturn) {
    TestInstance instance = ops.create(id, nullptr);
    *firstReturn = ops.update(instance, first);
    *secondReturn = ops.update(instance, second);
    std::unique_ptr<TestResult> result = ops.finish(instance);
    ops.destroy(instance);
    return result;
}

TEST(CpuTest, FirstUpdateWorksSecondMeasuresAndScoreFillsBothFields) {
    struct Case {
        const TestOperations* ops;
        TestId id;
        uint32_t first;
        uint32_t second;
        int32_t score;
        const char* text;
    };
    const Case cases[] = {
        {&CpuIntegerTestOperations, 901, 0, 400, 50000, "CPU: Integer performance: 50000"},
        {&CpuFloatTestOperations, 900, 10, 810, 2500, "CPU: Float performance: 2500"},
        {&CpuIntegerTestOperations, 901, 33, 33, 20000000, "CPU: Integer performance: 20000000"},
    };
    for (const Case& c : cases) {
        int32_t firstReturn = -1;
        int32_t secondReturn = -1;
        auto result = runCpu(*c.ops, c.id, c.first, c.second, &firstReturn, &secondReturn);
        EXPECT_EQ(firstReturn, 1) << c.id;
        EXPECT_EQ(secondReturn, 0) << c.id;
        EXPECT_EQ(result->testId, c.id);
        EXPECT_EQ(result->kind, RESULT_SCORE);
        EXPECT_EQ(result->errorCode, 0);
        EXPECT_EQ(result->durationMs, c.score);
        EXPECT_EQ(result->value, c.score);
        EXPECT_EQ(resultText(*result), c.text);
    }
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb fillPixel(const std::vector<uint8_t>& image, int width, int imageRow, int column) {
    const size_t at = (static_cast<size_t>(imageRow) * width + column) * 3;
    return {image[at], image[at + 1], image[at + 2]};
}

TEST(FillImage, GradientCheckerValuesAtTheEdgeRows) {
    const auto pattern0 = makeFillImage(64, 64, 0);
    const auto pattern2 = makeFillImage(64, 64, 2);
    ASSERT_EQ(pattern0.size(), 64u * 64u * 3u);
    struct Case {
        const std::vector<uint8_t>* image;
        int imageRow;
        int column;
        Rgb pixel;
    };
    const Case cases[] = {
        // Generated row 0 is image row 63: c = 0, checker cell a = 0.
        {&pattern0, 63, 0, {0, 0, 127}},   // a = b
        {&pattern0, 63, 32, {0, 0, 128}},  // a != b
        {&pattern0, 63, 63, {0, 0, 128}},
        // Generated row 32 is image row 31: c = 128, a = 1.
        {&pattern0, 31, 32, {0, 0, 255}},  // a = b
        {&pattern0, 31, 0, {0, 0, 0}},     // a != b
        // Pattern 2: red where the cells differ, green where they match, inverted brightness.
        {&pattern2, 63, 0, {0, 128, 0}},
        {&pattern2, 63, 32, {127, 0, 0}},
        {&pattern2, 31, 0, {255, 0, 0}},
        {&pattern2, 31, 32, {0, 0, 0}},
        // Generated row 63 (image row 0): c = 252, a = 1.
        {&pattern0, 0, 32, {0, 0, 131}},  // a = b: 255 - c
        {&pattern0, 0, 0, {0, 0, 124}},   // a != b: c
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillPixel(*c.image, 64, c.imageRow, c.column), c.pixel)
            << "row " << c.imageRow << " column " << c.column;
    }
}

TEST(FillImage, OtherPatternsAndSizes) {
    const auto pattern1 = makeFillImage(64, 64, 1);
    const auto pattern3 = makeFillImage(64, 64, 3);
    EXPECT_EQ(fillPixel(pattern1, 64, 63, 0), (Rgb{0, 128, 0}));
    EXPECT_EQ(fillPixel(pattern3, 64, 63, 32), (Rgb{127, 127, 0}));
    // Height 128: c = 2r, cells still 32 rows tall.
    const auto tall = makeFillImage(32, 128, 0);
    EXPECT_EQ(fillPixel(tall, 32, 127 - 10, 0),
              (Rgb{0, 0, static_cast<uint8_t>(255 - 20 + 128 - 256)}));
    EXPECT_EQ(fillPixel(tall, 32, 127 - 40, 0), (Rgb{0, 0, 80 + 128}));
}

// The texture matrix of each unit is never reset, so every layer's rotation adds to what the
// earlier layers and frames left. The totals have closed forms.
TEST(FillRateAngles, AccumulatedRotationsFollowTheClosedForms) {
    constexpr int64_t s = 13107;
    for (int32_t layers : {2, 4}) {
        int64_t total0 = 0;
        int64_t total1 = 0;
        for (int32_t f = 0; f < 50; ++f) {
            for (int32_t i = 0; i < layers; ++i) {
                total0 += fillRateAngle0(i, f, layers);
                total1 += fillRateAngle1(i, f, layers);
                EXPECT_EQ(total0, s * (i + 1) * (f + 1)) << "L " << layers << " f " << f;
                EXPECT_EQ(total1, s * ((layers + 1 + i) * f + 2 * (i + 1)))
                    << "L " << layers << " f " << f;
            }
        }
    }
    // Frame 0: layer i is turned by 0.2 * (i + 1) degrees.
    EXPECT_EQ(fillRateAngle0(0, 0, 4), 13107);
    EXPECT_EQ(fillRateAngle0(3, 0, 4), 13107);
}

TEST(FillRateAngles, WrapLikeThirtyTwoBitIntegers) {
    // s * (1 - f * 3) for a frame count far beyond any run: modulo 2^32, no trap.
    const int32_t f = 100000;
    const uint32_t expected = 13107u * (1u - static_cast<uint32_t>(f) * 3u);
    EXPECT_EQ(fillRateAngle0(0, f, 4), static_cast<Fixed>(expected));
    EXPECT_EQ(fillRateAngle1(2, 0x7FFFFFFF, 4), static_cast<Fixed>(13107u * 0x80000001u));
}

TEST(FillRate, NominalDurationAndNoWrappingProduct) {
    struct Case {
        int32_t width, height, frames, textures;
        int32_t rate;
    };
    const Case cases[] = {
        {240, 320, 100, 8, 6144000},
        {480, 640, 1, 4, 122880},
        {480, 640, 7, 4, 860160},  // 8601600 / 10
        // Past 2^32 texels the product must not wrap.
        {1920, 1080, 1000, 8, 1658880000},
        // Rates larger than a result can carry stay at its largest value.
        {3840, 2160, 5000, 8, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillRate(c.width, c.height, c.frames, c.textures, 10000), c.rate)
            << c.width << "x" << c.height << " " << c.frames << " frames";
    }
    const auto result =
        makeResult(502, RESULT_TEXELS_PER_SECOND, 0, 0, 10000, fillRate(240, 320, 100, 8, 10000));
    EXPECT_EQ(resultText(*result), "Fill Rate: Multi-textured, 4x2: 6144 kTexels/s");
}

TEST(FillRate, TwoUnitTestsNeedASecondTextureUnit) {
    struct Case {
        TestId id;
        int32_t units;
        int32_t code;
    };
    const Case cases[] = {{500, 1, 0}, {501, 1, 5}, {502, 1, 5}, {501, 2, 0},
                          {502, 8, 0}, {502, 0, 5}, {500, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(fillRateUnitCheck(c.id, c.units), c.code) << c.id << " with " << c.units;
    }
}

}  // namespace
}  // namespace brisquel
