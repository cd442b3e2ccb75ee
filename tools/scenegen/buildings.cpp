// Boxes and roofs from the primitive shapes, tinted per building from the seed.
#include "buildings.h"

namespace brisquel::scenegen {

BuildingParts building(V3 base, double w, double d, double h, double yaw, std::uint32_t seed) {
    BuildingParts b;
    const Placement at{base, yaw};
    // The same seed gives the same tone. Taking 10 from green and 25 from blue warms it: a hash of
    // 0.5 gives 227, 217, 202.
    const auto tone = static_cast<std::uint8_t>(200 + 55 * hashUnit(seed, 1));
    const Rgba8 tint{tone, static_cast<std::uint8_t>(tone - 10),
                     static_cast<std::uint8_t>(tone - 25), 255};
    addBox(b.walls, {-w / 2, 0, -d / 2}, {w / 2, h, d / 2}, at, 4.0, tint);
    // A height of exactly 8 still gets the gable. Both roofs start at y = h and overhang the
    // walls, the slab by 0.2 and the gable by 0.3 on each side.
    if (h > 8.0) {
        addBox(b.roof, {-w / 2 - 0.2, h, -d / 2 - 0.2}, {w / 2 + 0.2, h + 0.4, d / 2 + 0.2}, at,
               2.0, {230, 230, 230, 255}, true);
    } else {
        addGableRoof(b.roof, {-w / 2 - 0.3, h, -d / 2 - 0.3}, {w / 2 + 0.3, h, d / 2 + 0.3},
                     d * 0.45, at, {255, 245, 240, 255});
    }
    return b;
}

MeshData vehicle(std::uint32_t variant) {
    MeshData m;
    // Variants 0 and 1 share the short shape; every third one, from 2 on, is longer with a longer
    // cabin.
    const double len = variant % 3 == 2 ? 3.4 : 2.6;
    const double cabin = variant % 3 == 2 ? 1.7 : 1.2;
    const Rgba8 tint{255, 255, 255, 255};
    addBox(m, {-len / 2, 0.15, -0.6}, {len / 2, 0.75, 0.6}, {}, 1.4, tint, true);
    // The cabin rests on the body's top at 0.75 and starts 0.3 from the rear, leaving the bonnet
    // towards +X: the short shape's runs from x = -1.0 to 0.2.
    addBox(m, {-len / 2 + 0.3, 0.75, -0.55}, {-len / 2 + 0.3 + cabin, 1.35, 0.55}, {}, 1.4, tint);
    return m;
}

MeshData windmillTower(V3 base, double height) {
    MeshData m;
    // Pairs of radius and height; the last radius of 0 closes the cap to a point 0.8 above
    // `height`.
    addLathe(m, {{1.2, 0.0}, {1.0, height * 0.5}, {0.7, height}, {0.0, height + 0.8}}, 12,
             {base, 0.0}, {235, 230, 220, 255});
    return m;
}

MeshData windmillRotor(double radius) {
    MeshData m;
    // Four sails, each a thin box from the hub outward, turned about Z by construction.
    for (int k = 0; k < 4; ++k) {
        const double a = PI / 2.0 * k;
        const double c = detCos(a);
        const double s = detSin(a);
        const V3 n{0, 0, 1};
        // Turns a point u along the sail and v across it by the sail's angle: for k = 1, (0.3,
        // -0.35) lands at (0.35, 0.3).
        const auto corner = [&](double u, double v) {
            return V3{u * c - v * s, u * s + v * c, 0.0};
        };
        const Rgba8 col{240, 240, 240, 255};
        const std::uint32_t p0 = m.vertex(corner(0.3, -0.35), n, 0, 1, col);
        const std::uint32_t p1 = m.vertex(corner(radius, -0.6), n, 1, 1, col);
        const std::uint32_t p2 = m.vertex(corner(radius, 0.6), n, 1, 0, col);
        const std::uint32_t p3 = m.vertex(corner(0.3, 0.35), n, 0, 0, col);
        m.quad(p0, p1, p2, p3);
        // The back of the sail, so it shows from both sides with face culling on.
        const V3 nb{0, 0, -1};
        // Same corners in reverse order, so the winding faces -Z. They need their own vertices
        // because the normal differs.
        const std::uint32_t q0 = m.vertex(corner(0.3, 0.35), nb, 0, 0, col);
        const std::uint32_t q1 = m.vertex(corner(radius, 0.6), nb, 1, 0, col);
        const std::uint32_t q2 = m.vertex(corner(radius, -0.6), nb, 1, 1, col);
        const std::uint32_t q3 = m.vertex(corner(0.3, -0.35), nb, 0, 1, col);
        m.quad(q0, q1, q2, q3);
    }
    return m;
}

}  // namespace brisquel::scenegen
