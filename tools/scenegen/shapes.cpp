// The primitive shapes. Faces wind counter-clockwise seen from outside, as GL's default front.
#include "shapes.h"

#include <algorithm>
#include <cmath>

namespace brisquel::scenegen {

// Appends primitive shapes to a MeshData that the caller owns. Each shape works out its points in
// local space, passes positions through Placement's apply and normals through turn (the lumpy
// sphere takes only a centre), then bakes a brightness into the vertex colours. Flat sides get
// four vertices of their own, while the lathe and the sphere lay out a grid of vertices and join
// its columns or rows with strips. Both grids count their indices from the vertices already in the
// mesh, so shapes can be added one after another in any order.
Rgba8 shadeColour(Rgba8 tint, double shade) {
    Rgba8 out = tint;
    for (int i = 0; i < 3; ++i) {
        // Rounds half up and clamps before the cast, because converting an out-of-range double to
        // a byte is undefined. A tint of 200 at shade 0.55 gives 110. The loop stops at 3, so
        // alpha passes through unchanged.
        const double v = std::floor(tint[i] * shade + 0.5);
        out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return out;
}

namespace {

// Baked light for a face normal: a sun from above and the south-west.
double sunShade(V3 n) {
    const V3 sun = normalize({-0.4, 0.8, 0.45});
    // Ranges from 0.55 for faces turned away from the sun to 1.0 for faces square to it. A face
    // pointing straight up gets about 0.91.
    return 0.55 + 0.45 * std::max(0.0, dot(normalize(n), sun));
}

// The corners must come as bottom-left, bottom-right, top-right, top-left, since both the texture
// coordinates and the winding rely on that order. The normal is not derived from them, so the
// caller has to pass one that agrees.
void face(MeshData& m, const std::array<V3, 4>& corners, V3 normal, const Placement& at,
          double uSize, double vSize, Rgba8 tint) {
    // Turned before shading, so the sun stays fixed in the scene while the shape rotates.
    const V3 n = at.turn(normal);
    const Rgba8 c = shadeColour(tint, sunShade(n));
    const double uv[4][2] = {{0, vSize}, {uSize, vSize}, {uSize, 0}, {0, 0}};
    std::uint32_t idx[4];
    for (int i = 0; i < 4; ++i) {
        idx[i] = m.vertex(at.apply(corners[i]), n, uv[i][0], uv[i][1], c);
    }
    m.quad(idx[0], idx[1], idx[2], idx[3]);
}

}  // namespace

// uvUnit must not be zero: a side 4 long with uvUnit 2 repeats the texture twice. Swapping lo and
// hi on one axis would reverse the winding while the normals stayed as they are.
void addBox(MeshData& m, V3 lo, V3 hi, const Placement& at, double uvUnit, Rgba8 tint,
            bool bottom) {
    const double sx = (hi.x - lo.x) / uvUnit;
    const double sy = (hi.y - lo.y) / uvUnit;
    const double sz = (hi.z - lo.z) / uvUnit;
    // Corners listed bottom-left, bottom-right, top-right, top-left seen from outside.
    face(m, {V3{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
         {0, 0, 1}, at, sx, sy, tint);
    face(m, {V3{hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}},
         {0, 0, -1}, at, sx, sy, tint);
    face(m, {V3{hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}},
         {1, 0, 0}, at, sz, sy, tint);
    face(m, {V3{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}},
         {-1, 0, 0}, at, sz, sy, tint);
    face(m, {V3{lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
         {0, 1, 0}, at, sx, sz, tint);
    if (bottom) {
        face(m, {V3{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
             {0, -1, 0}, at, sx, sz, tint);
    }
}

// Only lo.y sets the height and hi.y is not read: lo.y = 3 with ridge = 2 puts the eaves at 3 and
// the ridge at 5.
void addGableRoof(MeshData& m, V3 lo, V3 hi, double ridge, const Placement& at, Rgba8 tint) {
    const double y0 = lo.y;
    const double y1 = lo.y + ridge;
    const double zm = (lo.z + hi.z) / 2.0;
    const double halfDepth = (hi.z - lo.z) / 2.0;
    // Perpendicular to the slope, which climbs by ridge while going inward by halfDepth. A ridge
    // of 3 over a half depth of 4 gives (0, 0.8, 0.6).
    const V3 nSouth = normalize({0, halfDepth, ridge});
    const V3 nNorth = normalize({0, halfDepth, -ridge});
    face(m, {V3{lo.x, y0, hi.z}, {hi.x, y0, hi.z}, {hi.x, y1, zm}, {lo.x, y1, zm}}, nSouth, at, 2.0,
         1.0, tint);
    face(m, {V3{hi.x, y0, lo.z}, {lo.x, y0, lo.z}, {lo.x, y1, zm}, {hi.x, y1, zm}}, nNorth, at, 2.0,
         1.0, tint);
    // Gable ends.
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? hi.x : lo.x;
        const V3 n = at.turn({side == 0 ? 1.0 : -1.0, 0, 0});
        const Rgba8 c = shadeColour(tint, sunShade(n));
        // The z ends swap with the side, so both triangles wind counter-clockwise from outside.
        const std::uint32_t a = m.vertex(at.apply({x, y0, side == 0 ? hi.z : lo.z}), n, 0, 1, c);
        const std::uint32_t b = m.vertex(at.apply({x, y0, side == 0 ? lo.z : hi.z}), n, 1, 1, c);
        const std::uint32_t t = m.vertex(at.apply({x, y1, zm}), n, 0.5, 0, c);
        m.triangle(a, b, t);
    }
}

// Needs at least two profile points and one segment, as both counts end up in divisors. The
// profile must run from bottom to top; a descending one turns the normals and the winding inward.
void addLathe(MeshData& m, const std::vector<std::array<double, 2>>& profile, int segments,
              const Placement& at, Rgba8 tint) {
    const auto first = static_cast<std::uint32_t>(m.positions.size());
    const int points = static_cast<int>(profile.size());
    // One column more than segments: the last repeats the first angle but carries u = 1, so the
    // texture does not run backwards across the seam.
    for (int s = 0; s <= segments; ++s) {
        const double a = 2.0 * PI * s / segments;
        const double c = detCos(a);
        const double sn = detSin(a);
        for (int p = 0; p < points; ++p) {
            const double r = profile[static_cast<std::size_t>(p)][0];
            const double y = profile[static_cast<std::size_t>(p)][1];
            // Normal from the profile's slope.
            const auto& lo = profile[static_cast<std::size_t>(std::max(p - 1, 0))];
            // Clamping the neighbours gives the end points a one-sided slope, while inner points
            // average both sides and look smooth. For the profile (1, 0), (0, 1), dr is -1 and dy
            // is 1, so the normal leans 45 degrees upward.
            const auto& hi = profile[static_cast<std::size_t>(std::min(p + 1, points - 1))];
            const double dr = hi[0] - lo[0];
            const double dy = hi[1] - lo[1];
            const V3 n = at.turn(normalize({dy * c, -dr, dy * sn}));
            m.vertex(at.apply({r * c, y, r * sn}), n, static_cast<double>(s) / segments,
                     static_cast<double>(p) / (points - 1), shadeColour(tint, sunShade(n)));
        }
    }
    const auto stride = static_cast<std::uint32_t>(points);
    for (int s = 0; s < segments; ++s) {
        std::vector<std::uint32_t> strip;
        for (int p = 0; p < points; ++p) {
            const std::uint32_t here =
                first + static_cast<std::uint32_t>(s) * stride + static_cast<std::uint32_t>(p);
            strip.push_back(here + stride);
            strip.push_back(here);
        }
        m.strips.push_back(std::move(strip));
    }
}

void addLumpySphere(MeshData& m, V3 centre, V3 radii, int rings, int segments, double lumpiness,
                    std::uint32_t seed, Rgba8 tint) {
    const auto first = static_cast<std::uint32_t>(m.positions.size());
    for (int r = 0; r <= rings; ++r) {
        const double polar = PI * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double a = 2.0 * PI * s / segments;
            const V3 dir{detSin(polar) * detCos(a), detCos(polar), detSin(polar) * detSin(a)};
            // Seam and poles take the same noise so the surface closes.
            const int sw = s == segments ? 0 : s;
            // The hash is centred on zero, so lumps go both ways: lumpiness 0.4 with a hash of
            // 0.75 gives a factor of 1.1.
            const double lump =
                (r == 0 || r == rings)
                    ? 1.0
                    : 1.0 + lumpiness * (hashUnit(static_cast<std::uint32_t>(r),
                                                  static_cast<std::uint32_t>(sw), seed) -
                                         0.5);
            V3 p{dir.x * radii.x * lump, dir.y * radii.y * lump, dir.z * radii.z * lump};
            // Tested before the centre is added, so the squash is relative to the centre: with
            // radii.y = 2 the lowest point lies 0.5 below it.
            if (p.y < 0.0) {
                p.y *= 0.25;  // sunk into the ground
            }
            // The plain direction serves as the normal, so the light ignores lumps, squash and
            // unequal radii. The texture goes round twice.
            m.vertex(centre + p, dir, static_cast<double>(s) / segments * 2.0,
                     static_cast<double>(r) / rings, shadeColour(tint, sunShade(dir)));
        }
    }
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r) {
        std::vector<std::uint32_t> strip;
        for (int s = 0; s <= segments; ++s) {
            const std::uint32_t here =
                first + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(s);
            strip.push_back(here + stride);
            strip.push_back(here);
        }
        m.strips.push_back(std::move(strip));
    }
}

// The origin is the middle of the bottom edge, so the panel stands on its offset and yaw spins it
// about its own centre line. The fixed shade of 0.9 keeps both halves of a crossed pair equally
// bright.
void addPanel(MeshData& m, double width, double height, const Placement& at, Rgba8 tint,
              double uRepeat) {
    const V3 n = at.turn({0, 0, 1});
    const Rgba8 c = shadeColour(tint, 0.9);
    const double h = width / 2.0;
    const std::uint32_t a = m.vertex(at.apply({-h, 0, 0}), n, 0, 1, c);
    const std::uint32_t b = m.vertex(at.apply({h, 0, 0}), n, uRepeat, 1, c);
    const std::uint32_t t = m.vertex(at.apply({h, height, 0}), n, uRepeat, 0, c);
    const std::uint32_t d = m.vertex(at.apply({-h, height, 0}), n, 0, 0, c);
    m.quad(a, b, t, d);
}

void addCrossedQuads(MeshData& m, double width, double height, const Placement& at, Rgba8 tint) {
    addPanel(m, width, height, at, tint);
    Placement turned = at;
    turned.yaw += PI / 2.0;
    addPanel(m, width, height, turned, tint);
}

}  // namespace brisquel::scenegen
