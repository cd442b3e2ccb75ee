// Vertices, triangles and quads of a MeshData, and smoothed normals.
#include "mesh_data.h"

#include <algorithm>
#include <cmath>

namespace brisquel::scenewriter {

// Pushes to all four arrays together, so the returned index is valid in each of them; anything
// that appends to one array alone breaks that pairing.
std::uint32_t MeshData::vertex(V3 p, V3 n, double u, double v, Rgba8 c) {
    positions.push_back(p);
    normals.push_back(normalize(n));
    uvs.push_back({u, v});
    colors.push_back(c);
    return static_cast<std::uint32_t>(positions.size() - 1);
}

void MeshData::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    strips.push_back({a, b, c});
}

void MeshData::quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // Strip a, b, d, c gives (a, b, d) and (d, b, c): both counter-clockwise.
    strips.push_back({a, b, d, c});
}

// A strip of k indices holds k - 2 triangles, so a quad's 4 indices count as 2. The unsigned
// subtraction relies on strips having at least 3 indices.
std::size_t MeshData::triangleCount() const {
    std::size_t n = 0;
    for (const auto& s : strips) {
        n += s.size() - 2;
    }
    return n;
}

void smoothNormals(MeshData& m) {
    std::vector<V3> sum(m.positions.size());
    for (const auto& s : m.strips) {
        for (std::size_t k = 2; k < s.size(); ++k) {
            // Winding alternates along a strip, so odd k swaps the first two corners. For the quad
            // strip a, b, d, c, k = 3 gives (d, b, c), facing the same way as (a, b, d).
            const std::uint32_t a = k % 2 == 0 ? s[k - 2] : s[k - 1];
            const std::uint32_t b = k % 2 == 0 ? s[k - 1] : s[k - 2];
            const std::uint32_t c = s[k];
            // The cross product is left unnormalised: its length grows with the triangle's area,
            // so larger faces weigh more in the sum.
            const V3 n = cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
            sum[a] = sum[a] + n;
            sum[b] = sum[b] + n;
            sum[c] = sum[c] + n;
        }
    }
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const V3 n = normalize(sum[i]);
        // Where the face normals cancel out or no strip uses the vertex, the normal it already had
        // stays.
        if (length(n) > 0.0) {
            m.normals[i] = n;
        }
    }
}

}  // namespace brisquel::scenewriter
