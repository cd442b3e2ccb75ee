// Three-component Fixed vectors: normalising, cross product and the cheap distance estimate.
// Depends on math/fixed.h.
#pragma once

#include "math/fixed.h"

namespace brisquel {

struct Vec3 {
    Fixed x = 0;
    Fixed y = 0;
    Fixed z = 0;

    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Scales v in place to unit length (components up to about 100 are safe). A vector of length
// 0 is left as it is.
void vec3Normalize(Vec3& v);

// out = a x b; out must not be a or b.
void vec3Cross(const Vec3& a, const Vec3& b, Vec3& out);

// (|dx| + |dy| + |dz|) / sqrt(3): exact along a cube diagonal, sqrt(3) too small along an axis.
Fixed fixedDistanceEstimate(const Vec3& a, const Vec3& b);

}  // namespace brisquel
