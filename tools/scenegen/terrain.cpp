// Height: three octaves of value noise, scaled up with the distance from the town and eased to
// zero inside it. Shading: a fixed sun against the height field's normal.
#include "terrain.h"

#include <algorithm>
#include <cmath>

namespace brisquel::scenegen {

namespace {

// Builds ground tiles and road strips whose heights, normals and colours are all sampled from one
// height function of x and z. terrainNormal takes differences of that function, and groundColour
// combines the normal with the height. Since tiles sample it at shared border positions,
// neighbours meet without cracks or shading seams, and roads follow the same surface.
double smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

V3 terrainNormal(double x, double z) {
    const double e = 0.5;
    const double dx = terrainHeight(x + e, z) - terrainHeight(x - e, z);
    const double dz = terrainHeight(x, z + e) - terrainHeight(x, z - e);
    // Central differences over one unit: a rise of 1 along x gives (-1, 1, 0) before normalizing,
    // a 45 degree slope.
    return normalize({-dx, 2.0 * e, -dz});
}

Rgba8 groundColour(double x, double z) {
    const V3 n = terrainNormal(x, z);
    const V3 sun = normalize({-0.4, 0.8, 0.45});
    const double shade = 0.45 + 0.55 * std::max(0.0, dot(n, sun));
    const double h = terrainHeight(x, z);
    // Higher ground turns from green to a dry brown.
    const double dry = std::clamp(h / 14.0, 0.0, 1.0);
    // Runs from (200, 235, 200) at height 0 or below to (255, 195, 140) at 14 or above, so the
    // casts stay within a byte.
    const Rgba8 tint{static_cast<std::uint8_t>(200 + 55 * dry),
                     static_cast<std::uint8_t>(235 - 40 * dry),
                     static_cast<std::uint8_t>(200 - 60 * dry), 255};
    return shadeColour(tint, shade);
}

}  // namespace

double terrainHeight(double x, double z) {
    double h = 0.0;
    // The octaves weigh 9, 4.05 and about 1.82, each with its own seed so their patterns do not
    // line up.
    double amp = 9.0;
    double freq = 1.0 / 40.0;
    for (int octave = 0; octave < 3; ++octave) {
        h += amp * valueNoise(x * freq, z * freq, 1000u + static_cast<std::uint32_t>(octave));
        amp *= 0.45;
        freq *= 2.1;
    }
    // Taking the larger axis distance makes the flat area a square. The factor is 0 up to 36, 0.5
    // at 48 and 1 from 60 outwards.
    const double r = std::max(std::fabs(x), std::fabs(z));
    return h * smoothstep(TOWN_HALF_SIZE, TOWN_HALF_SIZE + 24.0, r);
}

MeshData terrainTile(int i, int j) {
    MeshData m;
    const double tile = 2.0 * MAP_HALF_SIZE / MAP_TILES;
    const double step = tile / TILE_QUADS;
    const double x0 = -MAP_HALF_SIZE + tile * i;
    const double z0 = -MAP_HALF_SIZE + tile * j;
    for (int b = 0; b <= TILE_QUADS; ++b) {
        for (int a = 0; a <= TILE_QUADS; ++a) {
            const double x = x0 + step * a;
            const double z = z0 + step * b;
            // Texture coordinates come from map positions, not from the tile, so the ground
            // texture continues across tile borders.
            m.vertex({x, terrainHeight(x, z), z}, terrainNormal(x, z), x / 8.0, z / 8.0,
                     groundColour(x, z));
        }
    }
    const auto stride = static_cast<std::uint32_t>(TILE_QUADS + 1);
    for (int b = 0; b < TILE_QUADS; ++b) {
        std::vector<std::uint32_t> strip;
        for (int a = 0; a <= TILE_QUADS; ++a) {
            // Row b first, then row b + 1: counter-clockwise seen from above.
            const std::uint32_t here =
                static_cast<std::uint32_t>(b) * stride + static_cast<std::uint32_t>(a);
            strip.push_back(here);
            strip.push_back(here + stride);
        }
        m.strips.push_back(std::move(strip));
    }
    return m;
}

MeshData roadStrip(V3 a, V3 b, double width) {
    MeshData m;
    const V3 along = b - a;
    const double len = length(along);
    const V3 dir = normalize(along);
    // a and b must lie apart on the ground plane, or there is no sideways direction.
    const V3 side = normalize(cross({0, 1, 0}, dir)) * (width / 2.0);
    // Truncates, so a length of 7 gives 3 steps of about 2.33; the minimum of 1 keeps short roads
    // from dividing by zero.
    const int steps = std::max(1, static_cast<int>(len / 2.0));
    std::vector<std::uint32_t> strip;
    for (int k = 0; k <= steps; ++k) {
        const V3 c = a + along * (static_cast<double>(k) / steps);
        for (int s = 0; s < 2; ++s) {
            V3 p = s == 0 ? c + side : c - side;
            // Each edge takes its own ground height, replacing the y of a and b. The lift keeps
            // the road from fighting the terrain for the same depth.
            p.y = terrainHeight(p.x, p.z) + 0.12;
            const double v = len * k / steps / (width * 2.0);
            strip.push_back(m.vertex(p, terrainNormal(p.x, p.z), s == 0 ? 0.0 : 1.0, v,
                                     groundColour(p.x, p.z)));
        }
    }
    m.strips.push_back(std::move(strip));
    return m;
}

}  // namespace brisquel::scenegen
