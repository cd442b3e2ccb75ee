// Bone weights in the form the engine's skinned meshes take: every bone binds a contiguous
// range of vertices with one weight, and a vertex has at most three bones. So each vertex
// keeps its three strongest weights, renormalised and quantised to 1024ths, and the vertices
// are reordered so that equal weights of a bone lie side by side. Depends on the standard
// library only.
#pragma once

#include <cstdint>
#include <vector>

namespace brisquel::importer {

// Weights are written as integers over this (the format divides weights above 2 by 1024).
inline constexpr std::int32_t WEIGHT_ONE = 1024;

struct Influence {
    int bone = 0;  // the caller's bone number
    double weight = 0.0;
};

struct BoneRun {
    int bone = 0;
    std::uint32_t first = 0;  // in the new vertex order
    std::uint32_t count = 0;
    std::int32_t weight = 0;  // 1024ths
};

struct SkinLayout {
    std::vector<std::uint32_t> order;          // new vertex i is old vertex order[i]
    std::vector<BoneRun> runs;                 // by bone, then by first vertex
    std::vector<std::vector<Influence>> kept;  // per old vertex: the weights kept, summing to 1
    int limitedVertices = 0;                   // vertices that had more than maxWeights weights
    int unweightedVertices = 0;  // vertices with no usable weight: given to `fallbackBone`
};

// `influences` per vertex; weights that are not positive and finite are ignored.
SkinLayout layoutSkin(const std::vector<std::vector<Influence>>& influences, int maxWeights,
                      int fallbackBone);

}  // namespace brisquel::importer
