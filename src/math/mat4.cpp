// Building, combining, inverting and applying column-major Fixed matrices.
// Depends on math/mat4.h and the scalar and vector operations.
#include "math/mat4.h"

#include <cmath>
#include <limits>

namespace brisquel {
namespace {

using detail::dot3Shifted;

// Truncation toward zero, as a float-to-integer cast does for values in range; values beyond
// the 32-bit range (a near-singular inverse, a degenerate projection) saturate and NaN gives
// 0, where a plain cast would be undefined.
Fixed truncateToFixed(double v) {
    // Tested first because every ordered comparison with NaN is false, so NaN would otherwise
    // reach the cast.
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<Fixed>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<Fixed>::min();
    }
    return static_cast<Fixed>(v);
}

// The 2x2 minor a*b - c*d. Each product is rounded down on its own before the subtraction, and the
// difference wraps in 32 bits.
Fixed mulDiff(Fixed a, Fixed b, Fixed c, Fixed d) {
    return fixedSub(fixedMul(a, b), fixedMul(c, d));
}

}  // namespace

void mat4Identity(Mat4& m) {
    m.fill(0);
    m[0] = m[5] = m[10] = m[15] = FIXED_ONE;
}

void mat4Copy(Mat4& dst, const Mat4& src) {
    dst = src;
}

void mat4Multiply(const Mat4& a, const Mat4& b, Mat4& out) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            Fixed sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Each product is shifted before it is summed, so low bits are dropped four times
                // per element; dot3Shifted sums first and shifts once.
                sum = fixedAdd(sum, fixedMul(a[4 * k + r], b[4 * c + k]));
            }
            out[4 * c + r] = sum;
        }
    }
}

void mat4MultiplyInPlace(Mat4& m, const Mat4& n) {
    Mat4 copy = m;
    // mat4Multiply writes m while still reading its operands, so when n is m the copy has to stand
    // in for both.
    if (&n == &m) {
        mat4Multiply(copy, copy, m);
    } else {
        mat4Multiply(copy, n, m);
    }
}

void mat4Translate(Mat4& m, Fixed x, Fixed y, Fixed z) {
    for (int r = 0; r < 4; ++r) {
        // Adds m x (x, y, z, 0) to the fourth column. The loop only reads the first three columns,
        // so working in place is fine, and it includes row 3 so that a projective bottom row is
        // carried along.
        Fixed sum =
            fixedAdd(fixedAdd(fixedMul(m[r], x), fixedMul(m[4 + r], y)), fixedMul(m[8 + r], z));
        m[12 + r] = fixedAdd(m[12 + r], sum);
    }
}

void mat4Rotate(Mat4& m, Fixed angle, Fixed x, Fixed y, Fixed z) {
    if (angle == 0) {
        return;
    }
    Fixed s = fixedSin(angle);
    Fixed c = fixedCos(angle);
    Fixed t = fixedSub(FIXED_ONE, c);
    Fixed tx = fixedMul(t, x);
    Fixed ty = fixedMul(t, y);
    Fixed tz = fixedMul(t, z);

    // R[row][column]; the axis is taken as given.
    Fixed rot[3][3];
    // Axis-angle formula: c on the diagonal, s times the axis for the antisymmetric part, t times
    // the products of axis components. For 90 degrees about z, s and t are 1.0 and c is 0, so
    // rot[1][0] is 1.0 and rot[0][1] is -1.0: x turns into y.
    rot[0][0] = fixedAdd(c, fixedMul(x, tx));
    rot[1][0] = fixedAdd(fixedMul(z, s), fixedMul(y, tx));
    rot[2][0] = fixedSub(fixedMul(x, tz), fixedMul(y, s));
    rot[0][1] = fixedSub(fixedMul(y, tx), fixedMul(z, s));
    rot[1][1] = fixedAdd(fixedMul(y, ty), c);
    rot[2][1] = fixedAdd(fixedMul(x, s), fixedMul(z, ty));
    rot[0][2] = fixedAdd(fixedMul(y, s), fixedMul(x, tz));
    rot[1][2] = fixedSub(fixedMul(z, ty), fixedMul(x, s));
    rot[2][2] = fixedAdd(c, fixedMul(z, tz));

    // Each new column mixes all three old ones, so the old values must survive the writes. The
    // fourth column is left as it is.
    Mat4 before = m;
    for (int r = 0; r < 4; ++r) {
        for (int j = 0; j < 3; ++j) {
            m[4 * j + r] = fixedAdd(
                fixedAdd(fixedMul(before[r], rot[0][j]), fixedMul(before[4 + r], rot[1][j])),
                fixedMul(before[8 + r], rot[2][j]));
        }
    }
}

