// Skinned meshes. Bone records bind vertex ranges to bones with one weight each; a record
// whose range lies outside the mesh binds only the vertices the mesh has.
#include "scene/skinning.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "math/fixed.h"
#include "math/mat4.h"
#include "math/vec3.h"
#include "scene/missing_array.h"
#include "scene/transform.h"

namespace brisquel {
namespace {

// Deforms meshes by their bones, on the CPU or through GL's matrix palette. skinSetup resolves the
// bone records once, makes the bind matrices, evens out the weights and measures the culling
// sphere, then takes one of two paths. With a palette it sorts the triangles into batches by the
// bones they use and drops the bindings; without one it keeps the bindings, and skinUpdateSoftware
// sums each bone's stored share into the mesh's positions and normals. Both paths read the rest
// pose arrays and leave them unchanged, so errors do not build up from frame to frame.
constexpr int MAX_PALETTE_INFLUENCES = 3;

// (int) of a weight product; file weights can be anything, so out-of-range values saturate
// instead of being undefined.
Fixed toFixed(double value) {
    // Written as a negated test so that NaN, for which the comparison is false, comes in here too
    // and gives 0. A weight of 1.0 arrives as 65536.0 and passes unchanged; 40000.0 arrives as
    // 2621440000.0 and gives INT32_MAX.
    if (!(value > -2147483648.0)) {
        return value != value ? 0 : INT32_MIN;
    }
    return value < 2147483647.0 ? static_cast<Fixed>(value) : INT32_MAX;
}

bool isBoneOf(const Mesh& mesh, const Transform* node) {
    for (const BoneBinding& binding : mesh.bones) {
        if (binding.bone == node && node != nullptr) {
            return true;
        }
    }
    return false;
}

Vec3 worldPosition(const Transform& node) {
    return Vec3{node.world[12], node.world[13], node.world[14]};
}

Fixed length(const Vec3& v) {
    return fixedSqrt(
        fixedAdd(fixedAdd(fixedMul(v.x, v.x), fixedMul(v.y, v.y)), fixedMul(v.z, v.z)));
}

Vec3 restPosition(const Mesh& mesh, int32_t vertex) {
    const Fixed* p = mesh.restPositions.data() + 3 * vertex;
    return Vec3{p[0], p[1], p[2]};
}

// The vertices [first, first + count) that the mesh really has.
std::pair<int32_t, int32_t> boundRange(const Mesh& mesh, int32_t first, int32_t count) {
    // With 100 vertices, first 90 and count 20 give {90, 10}, and first 100 gives {0, 0}. Later
    // loops index per-vertex arrays with these numbers unchecked, so every binding must pass
    // through here.
    if (first < 0 || count <= 0 || first >= mesh.vertexCount) {
        return {0, 0};
    }
    return {first, std::min(count, mesh.vertexCount - first)};
}

// One vertex's influences for the palette: bones and weights, the kept ones first.
struct VertexInfluences {
    // bones[i] belongs to weights[i]; code that reorders or trims one must do the same to the
    // other.
    std::vector<Transform*> bones;
    std::vector<Fixed> weights;
    int32_t kept = 0;
};

std::vector<VertexInfluences> collectInfluences(const Mesh& mesh) {
    std::vector<VertexInfluences> perVertex(static_cast<size_t>(std::max(mesh.vertexCount, 0)));
    for (const BoneBinding& binding : mesh.bones) {
        for (const BoneInfluence& influence : binding.positions) {
            VertexInfluences& v = perVertex[influence.vertex];
            v.bones.push_back(binding.bone);
            v.weights.push_back(influence.weight);
        }
    }
    return perVertex;
}

// Keeps the heaviest influences, at most units and limit of them, and scales them to add up to one
// again. Weights 0.1, 0.6, 0.05 and 0.25 with a limit of 3 become 0.6, 0.25 and 0.1, whose sum
// 0.95 scales them to about 0.632, 0.263 and 0.105.
void keepStrongest(VertexInfluences& v, int32_t units, int32_t limit) {
    const int32_t count = static_cast<int32_t>(v.bones.size());
    v.kept = std::max(0, std::min({count, units, limit}));
    // Selection sort of the kept ones by decreasing weight; the first wins ties.
    for (int32_t i = 0; i < v.kept; ++i) {
        int32_t best = i;
        for (int32_t j = i + 1; j < v.kept; ++j) {
            if (v.weights[j] > v.weights[best]) {
                best = j;
            }
        }
        std::swap(v.weights[i], v.weights[best]);
        std::swap(v.bones[i], v.bones[best]);
    }
    v.bones.resize(v.kept);
    v.weights.resize(v.kept);
    if (v.kept == 0) {
        return;
    }
    int32_t sum = 0;
    for (Fixed w : v.weights) {
        sum = fixedAdd(sum, w);
    }
    if (sum > 0) {
        const float f = 65536.0f / static_cast<float>(sum);
        if (f != 1.0f) {
            for (Fixed& w : v.weights) {
                w = toFixed(static_cast<float>(w) * f);
            }
        }
    } else {
        // There is no positive sum to divide by, so the kept bones share equally: three get 21845
        // each.
        for (Fixed& w : v.weights) {
            w = 65536 / v.kept;
        }
    }
}

bool contains(const std::vector<Transform*>& set, const Transform* bone) {
    return std::find(set.begin(), set.end(), bone) != set.end();
}

// Not symmetric: from {A, B, C} into {B, C, D} is 1, the number of palette entries that joining
// would add.
int32_t missingCount(const PaletteBatch& from, const PaletteBatch& into) {
    int32_t missing = 0;
    for (const Transform* bone : from.bones) {
        missing += contains(into.bones, bone) ? 0 : 1;
    }
    return missing;
}

// Puts the triangle into the batch that uses exactly the bones of its three corners, or opens a
// new batch for them. Each batch is drawn by its own call with its own palette, so a triangle
// cannot be split between two.
void addTriangle(std::vector<PaletteBatch>& batches, const std::vector<VertexInfluences>& perVertex,
                 const uint16_t* triangle, int32_t influences) {
    std::vector<Transform*> set;
    for (int corner = 0; corner < 3; ++corner) {
        if (triangle[corner] >= perVertex.size()) {
            continue;
        }
        for (Transform* bone : perVertex[triangle[corner]].bones) {
            if (!contains(set, bone)) {
                set.push_back(bone);
            }
        }
    }
    for (PaletteBatch& batch : batches) {
        // Neither list holds a bone twice, so equal counts and every batch bone found in the set
        // mean the same set, whatever the order.
        if (batch.boneCount == static_cast<int32_t>(set.size()) &&
            std::all_of(batch.bones.begin(), batch.bones.end(),
                        [&](const Transform* bone) { return contains(set, bone); })) {
            batch.indices.insert(batch.indices.end(), triangle, triangle + 3);
            batch.indexCount += 3;
            return;
        }
    }
    PaletteBatch batch;
    batch.bones = std::move(set);
    batch.boneCount = static_cast<int32_t>(batch.bones.size());
    batch.influences = influences;
    batch.indices.assign(triangle, triangle + 3);
    batch.indexCount = 3;
    batches.push_back(std::move(batch));
}

// Joins batches while the joined palette stays below the implementation's limit.
void mergeBatches(std::vector<PaletteBatch>& batches, int32_t paletteLimit) {
    // Greedy: batch o takes in the later batch that adds the fewest bones and then tries again,
    // moving on when nothing fits. With a limit of 9, a batch of 6 can take one that adds 2,
    // giving 8, but then not one that adds 1, because the total has to stay under 9.
    size_t o = 0;
    while (o < batches.size()) {
        size_t found = batches.size();
        int32_t fewest = 0;
        for (size_t k = o + 1; k < batches.size(); ++k) {
            const int32_t missing = missingCount(batches[k], batches[o]);
            if (found == batches.size() || missing <= fewest) {
                found = k;
                fewest = missing;
            }
        }
        if (found == batches.size() || batches[found].boneCount < 1 ||
            batches[o].boneCount + fewest >= paletteLimit) {
            ++o;
            continue;
        }
        PaletteBatch& target = batches[o];
        PaletteBatch& source = batches[found];
        for (Transform* bone : source.bones) {
            if (!contains(target.bones, bone)) {
                target.bones.push_back(bone);
            }
        }
        target.boneCount = static_cast<int32_t>(target.bones.size());
        target.indices.insert(target.indices.end(), source.indices.begin(), source.indices.end());
        target.indexCount += source.indexCount;
        // The last batch fills the gap, so the order of batches is not kept. The check avoids
        // moving a batch onto itself.
        if (found != batches.size() - 1) {
            source = std::move(batches.back());
        }
        batches.pop_back();
    }
}

void fillMatrixIndices(PaletteBatch& batch, const std::vector<VertexInfluences>& perVertex,
                       int32_t influences) {
    // Same layout as mesh.weights: influence t of a vertex is at vertex x influences + t, so 5 x 3
    // + 2 = 17. The weights serve all batches, but a bone's slot depends on the batch's own
    // palette, so each batch needs its own index array. Vertices the batch does not use keep 0.
    batch.matrixIndices.assign(perVertex.size() * static_cast<size_t>(influences), 0);
    for (uint16_t vertex : batch.indices) {
        if (vertex >= perVertex.size()) {
            continue;
        }
        const VertexInfluences& v = perVertex[vertex];
        for (int32_t t = 0; t < v.kept; ++t) {
            const auto slot = std::find(batch.bones.begin(), batch.bones.end(), v.bones[t]);
            batch.matrixIndices[vertex * influences + t] =
                static_cast<uint8_t>(slot - batch.bones.begin());
        }
    }
}

void setPaletteArrays(const Mesh& mesh, bool withSurface) {
    glVertexPointer(3, GL_FIXED, 0, mesh.restPositions.data());
    if (!withSurface) {
        return;
    }
    glTexCoordPointer(2, GL_FIXED, 0, mesh.texCoords.data());
    if (!mesh.colors.empty()) {
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, mesh.colors.data());
    }
    if (!mesh.normals.empty()) {
        glNormalPointer(GL_FIXED, 0, mesh.restNormals.data());
    }
}

void drawPaletteBatches(const Mesh& mesh, const GlCapabilities& caps, bool withSurface) {
    if (caps.glWeightPointerOES == nullptr || caps.glMatrixIndexPointerOES == nullptr ||
        caps.glCurrentPaletteMatrixOES == nullptr ||
        caps.glLoadPaletteFromModelViewMatrixOES == nullptr) {
        return;
    }
    // The shadow pass hands over vertices only: texture coordinates, colours and normals left on
    // by the frame would be read through another mesh's pointers.
    MissingArray texCoords(GL_TEXTURE_COORD_ARRAY, withSurface && !mesh.texCoords.empty());
    MissingArray colors(GL_COLOR_ARRAY, withSurface && !mesh.colors.empty());
    MissingArray normals(GL_NORMAL_ARRAY, withSurface && !mesh.normals.empty());
    setPaletteArrays(mesh, withSurface);
    glEnable(GL_MATRIX_PALETTE_OES);
    // In this mode glMultMatrixx acts on the current palette matrix. The mode has to return to
    // modelview at the end, where the callers' own matrix calls expect it.
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    glEnableClientState(GL_WEIGHT_ARRAY_OES);
    glEnableClientState(GL_MATRIX_INDEX_ARRAY_OES);
    for (int32_t b = 0; b < mesh.batchCount; ++b) {
        const PaletteBatch& batch = mesh.batches[b];
        caps.glWeightPointerOES(batch.influences, GL_FIXED, 0, mesh.weights.data());
        caps.glMatrixIndexPointerOES(batch.influences, GL_UNSIGNED_BYTE, 0,
                                     batch.matrixIndices.data());
        for (int32_t j = 0; j < batch.boneCount; ++j) {
            caps.glCurrentPaletteMatrixOES(static_cast<GLuint>(j));
            // Starts from the modelview matrix, so the entry holds the view, and in the shadow
            // pass the flattening too, with the skin matrix applied to the vertex first. A bone
            // without a skin matrix leaves its vertices in the rest pose.
            caps.glLoadPaletteFromModelViewMatrixOES();
            const Transform* bone = batch.bones[j];
            if (bone != nullptr && bone->skinMatrix) {
                glMultMatrixx(bone->skinMatrix->data());
            }
        }
        glDrawElements(mesh.primitive, batch.indexCount, GL_UNSIGNED_SHORT, batch.indices.data());
    }
    glDisableClientState(GL_MATRIX_INDEX_ARRAY_OES);
    glDisableClientState(GL_WEIGHT_ARRAY_OES);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_MATRIX_PALETTE_OES);
}

}  // namespace

