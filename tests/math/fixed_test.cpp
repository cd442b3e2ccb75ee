// Scalar fixed point: rounding conventions, the square root, trigonometry in degrees, the
// random fraction and the float log2 curve, against quoted values and double references.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "math/fixed.h"
#include "reference.h"

namespace brisquel {
namespace {

using test::radians;
using test::raw;

// -32768.0 and one raw unit short of 32768.0, the ends of 16.16; the wrap cases start here.
constexpr Fixed kMin = std::numeric_limits<Fixed>::min();
constexpr Fixed kMax = std::numeric_limits<Fixed>::max();

struct BinaryCase {
    Fixed a;
    Fixed b;
    Fixed expected;
};

TEST(FixedMul, RoundsTowardMinusInfinityAndWraps) {
    // The raw product carries 32 fraction bits and loses 16. 1 * 1 leaves 1/65536 of a raw unit
    // and drops to 0, while -1 * 1 floors to -1. 200.0 * 200.0 is raw 2621440000, and taking off
    // 2^32 gives the quoted negative.
    const BinaryCase cases[] = {
        {1, 1, 0},
        {-1, 1, -1},
        {1, -1, -1},
        {-1, -1, 0},
        {65536, 65536, 65536},
        {-65536, 65536, -65536},
        {98304, 98304, 147456},                   // 1.5 * 1.5 = 2.25
        {-32769, 65535, -32769},                  // -32768.5 raw floors
        {65536 * 200, 65536 * 200, -1673527296},  // 40000.0 wraps
        {kMin, 65536, kMin},
        {kMin, -65536, kMin},  // 32768.0 wraps to -32768.0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedMul(c.a, c.b), c.expected) << c.a << " * " << c.b;
    }
}

TEST(FixedDiv, TruncatesTowardZero) {
    // The quotient is a * 65536 / b, so 1.0 / 3.0 is 21845.33 raw and loses its fraction alike for
    // both signs. -1 / 2.0 is half a raw unit below zero and must give 0, where a floor would give
    // -1.
    const BinaryCase cases[] = {
        {65536, 3 * 65536, 21845},
        {-65536, 3 * 65536, -21845},
        {65536, -3 * 65536, -21845},
        {-65536, -3 * 65536, 21845},
        {7 * 65536, 2 * 65536, 229376},
        {1, 65536 * 2, 0},
        {-1, 65536 * 2, 0},
        {kMax, 1, -65536},  // 2^47 - 2^16 keeps its low 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedDiv(c.a, c.b), c.expected) << c.a << " / " << c.b;
    }
}

TEST(FixedReciprocal, InvertsAndOverflowsBelowThreeRawUnits) {
    // The reciprocal is 2^32 / a in raw units, cut to 32 bits. For 1 that leaves 0, and for 2 it
    // is 2^31, which wraps to kMin. For -2 it is exactly -2^31, which still fits.
    const struct {
        Fixed a;
        Fixed expected;
    } cases[] = {
        {65536, 65536},
        {-65536, -65536},
        {131072, 32768},
        {3 * 65536, 21845},
        {-3 * 65536, -21845},
        {3, 1431655765},
        {-3, -1431655765},
        {1, 0},
        {-1, 0},
        {2, kMin},
        {-2, kMin},
        {kMin, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedReciprocal(c.a), c.expected) << c.a;
    }
}

TEST(FixedWrap, SumsAndNegationWrapIn32Bits) {
    EXPECT_EQ(fixedAdd(kMax, 1), kMin);
    EXPECT_EQ(fixedSub(kMin, 1), kMax);
    // +32768.0 has no 16.16 form, so the minimum is its own negation.
    EXPECT_EQ(fixedNeg(kMin), kMin);
    EXPECT_EQ(fixedNeg(65536), -65536);
}

TEST(FixedSqrt, QuotedValues) {
    // The exact roots of 0 and 1 raw are 0 and 256 raw, so 512 and 553 pin what is left after six
    // steps. 10000.0 likewise stops near 116.8 instead of 100.
    const struct {
        Fixed a;
        Fixed expected;
    } cases[] = {
        {0, 512},
        {1, 553},
        {65536, 65536},
        {4 * 65536, 131072},
        {2 * 65536, 92681},
        {100 * 65536, 655360},
        {10000 * 65536, 7651638},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedSqrt(c.a), c.expected) << c.a;
    }
    // Six steps are not enough for a thousand.
    EXPECT_NEAR(test::toDouble(fixedSqrt(1000 * 65536)), 31.64, 0.005);
}

TEST(FixedSqrt, WithinARawUnitWhereSixStepsConverge) {
    const Fixed lo = test::toFixed(0.002);
    const Fixed hi = 300 * 65536;
    double worst = 0;
    for (int64_t a = lo; a <= hi; a += 97) {
        // The reference stays an unrounded double, so the error includes the fraction a Fixed
        // cannot hold; the bound of 1.5 allows for that loss and little more.
        double err = std::abs(fixedSqrt(static_cast<Fixed>(a)) - raw(std::sqrt(a / 65536.0)));
        worst = std::max(worst, err);
    }
    EXPECT_LE(worst, 1.5);
}

TEST(FixedSqrt, UnconvergedRangeComesOutTooLargeNeverNegative) {
    // The counter is 64-bit because the step past the last sample exceeds kMax; in 32 bits it
    // would overflow and the loop could not end properly. Samples are multiples of 2^20, so kMax
    // itself is checked after the loop.
    for (int64_t a = 400 * 65536; a <= kMax; a += 1 << 20) {
        Fixed r = fixedSqrt(static_cast<Fixed>(a));
        ASSERT_GT(r, raw(std::sqrt(a / 65536.0))) << a;
    }
    EXPECT_GT(fixedSqrt(kMax), 0);
}

TEST(FixedSqrt, NegativeInputsOutsideTheDomainDoNotTrap) {
    // -1.0 makes the first estimate 0; the result is defined rather than a division by zero.
    EXPECT_EQ(fixedSqrt(-65536), 0);
    EXPECT_EQ(fixedSqrt(-65535), 0);
    // These results are not pinned; the loop passes as long as the calls return.
    for (Fixed a : {-1, -100, -65537, -10 * 65536, kMin}) {
        (void)fixedSqrt(a);
    }
}

struct AngleCase {
    Fixed angle;
    Fixed sine;
    Fixed cosine;
};

TEST(FixedSinCos, QuotedAndFoldedAngles) {
    const AngleCase cases[] = {
        {0, 0, 65536},
        {0x5A0000, 65536, 0},
        {-0x5A0000, -65536, 0},
        {0xB40000, 0, -65536},
        {0x10E0000, -65536, 0},
        {0x1680000, 0, 65536},
        {2 * 0x1680000, 0, 65536},
        {-0x1680000, 0, 65536},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedSin(c.angle), c.sine) << c.angle;
        EXPECT_EQ(fixedCos(c.angle), c.cosine) << c.angle;
    }
}

