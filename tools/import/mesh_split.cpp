// Greedy: triangles go into the current piece until the next one would need more new
// vertices than are left; then a new piece starts. Vertices shared across a cut are repeated.
#include "mesh_split.h"

#include <limits>

namespace brisquel::importer {

// `invalid` is set anew on each call, not added to, so callers sum it themselves. A limit below 3
// gives no pieces, because a triangle with three distinct vertices could not fit.
std::vector<MeshChunk> splitMesh(const std::vector<std::uint32_t>& indices, std::size_t vertexCount,
                                 std::size_t maxVertices, std::size_t& invalid) {
    invalid = 0;
    std::vector<MeshChunk> chunks;
    if (maxVertices < 3) {
        return chunks;
    }
    constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    // Source vertex to its number in the current piece; NONE while the piece does not hold it.
    std::vector<std::uint32_t> local(vertexCount, NONE);
    MeshChunk current;
    auto flush = [&]() {
        // Only the entries this piece used are reset, which spares a pass over the whole mesh. It
        // has to happen before `current` is moved away.
        for (std::uint32_t v : current.vertices) {
            local[v] = NONE;
        }
        if (!current.indices.empty()) {
            chunks.push_back(std::move(current));
        }
        current = MeshChunk{};
    };
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t tri[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) {
            ++invalid;
            continue;
        }
        std::size_t fresh = 0;
        for (int k = 0; k < 3; ++k) {
            bool seen = local[tri[k]] != NONE;
            // A vertex repeated inside the triangle counts once: (5, 5, 9) needs at most two new
            // places.
            for (int j = 0; j < k; ++j) {
                seen = seen || tri[j] == tri[k];
            }
            fresh += seen ? 0 : 1;
        }
        // With a limit of 4 and 3 vertices held, a triangle with 2 new ones starts a new piece.
        if (current.vertices.size() + fresh > maxVertices) {
            flush();
        }
        for (std::uint32_t v : tri) {
            if (local[v] == NONE) {
                local[v] = static_cast<std::uint32_t>(current.vertices.size());
                current.vertices.push_back(v);
            }
            current.indices.push_back(local[v]);
        }
    }
    flush();
    return chunks;
}

}  // namespace brisquel::importer