// Must run while the bones' world matrices still hold the pose that the rest positions belong to,
// since that pose is what skinBindMatrices inverts.
void skinSetup(Mesh& mesh, SceneContext& scene) {
    mesh.skeletonRoot = transformListFind(scene.transforms, mesh.skeletonId);
    if (mesh.skeletonRoot != nullptr) {
        mesh.skeletonRoot->animated = 1;
    }
    mesh.bones.assign(static_cast<size_t>(std::max(mesh.boneCount, 0)), BoneBinding{});
    scene.meshes.skinnedCount += 1;
    for (int32_t i = 0; i < mesh.boneCount; ++i) {
        // Four words a record: bone id, first vertex, vertex count and the weight as the bits of a
        // float, so 0x3F800000 is 1.0 and becomes 65536.
        const int32_t* record = mesh.boneRecords.data() + 4 * i;
        BoneBinding& binding = mesh.bones[i];
        binding.bone = transformListFind(scene.transforms, record[0]);
        const auto [first, count] = boundRange(mesh, record[1], record[2]);
        const float weight = std::bit_cast<float>(record[3]);
        const Fixed fixedWeight = toFixed(weight * 65536.0);
        binding.count = count;
        binding.positions.resize(count);
        binding.normals.resize(count);
        for (int32_t k = 0; k < count; ++k) {
            binding.positions[k] = BoneInfluence{first + k, fixedWeight, 0, 0, 0};
            binding.normals[k] = BoneInfluence{first + k, fixedWeight, 0, 0, 0};
        }
        if (binding.bone != nullptr && binding.bone->animated && mesh.node != nullptr) {
            // Widens the node's window to cover its moving bones, because sceneDrawMeshes skins in
            // software only inside it: node 0 to 1000 and bone 500 to 3000 give 0 to 3000.
            mesh.node->animStartMs = std::min(mesh.node->animStartMs, binding.bone->animStartMs);
            mesh.node->animEndMs = std::max(mesh.node->animEndMs, binding.bone->animEndMs);
        }
    }
    // The order matters: the sphere needs the inverse bind matrices, the palette needs the evened
    // weights, and both read the bindings that skinFreeBindings throws away.
    skinBindMatrices(mesh);
    skinNormalizeWeights(mesh);
    skinBoundingSphere(mesh);
    if (scene.caps.hasMatrixPalette) {
        skinBuildPaletteBatches(mesh, scene);
        skinFreeBindings(mesh);
    } else {
        skinUpdateSoftware(mesh);
    }
}

