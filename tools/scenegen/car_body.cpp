// The body is a 50 x 60 grid of quads wrapped round the car's long axis (x): each cross
// section a rounded rectangle (a superellipse of exponent 4), its height rising over the
// cabin, its size closing to a point at nose and tail. The wheels are lathe solids (a tyre
// round a dished rim) of 31 segments and 18 profile points.
#include "car_body.h"

#include <algorithm>
#include <cmath>

namespace brisquel::scenegen {

namespace {

constexpr int LENGTH_BANDS = 50;
constexpr int ROUND_BANDS = 60;
constexpr double HALF_LENGTH = 2.1;
constexpr double HALF_WIDTH = 0.9;
constexpr double WHEEL_RADIUS = 0.36;

double smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Signed |v|^(1/2): the superellipse's exponent 4 profile.
double signedRoot(double v) {
    return v < 0.0 ? -detSqrt(-v) : detSqrt(v);
}

void buildBody(MeshData& m) {
    for (int i = 0; i <= LENGTH_BANDS; ++i) {
        const double t = -1.0 + 2.0 * i / LENGTH_BANDS;  // tail (-1) to nose (+1)
        const double t4 = t * t * t * t;
        const double envelope = detSqrt(std::max(0.0, 1.0 - t4 * t4));
        const double cabin = smoothstep(-0.75, -0.4, t) * (1.0 - smoothstep(0.15, 0.45, t));
        const double bottom = 0.28;
        const double top = 0.82 + 0.52 * cabin - 0.12 * smoothstep(0.5, 1.0, t);
        const double centreY = (bottom + top) / 2.0;
        const double halfHeight = (top - bottom) / 2.0 * (0.35 + 0.65 * envelope);
        for (int j = 0; j <= ROUND_BANDS; ++j) {
            const double a = 2.0 * PI * j / ROUND_BANDS;
            const double cz = signedRoot(detCos(a));
            const double sy = signedRoot(detSin(a));
            const double width = HALF_WIDTH * (1.0 - 0.18 * cabin * std::max(0.0, sy));
            const V3 p{t * HALF_LENGTH, centreY + halfHeight * sy, width * envelope * cz};
            const Rgba8 tint =
                sy > 0.3 && cabin > 0.5 ? Rgba8{170, 190, 210, 255} : Rgba8{235, 235, 235, 255};
            // u along the car, v round it: the glass band of the texture lies on top.
            m.vertex(p, {0.0, sy, cz}, (t + 1.0) * 1.5, 1.0 - static_cast<double>(j) / ROUND_BANDS,
                     tint);
        }
    }
    const auto stride = static_cast<std::uint32_t>(ROUND_BANDS + 1);
    for (int i = 0; i < LENGTH_BANDS; ++i) {
        std::vector<std::uint32_t> strip;
        for (int j = 0; j <= ROUND_BANDS; ++j) {
            const std::uint32_t here =
                static_cast<std::uint32_t>(i) * stride + static_cast<std::uint32_t>(j);
            strip.push_back(here);
            strip.push_back(here + stride);
        }
        m.strips.push_back(std::move(strip));
    }
    smoothNormals(m);
    // Baked light on the vertex colours.
    const V3 sun = normalize({0.3, 0.9, 0.4});
    for (std::size_t v = 0; v < m.positions.size(); ++v) {
        m.colors[v] = shadeColour(m.colors[v], 0.6 + 0.4 * std::max(0.0, dot(m.normals[v], sun)));
    }
}

void buildWheel(MeshData& m, V3 centre, bool outwardPositiveZ) {
    const double w = 0.13;
    const std::vector<std::array<double, 2>> profile = {
        {0.00, -w * 0.6}, {0.08, -w * 0.6},  {0.16, -w * 0.7}, {0.22, -w * 0.8}, {0.26, -w},
        {0.30, -w},       {0.33, -w * 0.95}, {0.35, -w * 0.8}, {0.36, -w * 0.4}, {0.36, w * 0.4},
        {0.35, w * 0.8},  {0.33, w * 0.95},  {0.30, w},        {0.26, w},        {0.22, w * 0.8},
        {0.16, w * 0.7},  {0.08, w * 0.6},   {0.00, w * 0.6}};
    MeshData lathe;
    addLathe(lathe, profile, 31, {}, {90, 90, 95, 255});
    const auto first = static_cast<std::uint32_t>(m.positions.size());
    for (std::size_t i = 0; i < lathe.positions.size(); ++i) {
        // Lathe axis +Y turned onto the axle (+Z or -Z, the outer face outward).
        const V3 p = lathe.positions[i];
        const V3 n = lathe.normals[i];
        const double sign = outwardPositiveZ ? 1.0 : -1.0;
        const V3 q{p.x, -p.z * sign, p.y * sign};
        const V3 nq{n.x, -n.z * sign, n.y * sign};
        m.vertex(centre + q, nq, lathe.uvs[i][0] * 4.0, lathe.uvs[i][1], lathe.colors[i]);
    }
    for (const auto& s : lathe.strips) {
        std::vector<std::uint32_t> strip;
        for (std::uint32_t v : s) {
            strip.push_back(first + v);
        }
        m.strips.push_back(std::move(strip));
    }
}

void moveBy(MeshData& m, V3 d) {
    for (V3& p : m.positions) {
        p = p + d;
    }
}

}  // namespace

CarGeometry buildCar() {
    CarGeometry car;
    buildBody(car.body);
    const double axle = 1.3;
    const double track = HALF_WIDTH - 0.05;
    for (int k = 0; k < 4; ++k) {
        const double x = k < 2 ? axle : -axle;
        const double z = k % 2 == 0 ? track : -track;
        buildWheel(car.wheels, {x, WHEEL_RADIUS, z}, z > 0.0);
    }
    V3 lo = car.body.positions[0];
    V3 hi = lo;
    for (const MeshData* part : {&car.body, &car.wheels}) {
        for (const V3& p : part->positions) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const V3 centre = (lo + hi) * 0.5;
    moveBy(car.body, centre * -1.0);
    moveBy(car.wheels, centre * -1.0);
    return car;
}

}  // namespace brisquel::scenegen