TEST(FixedSinCos, FoldingKeepsTheSymmetriesExactly) {
    // Walks every raw angle of a turn and demands equality, not closeness, so a change to the
    // folding that shifts one quadrant by a single raw unit fails. ASSERT stops at the first
    // mismatch instead of printing millions.
    for (Fixed b = 0; b <= 0x1680000; ++b) {
        ASSERT_EQ(fixedCos(b), fixedSin(b + 0x5A0000)) << b;
        if (b <= 0xB40000) {
            ASSERT_EQ(fixedSin(0xB40000 - b), fixedSin(b)) << b;
            ASSERT_EQ(fixedSin(b + 0xB40000), -fixedSin(b)) << b;
            ASSERT_EQ(fixedSin(-b), -fixedSin(b)) << b;
            ASSERT_EQ(fixedCos(-b), fixedCos(b)) << b;
        }
    }
}

TEST(FixedSinCos, WithinTwoRawUnitsOverAFullTurn) {
    double worstSin = 0;
    double worstCos = 0;
    for (Fixed a = 0; a <= 0x1680000; ++a) {
        double rad = radians(a / 65536.0);
        worstSin = std::max(worstSin, std::abs(fixedSin(a) - raw(std::sin(rad))));
        worstCos = std::max(worstCos, std::abs(fixedCos(a) - raw(std::cos(rad))));
    }
    EXPECT_LE(worstSin, 2.0);
    EXPECT_LE(worstCos, 2.0);
}

TEST(FixedSinCos, AnyAngleReducesToTheSameTurn) {
    // Both signs, several turns and the extremes of the type.
    for (int64_t a = kMin; a <= kMax; a += 7919 * 1031) {
        Fixed angle = static_cast<Fixed>(a);
        // The remainder takes the sign of the dividend: -90 degrees stays -90 and needs a full
        // turn added to become 270.
        Fixed reduced = angle % 0x1680000;
        if (reduced < 0) {
            reduced += 0x1680000;
        }
        ASSERT_EQ(fixedSin(angle), fixedSin(reduced)) << angle;
        ASSERT_EQ(fixedCos(angle), fixedCos(reduced)) << angle;
        double rad = radians(angle / 65536.0);
        ASSERT_NEAR(fixedSin(angle), raw(std::sin(rad)), 2.0) << angle;
    }
    EXPECT_NEAR(fixedSin(kMin), raw(std::sin(radians(kMin / 65536.0))), 2.0);
    EXPECT_NEAR(fixedCos(kMax), raw(std::cos(radians(kMax / 65536.0))), 2.0);
}