void skinBindMatrices(Mesh& mesh) {
    for (BoneBinding& binding : mesh.bones) {
        Transform* bone = binding.bone;
        if (bone == nullptr || bone->skinMatrix) {
            continue;  // a bone shared by several meshes gets its matrices once
        }
        bone->inverseBind = std::make_unique<Mat4>();
        bone->skinMatrix = std::make_unique<Mat4>();
        mat4InvertAffineFloat(bone->world, *bone->inverseBind);
        mat4Multiply(bone->world, *bone->inverseBind, *bone->skinMatrix);
    }
}

// Sums first, then divides, because a vertex's weights are spread over several bindings. 0.5 and
// 0.3 add up to 0.8 and become 0.625 and 0.375. A vertex with only zero weights gives 0 / 0, which
// toFixed turns into 0.
void skinNormalizeWeights(Mesh& mesh) {
    std::vector<float> sums(static_cast<size_t>(std::max(mesh.vertexCount, 0)), 0.0f);
    for (const BoneBinding& binding : mesh.bones) {
        for (const BoneInfluence& influence : binding.positions) {
            sums[influence.vertex] += static_cast<float>(influence.weight) / 65536.0f;
        }
    }
    for (BoneBinding& binding : mesh.bones) {
        for (BoneInfluence& influence : binding.positions) {
            const float sum = sums[influence.vertex];
            if (sum != 1.0f) {
                const float share = static_cast<float>(influence.weight) / 65536.0f / sum;
                influence.weight = toFixed(share * 65536.0f);
            }
        }
    }
}

