// Geometry as the scene tools build it, in scene units and double precision: vertices with
// normal, texture coordinate and colour, and triangle strips. Depends on det_math.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "det_math.h"

namespace brisquel::scenewriter {

using Rgba8 = std::array<std::uint8_t, 4>;
inline constexpr Rgba8 WHITE{255, 255, 255, 255};

struct MeshData {
    std::vector<V3> positions;
    std::vector<V3> normals;
    std::vector<std::array<double, 2>> uvs;
    std::vector<Rgba8> colors;
    std::vector<std::vector<std::uint32_t>> strips;  // each of at least 3 indices

    std::uint32_t vertex(V3 p, V3 n, double u, double v, Rgba8 c = WHITE);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // A quad whose corners a, b, c, d run counter-clockwise as seen from its front.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    std::size_t triangleCount() const;
    std::size_t vertexCount() const { return positions.size(); }
};

// Replaces every normal by the normalised sum of the face normals around its vertex.
void smoothNormals(MeshData& m);

}  // namespace brisquel::scenewriter
