// The cards of a tree are turned by 60 degrees from each other; sizes and turns come from the
// seed so no two trees look the same.
#include "vegetation.h"

namespace brisquel::scenegen {

MeshData tree(V3 base, double height, std::uint32_t seed) {
    MeshData m;
    const double yaw = hashUnit(seed, 3) * PI;
    const auto tone = static_cast<std::uint8_t>(190 + 65 * hashUnit(seed, 4));
    for (int k = 0; k < 3; ++k) {
        addPanel(m, height * 0.8, height, {base, yaw + PI / 3.0 * k}, {tone, 255, tone, 255});
    }
    return m;
}

MeshData plant(V3 base, double size, std::uint32_t seed) {
    MeshData m;
    addCrossedQuads(m, size, size * 0.8, {base, hashUnit(seed, 5) * PI}, WHITE);
    return m;
}

MeshData fence(V3 a, V3 b, double height) {
    MeshData m;
    const V3 d = b - a;
    const double len = length(d);
    const double yaw = detAtan2(-d.z, d.x);
    addPanel(m, len, height, {(a + b) * 0.5, yaw}, WHITE, len / 2.0);
    return m;
}

MeshData rock(V3 centre, double size, std::uint32_t seed) {
    MeshData m;
    const V3 radii{size * (0.8 + 0.4 * hashUnit(seed, 6)), size * 0.7,
                   size * (0.8 + 0.4 * hashUnit(seed, 7))};
    addLumpySphere(m, centre, radii, 6, 10, 0.35, seed, {230, 225, 220, 255});
    return m;
}

}  // namespace brisquel::scenegen
