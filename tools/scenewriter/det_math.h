// Arithmetic for the generators that gives the same bits on every machine: sine and cosine
// from a fixed series (libm's may differ in the last bit between releases), vectors and
// quaternions built only from +, -, *, / and sqrt, which IEEE 754 rounds exactly.
#pragma once

#include <array>
#include <cstdint>

namespace brisquel::scenewriter {

inline constexpr double PI = 3.14159265358979323846;

double detSin(double radians);
double detCos(double radians);
double detSqrt(double v);
double degrees(double radians);
double detAtan2(double y, double x);  // radians in (-pi, pi]

struct V3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(V3 v);
V3 normalize(V3 v);  // the zero vector stays zero
V3 rotateY(V3 v, double radians);

// Quaternion x, y, z, w (w the scalar part), the order of orientation key frames.
using Q4 = std::array<double, 4>;
Q4 quatAxisAngle(V3 axis, double radians);
Q4 quatMultiply(const Q4& a, const Q4& b);
// The orientation whose -Z axis looks along `forward` with `up` as near its Y axis as may be.
Q4 quatLookAlong(V3 forward, V3 up);
// Axis and angle in degrees of a unit quaternion, for a component transform.
void quatToAxisAngle(const Q4& q, V3& axis, double& angleDegrees);
// Flips q to the hemisphere of `previous`, so successive keys take the short way round.
Q4 quatNear(const Q4& q, const Q4& previous);

// Deterministic pseudo-random numbers: an integer hash, no library generator.
std::uint32_t hash32(std::uint32_t x);
double hashUnit(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);  // [0, 1)
// Smooth value noise on an integer lattice of period-free cells, in [0, 1).
double valueNoise(double x, double y, std::uint32_t seed);

}  // namespace brisquel::scenewriter
