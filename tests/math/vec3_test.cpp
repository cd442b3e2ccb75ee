// Vectors: normalising, the cross product and the distance estimate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "math/vec3.h"
#include "reference.h"

namespace brisquel {
namespace {

using test::toDouble;
using test::toFixed;

TEST(Vec3Normalize, QuotedAndAxisCases) {
    const struct {
        Vec3 in;
        Vec3 expected;
        Fixed tolerance;
    } cases[] = {
        {{3 * 65536, 4 * 65536, 0}, {toFixed(0.6), toFixed(0.8), 0}, 2},
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{65536, 0, 0}, {65536, 0, 0}, 0},
        {{0, -7 * 65536, 0}, {0, -65536, 0}, 2},
        {{0, 0, 65536 / 4}, {0, 0, 65536}, 1},
        {{-2 * 65536, 2 * 65536, -65536},
         {toFixed(-2.0 / 3), toFixed(2.0 / 3), toFixed(-1.0 / 3)},
         2},
    };
    for (const auto& c : cases) {
        Vec3 v = c.in;
        vec3Normalize(v);
        EXPECT_NEAR(v.x, c.expected.x, c.tolerance) << c.in.x << "," << c.in.y << "," << c.in.z;
        EXPECT_NEAR(v.y, c.expected.y, c.tolerance) << c.in.x << "," << c.in.y << "," << c.in.z;
        EXPECT_NEAR(v.z, c.expected.z, c.tolerance) << c.in.x << "," << c.in.y << "," << c.in.z;
    }
}

TEST(Vec3Normalize, NearUnitLengthWhileTheRootConvergesThenShort) {
    // Two roundings bound the error: the floored squares matter for short vectors (about
    // 1.5 / len^2 raw units), the truncated reciprocal for long ones (about len raw units).
    // Up to a length of 17 the squared length stays where six root steps converge.
    for (double len = 0.1; len <= 17.0; len *= 1.07) {
        for (const auto& dir : {std::array{0.48, -0.6, 0.64}, std::array{1.0, 0.0, 0.0},
                                std::array{-0.8, 0.0, 0.6}}) {
            Vec3 v{toFixed(len * dir[0]), toFixed(len * dir[1]), toFixed(len * dir[2])};
            vec3Normalize(v);
            double out = std::hypot(toDouble(v.x), toDouble(v.y), toDouble(v.z));
            double bound = 2.0 / (len * len) + len + 2.0;
            EXPECT_NEAR(out * 65536, 65536, bound) << len;
        }
    }
    // Beyond that the root comes out too large and the result short, about 1% at 50.
    Vec3 v{toFixed(30.0), toFixed(40.0), 0};
    vec3Normalize(v);
    double out = std::hypot(toDouble(v.x), toDouble(v.y));
    EXPECT_LT(out, 0.995);
    EXPECT_GT(out, 0.98);
}

TEST(Vec3Cross, RightHandedAndAntiCommutative) {
    const struct {
        Vec3 a;
        Vec3 b;
        Vec3 expected;
    } cases[] = {
        {{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}},
        {{0, 65536, 0}, {0, 0, 65536}, {65536, 0, 0}},
        {{0, 0, 65536}, {65536, 0, 0}, {0, 65536, 0}},
        {{65536, 2 * 65536, 3 * 65536},
         {4 * 65536, 5 * 65536, 6 * 65536},
         {-3 * 65536, 6 * 65536, -3 * 65536}},
        {{65536, 65536, 0}, {2 * 65536, 2 * 65536, 0}, {0, 0, 0}},
        // Each product floors on its own: 1 raw x 0.5 is 0, -1 raw x 0.5 is -1 raw.
        {{1, 0, 0}, {0, 32768, 0}, {0, 0, 0}},
        {{-1, 0, 0}, {0, 32768, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        Vec3 out;
        vec3Cross(c.a, c.b, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(FixedDistanceEstimate, ExactOnTheDiagonalShortOnAnAxis) {
    const struct {
        Vec3 a;
        Vec3 b;
        double expected;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0},
        {{0, 0, 0}, {65536, 65536, 65536}, std::sqrt(3.0)},
        {{65536, 65536, 65536}, {0, 0, 0}, std::sqrt(3.0)},
        {{0, 0, 0}, {-65536, 65536, -65536}, std::sqrt(3.0)},
        {{0, 0, 0}, {10 * 65536, 0, 0}, 10.0 / std::sqrt(3.0)},
        {{5 * 65536, -2 * 65536, 0}, {5 * 65536, -2 * 65536, -3 * 65536}, 3.0 / std::sqrt(3.0)},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(toDouble(fixedDistanceEstimate(c.a, c.b)), c.expected, 2e-4) << c.expected;
    }
    // 1 raw unit along an axis: the 64-bit product floors to 0.
    EXPECT_EQ(fixedDistanceEstimate({0, 0, 0}, {1, 0, 0}), 0);
    // Differences and the sum wrap in 32 bits rather than overflow.
    constexpr Fixed kMax = std::numeric_limits<Fixed>::max();
    EXPECT_EQ(fixedDistanceEstimate({kMax, 0, 0}, {-1, 0, 0}),
              fixedMul(std::numeric_limits<Fixed>::min(), 37837));
}

}  // namespace
}  // namespace brisquel