void mat4Scale(Mat4& m, Fixed sx, Fixed sy, Fixed sz) {
    for (int r = 0; r < 4; ++r) {
        m[r] = fixedMul(m[r], sx);
        m[4 + r] = fixedMul(m[4 + r], sy);
        m[8 + r] = fixedMul(m[8 + r], sz);
    }
}

Fixed mat4Determinant3(const Mat4& m) {
    Fixed d = fixedSub(fixedMul(m[0], mulDiff(m[10], m[5], m[9], m[6])),
                       fixedMul(m[1], mulDiff(m[10], m[4], m[8], m[6])));
    return fixedAdd(d, fixedMul(m[2], mulDiff(m[9], m[4], m[5], m[8])));
}

float mat4Determinant3Float(const Mat4Float& f) {
    return ((f[5] * f[10] - f[6] * f[9]) * f[0] - (f[4] * f[10] - f[8] * f[6]) * f[1]) +
           (f[4] * f[9] - f[8] * f[5]) * f[2];
}

void mat4InvertAffine(const Mat4& m, Mat4& out) {
    // Small scales make this coarse: a uniform 0.1 (6554 raw) has a determinant of only 65 raw
    // units, and out[0] comes out near 10.08 instead of 10.
    Fixed r = fixedReciprocal(mat4Determinant3(m));
    // Multiplying by -r rather than negating afterwards decides how the negative terms round.
    Fixed n = fixedNeg(r);
    out[0] = fixedMul(mulDiff(m[10], m[5], m[9], m[6]), r);
    out[1] = fixedMul(mulDiff(m[10], m[1], m[9], m[2]), n);
    out[2] = fixedMul(mulDiff(m[6], m[1], m[5], m[2]), r);
    out[4] = fixedMul(mulDiff(m[10], m[4], m[8], m[6]), n);
    out[5] = fixedMul(mulDiff(m[10], m[0], m[8], m[2]), r);
    out[6] = fixedMul(mulDiff(m[6], m[0], m[4], m[2]), n);
    out[8] = fixedMul(mulDiff(m[9], m[4], m[8], m[5]), r);
    out[9] = fixedMul(mulDiff(m[9], m[0], m[8], m[1]), n);
    out[10] = fixedMul(mulDiff(m[5], m[0], m[4], m[1]), r);
    out[3] = out[7] = out[11] = 0;
    out[15] = FIXED_ONE;
    // The inverse translation is minus the inverted 3x3 times the old translation, so the nine
    // elements above must be finished first.
    for (int i = 0; i < 3; ++i) {
        Fixed v = fixedSub(fixedNeg(fixedMul(m[14], out[8 + i])), fixedMul(m[13], out[4 + i]));
        out[12 + i] = fixedSub(v, fixedMul(m[12], out[i]));
    }
}

