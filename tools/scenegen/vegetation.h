// Trees, plants, fences and rocks of both landscapes: cut-out RGBA cards for foliage and
// fences, lumpy spheres for rocks. Depends on mesh_data.
#pragma once

#include <cstdint>

#include "shapes.h"

namespace brisquel::scenegen {

// Three crossed cards (6 triangles) standing on base.
MeshData tree(V3 base, double height, std::uint32_t seed);
// Two crossed cards (4 triangles).
MeshData plant(V3 base, double size, std::uint32_t seed);
// One card from a to b (ground points), repeating the fence texture every 2 units.
MeshData fence(V3 a, V3 b, double height);
// A rock of 6 x 10 quads (120 triangles).
MeshData rock(V3 centre, double size, std::uint32_t seed);

}  // namespace brisquel::scenegen
