// Column-major 4x4 Fixed matrices in the layout glLoadMatrixx takes (row r, column c at
// 4c + r). Every combining operation post-multiplies, as glTranslate/glRotate/glMultMatrix do.
// Depends on math/fixed.h and math/vec3.h.
#pragma once

#include <array>
#include <cstdint>

#include "math/fixed.h"
#include "math/vec3.h"

namespace brisquel {

using Mat4 = std::array<Fixed, 16>;
// The same layout in single precision.
using Mat4Float = std::array<float, 16>;

void mat4Identity(Mat4& m);
void mat4Copy(Mat4& dst, const Mat4& src);

// out = a x b; out must not be a or b.
void mat4Multiply(const Mat4& a, const Mat4& b, Mat4& out);
// m = m x n; n may be m.
void mat4MultiplyInPlace(Mat4& m, const Mat4& n);

// m = m x T(x, y, z)
void mat4Translate(Mat4& m, Fixed x, Fixed y, Fixed z);
// m = m x R(angle degrees, axis); the axis is used as given, callers pass a unit axis.
void mat4Rotate(Mat4& m, Fixed angle, Fixed x, Fixed y, Fixed z);
// m = m x S(sx, sy, sz)
void mat4Scale(Mat4& m, Fixed sx, Fixed sy, Fixed sz);

// Determinant of the upper-left 3x3.
Fixed mat4Determinant3(const Mat4& m);
float mat4Determinant3Float(const Mat4Float& f);

// Inverse of an affine m (bottom row 0, 0, 0, 1.0) in fixed point; the determinant must not be
// 0 (magnitudes of 1 or 2 raw units overflow). out must not be m.
void mat4InvertAffine(const Mat4& m, Mat4& out);
// The same inverse computed in single-precision floats, for callers that need more precision.
void mat4InvertAffineFloat(const Mat4& m, Mat4& out);

// v = m (v, 1) and v = m (v, 0), in place; the fourth row is ignored.
// Inline: skinning transforms every bound vertex of every frame through these.
inline void mat4TransformPoint(const Mat4& m, Vec3& v);
inline void mat4TransformVector(const Mat4& m, Vec3& v);

// Viewing matrix from the eye, the point looked at and the up direction.
void mat4LookAt(Fixed ex, Fixed ey, Fixed ez, Fixed cx, Fixed cy, Fixed cz, Fixed ux, Fixed uy,
                Fixed uz, Mat4& out);
// Perspective projection: vertical field of view in degrees, aspect = width / height.
void mat4Perspective(float fovy, float aspect, float zNear, float zFar, Mat4& out);
// Writes the seven values of the projection onto y = 0 from the point light; the other nine
// must already be 0.
void mat4PlanarShadow(Mat4& m, const Vec3& light);

namespace detail {

// Bits 16..47 of the 64-bit sum of three exact products; the sum wraps in 64 bits.
inline Fixed dot3Shifted(Fixed a0, Fixed b0, Fixed a1, Fixed b1, Fixed a2, Fixed b2) {
    uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(a0) * b0) +
                   static_cast<uint64_t>(static_cast<int64_t>(a1) * b1) +
                   static_cast<uint64_t>(static_cast<int64_t>(a2) * b2);
    return static_cast<Fixed>(static_cast<int64_t>(sum) >> 16);
}

}  // namespace detail

inline void mat4TransformPoint(const Mat4& m, Vec3& v) {
    const Vec3 in = v;
    v.x = fixedAdd(detail::dot3Shifted(m[0], in.x, m[4], in.y, m[8], in.z), m[12]);
    v.y = fixedAdd(detail::dot3Shifted(m[1], in.x, m[5], in.y, m[9], in.z), m[13]);
    v.z = fixedAdd(detail::dot3Shifted(m[2], in.x, m[6], in.y, m[10], in.z), m[14]);
}

inline void mat4TransformVector(const Mat4& m, Vec3& v) {
    const Vec3 in = v;
    v.x = detail::dot3Shifted(m[0], in.x, m[4], in.y, m[8], in.z);
    v.y = detail::dot3Shifted(m[1], in.x, m[5], in.y, m[9], in.z);
    v.z = detail::dot3Shifted(m[2], in.x, m[6], in.y, m[10], in.z);
}

}  // namespace brisquel
