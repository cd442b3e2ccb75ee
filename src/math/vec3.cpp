// Vector operations on Fixed triples. Depends on math/vec3.h and the scalar operations.
#include "math/vec3.h"

namespace brisquel {
namespace {

// |a - b| with the difference wrapping in 32 bits, as the sums of the engine do.
Fixed wrappedDistance(Fixed a, Fixed b) {
    uint32_t d = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
    if (static_cast<int32_t>(d) < 0) {
        d = 0u - d;
    }
    return static_cast<Fixed>(d);
}

}  // namespace

void vec3Normalize(Vec3& v) {
    Fixed s = fixedAdd(fixedAdd(fixedMul(v.x, v.x), fixedMul(v.y, v.y)), fixedMul(v.z, v.z));
    Fixed len = fixedSqrt(s);
    if (len == 0) {
        return;
    }
    Fixed r = fixedReciprocal(len);
    v.x = fixedMul(v.x, r);
    v.y = fixedMul(v.y, r);
    v.z = fixedMul(v.z, r);
}

void vec3Cross(const Vec3& a, const Vec3& b, Vec3& out) {
    out.x = fixedSub(fixedMul(a.y, b.z), fixedMul(a.z, b.y));
    out.y = fixedSub(fixedMul(a.z, b.x), fixedMul(a.x, b.z));
    out.z = fixedSub(fixedMul(a.x, b.y), fixedMul(a.y, b.x));
}

Fixed fixedDistanceEstimate(const Vec3& a, const Vec3& b) {
    Fixed s = fixedAdd(fixedAdd(wrappedDistance(a.y, b.y), wrappedDistance(a.z, b.z)),
                       wrappedDistance(a.x, b.x));
    // 37837 / 65536 is 1 / sqrt(3) to five digits.
    return fixedMul(s, 37837);
}

}  // namespace brisquel
