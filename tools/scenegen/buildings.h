// The town's buildings (walls and roof as two meshes, as they take two textures), vehicles and
// windmills. Depends on mesh_data.
#pragma once

#include <cstdint>

#include "shapes.h"

namespace brisquel::scenegen {

struct BuildingParts {
    MeshData walls;
    MeshData roof;
};

// A house of width w (x), depth d (z) and wall height h standing on `base`, turned by yaw;
// tall buildings (h > 8) get a flat roof slab, the others a gable.
BuildingParts building(V3 base, double w, double d, double h, double yaw, std::uint32_t seed);
// A small car or van facing +X in its own frame, wheels on y = 0: 20 triangles.
MeshData vehicle(std::uint32_t variant);
// Windmill tower (a tapered lathe) standing on base, and its rotor centred on its own origin
// in the XY plane (it turns about Z).
MeshData windmillTower(V3 base, double height);
MeshData windmillRotor(double radius);

}  // namespace brisquel::scenegen
