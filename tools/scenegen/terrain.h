// The map's landscape: a height field of rolling hills flattened under the town, cut into
// square tiles, and road strips that follow the ground. Vertex colours carry baked shading.
// Depends on mesh_data.
#pragma once

#include "shapes.h"

namespace brisquel::scenegen {

inline constexpr double MAP_HALF_SIZE = 120.0;  // the map spans -120 .. 120 on x and z
inline constexpr int MAP_TILES = 10;            // tiles per side
inline constexpr int TILE_QUADS = 12;           // quads per tile side
inline constexpr double TOWN_HALF_SIZE = 36.0;  // flat ground under the town

double terrainHeight(double x, double z);
// Tile (i, j), i along x and j along z, from 0 to MAP_TILES - 1.
MeshData terrainTile(int i, int j);
// A straight road from a to b (on the ground plane), `width` wide, lifted just above the
// ground, subdivided every 2 units so it follows the hills.
MeshData roadStrip(V3 a, V3 b, double width);

}  // namespace brisquel::scenegen
