// The primitive shapes the scenes are made of (boxes, gabled roofs, lathe solids, lumpy
// spheres, crossed quads), added to a MeshData. Depends on the scene writer's mesh data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "writer_names.h"

namespace brisquel::scenegen {

// Where a shape goes: turned by `yaw` radians about +Y, then moved by `offset`.
struct Placement {
    V3 offset{};
    double yaw = 0.0;
    V3 apply(V3 p) const { return rotateY(p, yaw) + offset; }
    V3 turn(V3 n) const { return rotateY(n, yaw); }
};

// Colours per vertex come from `shade` (baked light) times `tint`.
Rgba8 shadeColour(Rgba8 tint, double shade);

// An axis-aligned box (before placement) from min to max without its bottom face; texture
// coordinates repeat every `uvUnit` scene units. 10 triangles.
void addBox(MeshData& m, V3 min, V3 max, const Placement& at, double uvUnit, Rgba8 tint,
            bool bottom = false);
// A gabled roof over the rectangle min.x..max.x, min.z..max.z at height y0, ridge along x.
// 6 triangles.
void addGableRoof(MeshData& m, V3 min, V3 max, double ridgeHeight, const Placement& at, Rgba8 tint);
// A solid of revolution about +Y: profile points (radius, height), `segments` around.
// 2 x segments x (points - 1) triangles; u runs round, v along the profile.
void addLathe(MeshData& m, const std::vector<std::array<double, 2>>& profile, int segments,
              const Placement& at, Rgba8 tint);
// A sphere of `rings` x `segments` quads whose radius varies with noise by `lumpiness`;
// flattened below y = 0 when `flatBottom`.
void addLumpySphere(MeshData& m, V3 centre, V3 radii, int rings, int segments, double lumpiness,
                    std::uint32_t seed, Rgba8 tint);
// Two upright quads crossing at right angles (a cut-out tree or plant): 4 triangles.
void addCrossedQuads(MeshData& m, double width, double height, const Placement& at, Rgba8 tint);
// One upright quad facing +Z before placement: 2 triangles.
void addPanel(MeshData& m, double width, double height, const Placement& at, Rgba8 tint,
              double uRepeat = 1.0);

}  // namespace brisquel::scenegen