// The radius is the longest chain of bone lengths below the hub plus the reach of the vertices on
// the chain's last bone. Adding lengths along the chain, not taking the straight distance, leaves
// room for bent joints to stretch out. Bones of 1.0 and 0.5 with a vertex 0.2 from the last joint
// give 1.7. Without a skeleton root the radius stays 0 and the centre null.
void skinBoundingSphere(Mesh& mesh) {
    mesh.sphere.radius = 0;
    mesh.sphere.centre = nullptr;
    Transform* hub = mesh.skeletonRoot;
    // Steps past single-child nodes that move no vertex of this mesh, down to the first bone or
    // fork.
    while (hub != nullptr && hub->children.size() == 1 && !isBoneOf(mesh, hub)) {
        hub = hub->children[0];
    }
    if (hub == nullptr) {
        return;
    }
    // Depth first, in child order, as a recursive walk would visit the bones; the explicit
    // stack keeps a deep skeleton from exhausting the call stack.
    const Transform* farthest = nullptr;
    std::vector<std::pair<const Transform*, Fixed>> pending{{hub, 0}};
    while (!pending.empty()) {
        const auto [node, distance] = pending.back();
        pending.pop_back();
        std::vector<std::pair<const Transform*, Fixed>> next;
        for (const Transform* child : node->children) {
            if (child == nullptr || !isBoneOf(mesh, child)) {
                continue;
            }
            const Vec3 a = worldPosition(*child);
            const Vec3 b = worldPosition(*node);
            const Fixed reach = fixedAdd(
                distance, length(Vec3{fixedSub(a.x, b.x), fixedSub(a.y, b.y), fixedSub(a.z, b.z)}));
            next.emplace_back(child, reach);
        }
        // The check happens when a child is reached, before its own children.
        for (auto it = next.rbegin(); it != next.rend(); ++it) {
            pending.push_back(*it);
        }
        if (node != hub && distance > mesh.sphere.radius) {
            mesh.sphere.radius = distance;
            farthest = node;
        }
    }
    Fixed extent = 0;
    for (const BoneBinding& binding : mesh.bones) {
        if (farthest == nullptr || binding.bone != farthest || !farthest->inverseBind) {
            continue;
        }
        for (const BoneInfluence& influence : binding.positions) {
            Vec3 p = restPosition(mesh, influence.vertex);
            // Into the bone's own space, where the length is the distance from its joint.
            mat4TransformPoint(*farthest->inverseBind, p);
            extent = std::max(extent, length(p));
        }
    }
    mesh.sphere.radius = fixedAdd(mesh.sphere.radius, extent);
    // A pointer, not a copy: the sphere follows the hub as it moves, and the node has to outlive
    // the mesh's use of it.
    mesh.sphere.centre = &hub->world;
}

