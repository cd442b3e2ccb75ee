// Paths are sampled at a fixed step; orientations come from the path's direction, so vehicles
// and creatures turn as they go and the camera looks where it flies.
#include "camera_path.h"

#include <algorithm>
#include <cmath>

namespace brisquel::scenegen {

namespace {

// Heading about +Y that turns local +X onto the direction d.
Q4 headingAlong(V3 d) {
    return quatAxisAngle({0, 1, 0}, detAtan2(-d.z, d.x));
}

void push(PathKeys& p, std::uint32_t t, V3 pos, Q4 q) {
    if (!p.orientations.empty()) {
        q = quatNear(q, p.orientations.back());
    }
    p.times.push_back(t);
    p.positions.push_back(pos);
    p.orientations.push_back(q);
}

V3 ringPoint(double halfSide, double s) {
    // s in [0, 1) round the square, counter-clockwise seen from above, from (+h, -h).
    const double side = 2.0 * halfSide;
    double d = (s - std::floor(s)) * 4.0 * side;
    const int edge = static_cast<int>(d / side);
    d -= edge * side;
    switch (edge) {
        case 0:
            return {halfSide, 0, -halfSide + d};
        case 1:
            return {halfSide - d, 0, halfSide};
        case 2:
            return {-halfSide, 0, halfSide - d};
        default:
            return {-halfSide + d, 0, -halfSide};
    }
}

}  // namespace

PathKeys mapCameraFlight(std::uint32_t durationMs, std::uint32_t stepMs) {
    PathKeys p;
    for (std::uint32_t t = 0; t <= durationMs; t += stepMs) {
        const double f = static_cast<double>(t) / durationMs;
        const double a = 2.0 * PI * f * 0.9 + 0.4;
        const double r = 62.0 + 14.0 * detSin(2.0 * a);
        const V3 pos{r * detCos(a), 26.0 + 6.0 * detSin(3.0 * a), r * detSin(a)};
        const V3 target{12.0 * detCos(a + 1.2), 2.0, 12.0 * detSin(a + 1.2)};
        push(p, t, pos, quatLookAlong(target - pos, {0, 1, 0}));
    }
    return p;
}

PathKeys ringRoadDrive(double halfSide, double phase, bool clockwise, std::uint32_t durationMs,
                       std::uint32_t stepMs) {
    PathKeys p;
    for (std::uint32_t t = 0; t <= durationMs; t += stepMs) {
        const double f = static_cast<double>(t) / durationMs;
        const double s = clockwise ? phase - f : phase + f;
        const V3 pos = ringPoint(halfSide, s);
        const double ahead = clockwise ? -0.004 : 0.004;
        const V3 dir = ringPoint(halfSide, s + ahead) - pos;
        push(p, t, pos, headingAlong(dir));
    }
    return p;
}

PathKeys circlePath(V3 centre, double radius, double phase, double laps, std::uint32_t durationMs,
                    std::uint32_t stepMs) {
    PathKeys p;
    for (std::uint32_t t = 0; t <= durationMs; t += stepMs) {
        const double a = 2.0 * PI * (phase + laps * static_cast<double>(t) / durationMs);
        const V3 pos = centre + V3{radius * detCos(a), 0, -radius * detSin(a)};
        // Counter-clockwise seen from above: the tangent of (cos a, -sin a).
        const V3 dir{-detSin(a), 0, -detCos(a)};
        push(p, t, pos, headingAlong(dir));
    }
    return p;
}

}  // namespace brisquel::scenegen
