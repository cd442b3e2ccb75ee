// 16.16 fixed-point scalars: the multiply/divide conventions every caller rounds by, a
// fixed-step square root, table-driven sine/cosine/arc cosine in degrees, the table-driven
// random fraction and one single-precision curve. Pure functions; depends on nothing.
#pragma once

#include <array>
#include <cstdint>

namespace brisquel {

// Signed 16.16, exactly what GL_FIXED takes: 65536 is 1.0. All sums wrap in 32 bits.
using Fixed = int32_t;

inline constexpr Fixed FIXED_ONE = 0x10000;
// Angles are Fixed degrees.
inline constexpr Fixed FIXED_DEG_90 = 0x5A0000;
inline constexpr Fixed FIXED_DEG_180 = 0xB40000;
inline constexpr Fixed FIXED_DEG_270 = 0x10E0000;
inline constexpr Fixed FIXED_DEG_360 = 0x1680000;

inline constexpr int SINE_TABLE_SIZE = 1026;
inline constexpr int ARC_COSINE_TABLE_SIZE = 1026;
inline constexpr int RANDOM_TABLE_SIZE = 1000;

// Quarter wave: sin(i * 90/1024 degrees) * 65536 rounded, for i = 0..1024; [1025] repeats 65536.
extern const std::array<int32_t, SINE_TABLE_SIZE> SineTable;
// acos(i / 1024) in degrees * 65536 rounded, for i = 0..1024; [1025] is 0.
extern const std::array<int32_t, ARC_COSINE_TABLE_SIZE> ArcCosineTable;
// Fractions in 0..65535, spread evenly; fixed at build time so runs repeat.
extern const std::array<int32_t, RANDOM_TABLE_SIZE> RandomTable;

// Sums and negation wrap in 32 bits, as the arithmetic of the engine expects.
constexpr Fixed fixedAdd(Fixed a, Fixed b) {
    return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr Fixed fixedSub(Fixed a, Fixed b) {
    return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr Fixed fixedNeg(Fixed a) {
    return static_cast<Fixed>(0u - static_cast<uint32_t>(a));
}

// Bits 16..47 of the exact 64-bit product: rounds toward minus infinity.
constexpr Fixed fixedMul(Fixed a, Fixed b) {
    return static_cast<Fixed>((static_cast<int64_t>(a) * b) >> 16);
}

// (a * 65536) / b in 64 bits, truncated toward zero, low 32 bits kept. b must not be 0.
constexpr Fixed fixedDiv(Fixed a, Fixed b) {
    return static_cast<Fixed>((static_cast<int64_t>(a) * 65536) / static_cast<int64_t>(b));
}

// 2^32 / a truncated toward zero, low 32 bits kept. a must not be 0; for |a| of 1 or 2 raw
// units the quotient does not fit (0 and -2^31 come out).
constexpr Fixed fixedReciprocal(Fixed a) {
    return static_cast<Fixed>(INT64_C(0x100000000) / static_cast<int64_t>(a));
}

// Six Newton steps from (a + 1.0) / 2, no early exit: exact for 1, 4 and 100, within a few raw
// units from about 0.002 to a few hundred, too large outside that. fixedSqrt(0) is 512.
// a must be >= 0; a negative a that would drive the estimate to 0 yields 0.
Fixed fixedSqrt(Fixed a);

// Any angle in Fixed degrees; result in [-1.0, 1.0].
Fixed fixedSin(Fixed angle);
Fixed fixedCos(Fixed angle);

// Fixed degrees in [0, 180]; inputs beyond +-1.0 clamp.
Fixed fixedAcos(Fixed x);

// Advances the caller's counter and returns the table entry it now names.
Fixed fixedRandom(int32_t& counter);

// The cubic that follows log2 on [1, 2], in single precision throughout.
float log2Approx(float x);

}  // namespace brisquel
