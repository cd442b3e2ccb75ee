// Series sine and cosine after reduction to [-pi/4, pi/4], the quaternion helpers and the
// integer hash behind every "random" choice of the generators.
#include "det_math.h"

#include <cmath>

namespace brisquel::scenewriter {

namespace {

// Taylor series, exact to double rounding on |x| <= pi/4.
double sinSeries(double x) {
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 11; ++n) {
        // Each pass turns the last term into the next one, so no power or factorial is computed on
        // its own: n = 1 divides by 2 * 3 and gives -x^3/6, n = 2 divides by 4 * 5 and gives
        // x^5/120.
        term = -term * x2 / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

double cosSeries(double x) {
    const double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 11; ++n) {
        term = -term * x2 / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

}  // namespace

double detSin(double radians) {
    // Quadrant k of x = k * pi/2 + r.
    const double k = std::floor(radians / (PI / 2.0) + 0.5);
    // k is the nearest whole number of quarter turns, which keeps r within pi/4 of zero, where the
    // series are accurate. For radians = 3.0, k = 2 and r = -0.1416, so the result is
    // -sinSeries(-0.1416), about 0.1411.
    const double r = radians - k * (PI / 2.0);
    // Masking the signed integer also puts negative angles in the right quadrant: k = -1 gives 3.
    // The angle must be finite and small enough for k to fit 64 bits.
    const int q = static_cast<int>(static_cast<std::int64_t>(k) & 3);
    switch (q) {
        case 0:
            return sinSeries(r);
        case 1:
            return cosSeries(r);
        case 2:
            return -sinSeries(r);
        default:
            return -cosSeries(r);
    }
}

double detCos(double radians) {
    return detSin(radians + PI / 2.0);
}

double detSqrt(double v) {
    return v <= 0.0 ? 0.0 : std::sqrt(v);
}

double degrees(double radians) {
    return radians * (180.0 / PI);
}

double detAtan2(double y, double x) {
    if (x == 0.0 && y == 0.0) {
        return 0.0;
    }
    // atan of t = |y| / |x| or its reciprocal, halved twice (atan t = 2 atan(t / (1 +
    // sqrt(1 + t^2)))) so that the series converges fast.
    const bool swap = std::fabs(y) > std::fabs(x);
    // Dividing the smaller magnitude by the larger keeps t in [0, 1]. The early return for two
    // zeros ensures that the divisor is not zero.
    double t = swap ? std::fabs(x) / std::fabs(y) : std::fabs(y) / std::fabs(x);
    for (int i = 0; i < 2; ++i) {
        // The worst case t = 1 becomes 0.4142 and then 0.1989. The two halvings are undone by the
        // factor 4 applied to the sum, so the pass count and that factor must change together.
        t = t / (1.0 + detSqrt(1.0 + t * t));
    }
    const double t2 = t * t;
    double term = t;
    double sum = t;
    for (int n = 1; n <= 12; ++n) {
        term = -term * t2;
        sum += term / (2.0 * n + 1.0);
    }
    double a = sum * 4.0;
    if (swap) {
        a = PI / 2.0 - a;
    }
    // Up to here a is the angle of (|x|, |y|) in the first quadrant; the signs now mirror it. For
    // y = 1, x = -1, a = pi/4 becomes 3 pi/4. With y = 0 and x negative the result is +pi.
    if (x < 0.0) {
        a = PI - a;
    }
    return y < 0.0 ? -a : a;
}

void quatToAxisAngle(const Q4& q, V3& axis, double& angleDegrees) {
    const double s = detSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (s == 0.0) {
        axis = {0.0, 0.0, 1.0};
        angleDegrees = 0.0;
        return;
    }
    axis = {q[0] / s, q[1] / s, q[2] / s};
    // s is the sine of the half angle and q[3] its cosine. Since s is positive here, the angle
    // lies between 0 and 360 degrees; q[3] = 0 gives 180.
    angleDegrees = degrees(2.0 * detAtan2(s, q[3]));
}

double length(V3 v) {
    return detSqrt(dot(v, v));
}

V3 normalize(V3 v) {
    const double len = length(v);
    return len == 0.0 ? V3{} : v * (1.0 / len);
}

V3 rotateY(V3 v, double radians) {
    const double c = detCos(radians);
    const double s = detSin(radians);
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

Q4 quatAxisAngle(V3 axis, double radians) {
    const V3 a = normalize(axis);
    const double s = detSin(radians / 2.0);
    return {a.x * s, a.y * s, a.z * s, detCos(radians / 2.0)};
}

Q4 quatMultiply(const Q4& a, const Q4& b) {
    // The product applies b first and then a, so swapping the arguments generally changes the
    // result.
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Q4 quatLookAlong(V3 forward, V3 up) {
    const V3 z = normalize(forward * -1.0);
    V3 x = normalize(cross(up, z));
    // The cross product vanishes when up is parallel to forward. The X axis then stands in, which
    // is perpendicular to z if both vectors lie along Y, for instance when looking straight up.
    if (length(x) == 0.0) {
        x = {1.0, 0.0, 0.0};
    }
    const V3 y = cross(z, x);
    // Rotation matrix with columns x, y, z to a quaternion (the branch on the largest term).
    const double m00 = x.x, m11 = y.y, m22 = z.z;
    const double trace = m00 + m11 + m22;
    Q4 q{};
    // In the branch taken, s is four times the quaternion component that is read back as 0.25 * s.
    // Choosing a large component keeps the divisions by s away from zero; the identity matrix has
    // trace 3, s = 4 and w = 1.
    if (trace > 0.0) {
        const double s = detSqrt(trace + 1.0) * 2.0;
        q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25 * s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = detSqrt(1.0 + m00 - m11 - m22) * 2.0;
        q = {0.25 * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
    } else if (m11 > m22) {
        const double s = detSqrt(1.0 + m11 - m00 - m22) * 2.0;
        q = {(y.x + x.y) / s, 0.25 * s, (z.y + y.z) / s, (z.x - x.z) / s};
    } else {
        const double s = detSqrt(1.0 + m22 - m00 - m11) * 2.0;
        q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25 * s, (x.y - y.x) / s};
    }
    const double n = detSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

Q4 quatNear(const Q4& q, const Q4& previous) {
    const double d =
        q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3];
    return d < 0.0 ? Q4{-q[0], -q[1], -q[2], -q[3]} : q;
}

std::uint32_t hash32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

double hashUnit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // hash32 maps 0 to 0, so b and c are offset before hashing. The two different offsets also
    // keep b and c from being interchangeable.
    const std::uint32_t h = hash32(a ^ hash32(b + 0x9E3779B9u) ^ hash32(c + 0x85EBCA6Bu));
    return static_cast<double>(h >> 8) / 16777216.0;
}

double valueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    // The cast goes through a signed integer because converting a negative double straight to
    // unsigned is undefined. Cell -1 becomes 0xFFFFFFFF and ix + 1 wraps to 0, so neighbouring
    // cells still share their corners across zero. Coordinates must fit 32 signed bits.
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy));
    double tx = x - fx;
    double ty = y - fy;
    // This easing has zero slope at 0 and 1, so no crease shows where cells meet; 0.25 becomes
    // 0.15625.
    tx = tx * tx * (3.0 - 2.0 * tx);
    ty = ty * ty * (3.0 - 2.0 * ty);
    const double a = hashUnit(ix, iy, seed);
    const double b = hashUnit(ix + 1, iy, seed);
    const double c = hashUnit(ix, iy + 1, seed);
    const double d = hashUnit(ix + 1, iy + 1, seed);
    const double top = a + (b - a) * tx;
    const double bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

}  // namespace brisquel::scenewriter
