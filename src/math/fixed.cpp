// Scalar fixed-point operations: square root, table-driven trigonometry in degrees, the table
// random fraction and the float log2 curve. Depends on math/fixed.h and the tables.
#include "math/fixed.h"

namespace brisquel {
namespace {

// 90 degrees spread over the 1024 steps of the quarter wave.
constexpr Fixed kSineStep = 5760;

// Sine of 0 <= x <= 90.0 by linear interpolation; x = 90.0 reads entries 1024 and 1025.
Fixed quarterWave(Fixed x) {
    int32_t i = x / kSineStep;
    int32_t f = x - kSineStep * i;
    return SineTable[i] + (f * (SineTable[i + 1] - SineTable[i])) / kSineStep;
}

// 0 <= result < 360.0 for any angle.
Fixed reduceAngle(Fixed angle) {
    Fixed b = angle % FIXED_DEG_360;
    if (b < 0) {
        b += FIXED_DEG_360;
    }
    return b;
}

}  // namespace

Fixed fixedSqrt(Fixed a) {
    // The first sum is formed in 64 bits: in 32 bits it wraps negative for a of 32767.0 and
    // more, and the root would come out negative. Below that the two agree.
    Fixed r = static_cast<Fixed>((static_cast<int64_t>(a) + FIXED_ONE) >> 1);
    for (int step = 0; step < 6; ++step) {
        // Only a negative a (outside the domain) can bring the estimate to 0; stop there
        // rather than divide by zero.
        if (r == 0) {
            return 0;
        }
        r = fixedAdd(r, fixedDiv(a, r)) >> 1;
    }
    return r;
}

Fixed fixedSin(Fixed angle) {
    Fixed b = reduceAngle(angle);
    if (b <= FIXED_DEG_90) {
        return quarterWave(b);
    }
    if (b <= FIXED_DEG_180) {
        return quarterWave(FIXED_DEG_180 - b);
    }
    if (b <= FIXED_DEG_270) {
        return -quarterWave(b - FIXED_DEG_180);
    }
    return -quarterWave(FIXED_DEG_360 - b);
}

Fixed fixedCos(Fixed angle) {
    Fixed b = reduceAngle(angle);
    if (b <= FIXED_DEG_90) {
        return quarterWave(FIXED_DEG_90 - b);
    }
    if (b <= FIXED_DEG_180) {
        return -quarterWave(b - FIXED_DEG_90);
    }
    if (b <= FIXED_DEG_270) {
        return -quarterWave(FIXED_DEG_270 - b);
    }
    return quarterWave(b - FIXED_DEG_270);
}

Fixed fixedAcos(Fixed x) {
    if (x <= -FIXED_ONE) {
        return FIXED_DEG_180;
    }
    if (x >= FIXED_ONE) {
        return 0;
    }
    int32_t m = x < 0 ? -x : x;
    int32_t i = m >> 6;
    int32_t f = m - 64 * i;
    // The difference is never positive, so truncation rounds the term up toward zero.
    Fixed v = ArcCosineTable[i] + (f * (ArcCosineTable[i + 1] - ArcCosineTable[i])) / 64;
    return x >= 0 ? v : FIXED_DEG_180 - v;
}

Fixed fixedRandom(int32_t& counter) {
    int32_t n = fixedAdd(counter, 1);
    counter = n;
    int32_t index = n % RANDOM_TABLE_SIZE;
    // A negative counter would index before the table; fold it into range instead.
    if (index < 0) {
        index += RANDOM_TABLE_SIZE;
    }
    return RandomTable[index];
}

float log2Approx(float x) {
    float s = x * x;
    float t = (s * x) * 0.1557f;
    t = t - s * 1.0402f;
    t = t + x * 3.031f;
    return t - 2.1458f;
}

}  // namespace brisquel
