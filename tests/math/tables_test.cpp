// The build-time tables: their telling rows, every row against its defining formula, and the
// spread of the random fractions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "math/fixed.h"

namespace brisquel {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

TEST(SineTable, TellingRows) {
    // Row i stands for i * 90 / 1024 degrees, so 512 is 45 degrees. Row 1023 already rounds up to
    // 65536, and row 1025 repeats row 1024, so a step past the end has no slope.
    const struct {
        int index;
        int32_t value;
    } rows[] = {{0, 0},       {1, 101},      {2, 201},      {256, 25080}, {512, 46341},
                {768, 60547}, {1023, 65536}, {1024, 65536}, {1025, 65536}};
    for (const auto& row : rows) {
        EXPECT_EQ(SineTable[row.index], row.value) << row.index;
    }
}

TEST(ArcCosineTable, TellingRows) {
    // Row i holds the angle whose cosine is i / 1024; row 512 is 60 degrees. The drop from row to
    // row grows from 3667 at the start to 165960 at the end.
    const struct {
        int index;
        int32_t value;
    } rows[] = {{0, 5898240}, {1, 5894573}, {512, 3932160}, {1023, 165960}, {1024, 0}, {1025, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(ArcCosineTable[row.index], row.value) << row.index;
    }
}

TEST(TrigTables, EveryRowIsItsFormulaRoundedToNearest) {
    // Stops at 1024 because the arc cosine of 1025 / 1024 does not exist; the extra row is pinned
    // above.
    for (int i = 0; i <= 1024; ++i) {
        long double sine = std::sin(i * kPi / 2048.0L) * 65536.0L;
        EXPECT_EQ(SineTable[i], std::llround(sine)) << i;
        long double degrees = std::acos(i / 1024.0L) * 180.0L / kPi * 65536.0L;
        EXPECT_EQ(ArcCosineTable[i], std::llround(degrees)) << i;
    }
}

TEST(RandomTable, LeadingEntriesAndRange) {
    const int32_t leading[] = {26775, 5383, 31395, 22768, 14015, 49783, 45053, 61405, 19016, 52335};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(RandomTable[i], leading[i]) << i;
    }
    int32_t smallest = RandomTable[0];
    int32_t largest = RandomTable[0];
    int64_t sum = 0;
    for (int32_t v : RandomTable) {
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
        sum += v;
    }
    EXPECT_EQ(smallest, 43);
    EXPECT_EQ(largest, 65391);
    EXPECT_NEAR(static_cast<double>(sum) / RANDOM_TABLE_SIZE, 32710.0, 50.0);
}

TEST(RandomTable, SpreadEvenlyAndInNoOrder) {
    // Sixteen equal bins hold 62.5 entries each on average; a clumped table misses by far more.
    int bins[16] = {};
    for (int32_t v : RandomTable) {
        // Stays in bounds as long as entries are below 65536; that value itself would index bin
        // 16.
        ++bins[v / 4096];
    }
    for (int b = 0; b < 16; ++b) {
        EXPECT_GE(bins[b], 55) << "bin " << b;
        EXPECT_LE(bins[b], 70) << "bin " << b;
    }
    // Neighbours are uncorrelated: a sorted or banded table would show a correlation near 1.
    double mean = 32767.5;
    double num = 0;
    double den = 0;
    for (int i = 0; i < RANDOM_TABLE_SIZE; ++i) {
        double a = RandomTable[i] - mean;
        // The last entry is paired with the first, so both factors run over the same set of values
        // and den alone normalises the sum.
        double b = RandomTable[(i + 1) % RANDOM_TABLE_SIZE] - mean;
        num += a * b;
        den += a * a;
    }
    EXPECT_LT(std::abs(num / den), 0.1);
    std::set<int32_t> distinct(RandomTable.begin(), RandomTable.end());
    // Allows at most 19 repeats; 1000 uniform draws from 65536 values would give about eight.
    EXPECT_GT(distinct.size(), 980u);
}

}  // namespace
}  // namespace brisquel
