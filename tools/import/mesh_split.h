// Splits a triangle list into pieces whose vertex count fits the engine's 16-bit indices
// (and M3G's 16-bit vertex counts), keeping every triangle whole and in order. Depends on the
// standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisquel::importer {

inline constexpr std::size_t MESH_MAX_VERTICES = 65535;

struct MeshChunk {
    std::vector<std::uint32_t> vertices;  // chunk vertex i is source vertex vertices[i]
    std::vector<std::uint32_t> indices;   // three per triangle, into `vertices`
};

// Triangles naming a vertex at or past vertexCount are left out and counted in `invalid`.
// An empty result when no triangle is left.
std::vector<MeshChunk> splitMesh(const std::vector<std::uint32_t>& indices, std::size_t vertexCount,
                                 std::size_t maxVertices, std::size_t& invalid);

}  // namespace brisquel::importer