void mat4InvertAffineFloat(const Mat4& m, Mat4& out) {
    // All of m is read into f before out is written, so unlike mat4InvertAffine this also works
    // when out is m.
    Mat4Float f;
    for (int i = 0; i < 16; ++i) {
        f[i] = static_cast<float>(m[i]) * (1.0f / 65536.0f);
    }
    float det = mat4Determinant3Float(f);
    float b = static_cast<float>(1.0 / static_cast<double>(det));

    Mat4Float inv{};
    inv[0] = (f[10] * f[5] - f[9] * f[6]) * b;
    inv[1] = -((f[10] * f[1] - f[9] * f[2]) * b);
    inv[2] = (f[6] * f[1] - f[5] * f[2]) * b;
    inv[4] = -((f[10] * f[4] - f[8] * f[6]) * b);
    inv[5] = (f[10] * f[0] - f[8] * f[2]) * b;
    inv[6] = -((f[6] * f[0] - f[4] * f[2]) * b);
    inv[8] = (f[9] * f[4] - f[8] * f[5]) * b;
    inv[9] = -((f[9] * f[0] - f[8] * f[1]) * b);
    inv[10] = (f[5] * f[0] - f[4] * f[1]) * b;
    inv[15] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        inv[12 + i] = -((f[14] * inv[8 + i] + f[13] * inv[4 + i]) + f[12] * inv[i]);
    }
    for (int i = 0; i < 16; ++i) {
        out[i] = truncateToFixed(inv[i] * 65536.0f);
    }
}

void mat4LookAt(Fixed ex, Fixed ey, Fixed ez, Fixed cx, Fixed cy, Fixed cz, Fixed ux, Fixed uy,
                Fixed uz, Mat4& out) {
    Vec3 f{fixedSub(cx, ex), fixedSub(cy, ey), fixedSub(cz, ez)};
    vec3Normalize(f);
    Vec3 up{ux, uy, uz};
    vec3Normalize(up);
    Vec3 s;
    // The up direction must not be parallel to the view direction, or this cross product is zero
    // and gives no side axis.
    vec3Cross(f, up, s);
    vec3Normalize(s);
    Vec3 u;
    // Rebuilt from s and f, so the up axis is perpendicular to the view even when the given one is
    // tilted.
    vec3Cross(s, f, u);
    vec3Normalize(u);

    out.fill(0);
    // The axes go into the rows, which is the transpose and hence the inverse of the camera's
    // rotation; f is negated because the view looks down -z.
    out[0] = s.x;
    out[4] = s.y;
    out[8] = s.z;
    out[1] = u.x;
    out[5] = u.y;
    out[9] = u.z;
    out[2] = fixedNeg(f.x);
    out[6] = fixedNeg(f.y);
    out[10] = fixedNeg(f.z);
    out[15] = FIXED_ONE;
    // Post-multiplying gives rotation x T(-eye), which takes the eye to the origin. It needs the
    // rotation already in place.
    mat4Translate(out, fixedNeg(ex), fixedNeg(ey), fixedNeg(ez));
}

void mat4Perspective(float fovy, float aspect, float zNear, float zFar, Mat4& out) {
    // pi / 360: half the angle, in radians.
    float h = fovy * 0.008726646f;
    double tangent = static_cast<double>(static_cast<float>(std::tan(static_cast<double>(h))));
    double cot = 1.0 / tangent;
    double a = cot / static_cast<double>(aspect);
    float d = zFar - zNear;
    // With zNear 1 and zFar 3, e is -2 and g is -3: z = -1 gives depth -1 over w 1, and z = -3
    // gives 3 over w 3, the two ends of the -1 to 1 range.
    double e = static_cast<double>(-((zNear + zFar) / d));
    double g = (static_cast<double>(zNear * zFar) * -2.0) / static_cast<double>(d);

    out.fill(0);
    out[0] = truncateToFixed(a * 65536.0);
    out[5] = truncateToFixed(cot * 65536.0);
    out[10] = truncateToFixed(e * 65536.0);
    out[14] = truncateToFixed(g * 65536.0);
    // Makes w equal to -z for the perspective divide; out[15] stays 0.
    out[11] = -FIXED_ONE;
}

void mat4PlanarShadow(Mat4& m, const Vec3& light) {
    // Sends (x, y, z, 1) to (Ly*x - Lx*y, 0, Ly*z - Lz*y, Ly - y), where L is the light. With the
    // light at (0, 10, 0), the point (2, 5, 0) becomes (20, 0, 0, 5), which is x = 4 on the plane.
    // Points at the light's height get w = 0.
    m[0] = light.y;
    m[4] = fixedNeg(light.x);
    m[5] = 0;
    m[6] = fixedNeg(light.z);
    m[7] = -FIXED_ONE;
    m[10] = light.y;
    m[15] = light.y;
}

}  // namespace brisquel