namespace {

// One binding's weighted share of its vertices: recomputed from the rest pose when the bone
// moved, and added to the mesh either way. The matrix is copied so that the stores into the
// mesh's arrays cannot make the compiler read it again for every vertex.
void skinBinding(std::vector<BoneInfluence>& influences, const Mat4* skinMatrix,
                 const std::vector<Fixed>& rest, std::vector<Fixed>& out, bool point) {
    Fixed* target = out.data();
    // No matrix means there is nothing to recompute, and the shares stored by an earlier call are
    // added again as they are.
    if (skinMatrix != nullptr) {
        const Mat4 m = *skinMatrix;
        const Fixed* source = rest.data();
        for (BoneInfluence& influence : influences) {
            const Fixed* r = source + 3 * influence.vertex;
            Vec3 p{r[0], r[1], r[2]};
            if (point) {
                mat4TransformPoint(m, p);
            } else {
                mat4TransformVector(m, p);
            }
            influence.x = fixedMul(influence.weight, p.x);
            influence.y = fixedMul(influence.weight, p.y);
            influence.z = fixedMul(influence.weight, p.z);
        }
    }
    for (const BoneInfluence& influence : influences) {
        Fixed* t = target + 3 * influence.vertex;
        // Several bindings may add to one vertex, so the caller clears the array before the first
        // of them.
        t[0] = fixedAdd(t[0], influence.x);
        t[1] = fixedAdd(t[1], influence.y);
        t[2] = fixedAdd(t[2], influence.z);
    }
}

}  // namespace