TEST(FixedAcos, QuotedValuesAndClamping) {
    // 64 raw is 1/1024, exactly table row 1. 65535 lies 63/64 of the way from row 1023 (165960) to
    // row 1024 (0), which interpolates to 2594 raw. Inputs beyond +-1.0 take the value at the
    // nearer end.
    const struct {
        Fixed x;
        Fixed expected;
    } cases[] = {
        {65536, 0},
        {-65536, 0xB40000},
        {0, 0x5A0000},
        {32768, 0x3C0000},
        {-32768, 0x780000},
        {65537, 0},
        {kMax, 0},
        {-65537, 0xB40000},
        {kMin, 0xB40000},
        {64, 5894573},
        {65535, 165960 - (165960 * 63) / 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedAcos(c.x), c.expected) << c.x;
    }
}

TEST(FixedAcos, FollowsArcCosineWithinTheInterpolationError) {
    // Linear interpolation cannot follow the vertical slope at +-1; the bounds widen there.
    const struct {
        double upTo;
        double rawUnits;
    } bands[] = {{0.5, 2.0}, {0.9, 6.0}, {0.99, 160.0}, {0.999, 3000.0}, {1.0, 0.7 * 65536}};
    // Declared outside the loop so that each band resumes where the previous one stopped. The last
    // band ends one raw unit short of 1.0, whose value the quoted cases cover.
    Fixed x = 0;
    for (const auto& band : bands) {
        double worst = 0;
        for (; x < test::toFixed(band.upTo); ++x) {
            for (Fixed v : {x, static_cast<Fixed>(-x)}) {
                double ref = raw(std::acos(v / 65536.0) * 180.0 / std::numbers::pi);
                worst = std::max(worst, std::abs(fixedAcos(v) - ref));
            }
        }
        EXPECT_LE(worst, band.rawUnits) << "|x| below " << band.upTo;
    }
}

TEST(FixedAcos, NeverIncreasesAndFoldsAbout90) {
    Fixed previous = fixedAcos(-65536);
    for (Fixed x = -65535; x <= 65536; ++x) {
        Fixed v = fixedAcos(x);
        ASSERT_LE(v, previous) << x;
        // Equality here means the negative half must be derived as 180 degrees minus the positive
        // half, without separate rounding.
        ASSERT_EQ(fixedAcos(-x), 0xB40000 - v) << x;
        previous = v;
    }
}

TEST(FixedRandom, CounterAdvancesAndWrapsAtTheTableEnd) {
    // The counter is incremented first and the new value picks the row, so a start of 0 reads row
    // 1 and row 0 comes up after 999. A negative remainder gets 1000 added: -648 becomes 352.
    const struct {
        int32_t start;
        int32_t after;
        int index;
    } cases[] = {
        {0, 1, 1},         {998, 999, 999}, {999, 1000, 0}, {1000, 1001, 1},
        {-1, 0, 0},        {-2, -1, 999},  // negative counters stay inside the table
        {kMax, kMin, 352},                 // the counter wraps; -2147483648 % 1000 is -648
    };
    for (const auto& c : cases) {
        int32_t counter = c.start;
        EXPECT_EQ(fixedRandom(counter), RandomTable[c.index]) << c.start;
        EXPECT_EQ(counter, c.after) << c.start;
    }
}

TEST(FixedRandom, ASequenceFromZeroRepeatsTheTable) {
    int32_t counter = 0;
    for (int n = 1; n <= 2500; ++n) {
        ASSERT_EQ(fixedRandom(counter), RandomTable[n % 1000]);
    }
    EXPECT_EQ(counter, 2500);
}

TEST(Log2Approx, CurveAndCoefficients) {
    EXPECT_EQ(std::bit_cast<uint32_t>(0.1557f), 0x3E1F6FD2u);
    EXPECT_EQ(std::bit_cast<uint32_t>(1.0402f), 0x3F852546u);
    EXPECT_EQ(std::bit_cast<uint32_t>(3.031f), 0x4041FBE7u);
    EXPECT_EQ(std::bit_cast<uint32_t>(2.1458f), 0x400954CAu);

    const struct {
        float x;
        float expected;
    } cases[] = {{1.0f, 0.0007f}, {1.5f, 0.586f}, {2.0f, 1.001f}};
    // The curve misses the exact logarithm slightly even at the ends: at 1.0 the coefficients give
    // 0.1557 - 1.0402 + 3.031 - 2.1458 = 0.0007, not 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(log2Approx(c.x), c.expected, 0.0005f) << c.x;
    }
    // 1/64 is exact in binary, so the sum gathers no error and the loop does reach 2.0.
    for (float v = 1.0f; v <= 2.0f; v += 1.0f / 64) {
        EXPECT_NEAR(log2Approx(v), std::log2(v), 0.006f) << v;
    }
}

}  // namespace
}  // namespace brisquel
