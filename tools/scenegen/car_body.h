// The car of the triangle, texture and lighting tests: a body shell of exactly 6000 triangles
// and four wheels of 1054 triangles each (4216), both with normals, texture coordinates and
// baked vertex colours. Depends on mesh_data.
#pragma once

#include "shapes.h"

namespace brisquel::scenegen {

inline constexpr int CAR_BODY_TRIANGLES = 6000;
inline constexpr int CAR_WHEEL_TRIANGLES = 4 * 1054;

struct CarGeometry {
    MeshData body;
    MeshData wheels;
};

// Both parts moved together so that their common box is centred on the origin.
CarGeometry buildCar();

}  // namespace brisquel::scenegen