void skinUpdateSoftware(Mesh& mesh) {
    std::fill(mesh.positions.begin(), mesh.positions.end(), 0);
    const bool withNormals = !mesh.restNormals.empty();
    if (withNormals) {
        std::fill(mesh.normals.begin(), mesh.normals.end(), 0);
    }
    for (BoneBinding& binding : mesh.bones) {
        const Transform* bone = binding.bone;
        const Mat4* moved = bone != nullptr && bone->dirty ? bone->skinMatrix.get() : nullptr;
        skinBinding(binding.positions, moved, mesh.restPositions, mesh.positions, true);
        if (withNormals) {
            skinBinding(binding.normals, moved, mesh.restNormals, mesh.normals, false);
        }
    }
}

void skinBuildPaletteBatches(Mesh& mesh, SceneContext& scene) {
    std::vector<VertexInfluences> perVertex = collectInfluences(mesh);
    int32_t widest = 0;
    for (const VertexInfluences& v : perVertex) {
        widest = std::max(widest, static_cast<int32_t>(v.bones.size()));
    }
    const int32_t influences = std::min(widest, MAX_PALETTE_INFLUENCES);
    for (VertexInfluences& v : perVertex) {
        keepStrongest(v, scene.caps.maxVertexUnits, influences);
    }
    mesh.influences = influences;
    // Vertices with fewer bones than the width keep zero weights in the rest, and those slots pull
    // nothing.
    mesh.weights.assign(perVertex.size() * static_cast<size_t>(influences), 0);
    for (size_t vertex = 0; vertex < perVertex.size(); ++vertex) {
        for (int32_t t = 0; t < perVertex[vertex].kept; ++t) {
            mesh.weights[vertex * influences + t] = perVertex[vertex].weights[t];
        }
    }
    std::vector<PaletteBatch> batches;
    // Reads the indices as separate triangles; 8 indices give two, and the last two are left out.
    for (int32_t i = 0; i + 2 < mesh.indexCount; i += 3) {
        addTriangle(batches, perVertex, mesh.indices.data() + i, influences);
    }
    // Matrix indices are filled in only after this, since joining changes the palettes.
    mergeBatches(batches, scene.caps.maxPaletteMatrices);
    for (PaletteBatch& batch : batches) {
        fillMatrixIndices(batch, perVertex, influences);
    }
    mesh.batches = std::move(batches);
    mesh.batchCount = static_cast<int32_t>(mesh.batches.size());
}

// After this the mesh can be skinned only through the palette, because skinUpdateSoftware would
// find no bindings to add up.
void skinFreeBindings(Mesh& mesh) {
    mesh.bones.clear();
    mesh.bones.shrink_to_fit();
    mesh.boneCount = 0;
}

void meshDrawPalette(const Mesh& mesh, const GlCapabilities& caps) {
    drawPaletteBatches(mesh, caps, true);
}

void meshDrawPaletteShadow(const Mesh& mesh, const GlCapabilities& caps) {
    drawPaletteBatches(mesh, caps, false);
}

}  // namespace brisquel
