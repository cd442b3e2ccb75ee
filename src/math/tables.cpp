// The sine, arc cosine and random tables, computed by the compiler from their defining formulas
// so that no hand-typed numbers can drift. Depends on math/fixed.h.
#include <cstddef>
#include <cstdint>

#include "math/fixed.h"

namespace brisquel {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Taylor series; |x| <= pi/2 here, where 40 terms are far below a raw unit.
constexpr long double sinSeries(long double x) {
    long double term = x;
    long double sum = x;
    for (int n = 1; n < 40; ++n) {
        term *= -x * x / static_cast<long double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// |y| <= 0.5 here, so the series gains two bits a term.
constexpr long double asinSeries(long double y) {
    long double coefficient = 1.0L;
    long double power = y;
    long double sum = y;
    for (int n = 1; n < 60; ++n) {
        coefficient *= static_cast<long double>(2 * n - 1) / static_cast<long double>(2 * n);
        power *= y * y;
        sum += coefficient * power / static_cast<long double>(2 * n + 1);
    }
    return sum;
}

constexpr long double sqrtNewton(long double v) {
    if (v <= 0.0L) {
        return 0.0L;
    }
    long double r = v < 1.0L ? 1.0L : v;
    for (int n = 0; n < 100; ++n) {
        r = (r + v / r) / 2.0L;
    }
    return r;
}

// Near 1 acos loses precision as pi/2 - asin(x); the half-angle form keeps it.
constexpr long double acosRadians(long double x) {
    if (x <= 0.5L) {
        return kPi / 2.0L - asinSeries(x);
    }
    return 2.0L * asinSeries(sqrtNewton((1.0L - x) / 2.0L));
}

// Every value is non-negative, so adding one half and truncating rounds to nearest.
constexpr int32_t roundFixed(long double v) {
    return static_cast<int32_t>(v * 65536.0L + 0.5L);
}

constexpr std::array<int32_t, SINE_TABLE_SIZE> makeSineTable() {
    std::array<int32_t, SINE_TABLE_SIZE> table{};
    for (int i = 0; i <= 1024; ++i) {
        table[i] = roundFixed(sinSeries(static_cast<long double>(i) * kPi / 2048.0L));
    }
    table[1025] = 65536;
    return table;
}

constexpr std::array<int32_t, ARC_COSINE_TABLE_SIZE> makeArcCosineTable() {
    std::array<int32_t, ARC_COSINE_TABLE_SIZE> table{};
    for (int i = 0; i <= 1024; ++i) {
        long double degrees = acosRadians(static_cast<long double>(i) / 1024.0L) * 180.0L / kPi;
        table[i] = roundFixed(degrees);
    }
    table[1025] = 0;
    return table;
}

constexpr uint32_t nextLcg(uint32_t state) {
    return state * 1664525u + 1013904223u;
}

// The first ten entries are fixed; the other 990 are one value from each of 990 equal strata
// of [43, 65391] (a small jitter inside its stratum, the ends exact), in shuffled order, so the
// table covers the range evenly without clumps or gaps.
constexpr std::array<int32_t, RANDOM_TABLE_SIZE> makeRandomTable() {
    constexpr int32_t kLeading[10] = {26775, 5383,  31395, 22768, 14015,
                                      49783, 45053, 61405, 19016, 52335};
    constexpr int32_t kLow = 43;
    constexpr int32_t kHigh = 65391;
    constexpr int kStrata = RANDOM_TABLE_SIZE - 10;

    std::array<int32_t, RANDOM_TABLE_SIZE> table{};
    uint32_t state = 0x2545F491u;
    for (int j = 0; j < kStrata; ++j) {
        int32_t value = kLow + (j * (kHigh - kLow) + (kStrata - 1) / 2) / (kStrata - 1);
        if (j != 0 && j != kStrata - 1) {
            state = nextLcg(state);
            value += static_cast<int32_t>((state >> 16) % 61) - 30;
        }
        table[10 + j] = value;
    }
    for (int i = kStrata - 1; i > 0; --i) {
        state = nextLcg(state);
        int k = static_cast<int>((state >> 8) % static_cast<uint32_t>(i + 1));
        int32_t swap = table[10 + i];
        table[10 + i] = table[10 + k];
        table[10 + k] = swap;
    }
    for (int i = 0; i < 10; ++i) {
        table[i] = kLeading[i];
    }
    return table;
}

}  // namespace

constinit const std::array<int32_t, SINE_TABLE_SIZE> SineTable = makeSineTable();
constinit const std::array<int32_t, ARC_COSINE_TABLE_SIZE> ArcCosineTable = makeArcCosineTable();
constinit const std::array<int32_t, RANDOM_TABLE_SIZE> RandomTable = makeRandomTable();

}  // namespace brisquel
