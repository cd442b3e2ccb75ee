// Quantisation of the vertex data: positions become file units (100 per scene unit) stored as
// 16-bit values with a per-mesh bias and scale; the single-precision scale is what both the
// quantiser and the reader use, so decoding lands within half a step of the source value.
#include "scene_builder.h"

#include <algorithm>
#include <cmath>

namespace brisquel::scenewriter {

namespace {

// Applied to mesh positions, translation keys and node placement alike, so they stay in
// proportion: 1.5 scene units become 150 file units.
constexpr double FILE_UNITS = 100.0;

// A step count in [-limit, limit]. NaN (from values too large to measure, such as a box from
// -inf to +inf) counts as 0: converting it to an integer is undefined.
std::int32_t steps(double q, double limit) {
    // Clamping happens while the value is still a double, so infinities and huge values end at the
    // limit before the integer conversion.
    return std::isnan(q) ? 0 : static_cast<std::int32_t>(std::clamp(q, -limit, limit));
}

// Inverts value = step * scale + bias. Adding 0.5 before floor rounds to the nearest step, with
// ties going up: 2.5 becomes 3 and -2.5 becomes -2.
std::int32_t quantise(double v, float scale, float bias) {
    const double q = std::floor((v - static_cast<double>(bias)) / static_cast<double>(scale) + 0.5);
    return steps(q, 32767.0);
}

}  // namespace

// Uses one wrap mode for both texture axes. The texture is added first because the appearance
// refers to it by index, and references must point to earlier objects.
ObjectIndex SceneBuilder::texturedAppearance(ObjectIndex image, std::uint8_t wrap) {
    m3gw::Texture2D t;
    t.image = image;
    t.wrapS = wrap;
    t.wrapT = wrap;
    const ObjectIndex tex = w_.addTexture2D(t);
    m3gw::Appearance a;
    a.textures = {tex};
    return w_.addAppearance(a);
}

// Adds the vertex arrays first, then the vertex buffer that refers to them, then the strips. Each
// optional array in `layout` takes an index of its own, so switching one on shifts the index of
// every object added later.
Geometry SceneBuilder::geometry(const MeshData& mesh, VertexLayout layout) {
    const std::size_t n = mesh.positions.size();
    // Positions: one scale for all three axes, a bias per axis at the box centre.
    V3 lo = n ? mesh.positions[0] : V3{};
    // The box starts at the first vertex, not at the origin, so a mesh far from the origin still
    // gets a tight box. An empty mesh gets a zero box.
    V3 hi = lo;
    for (const V3& p : mesh.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const V3 mid = (lo + hi) * 0.5;
    // The largest half extent sets the shared scale, so the longest axis uses the full step range
    // and shorter axes use less of it.
    const double half = std::max({hi.x - mid.x, hi.y - mid.y, hi.z - mid.z}) * FILE_UNITS;
    // Using 32000 rather than 32767 leaves headroom for rounding scale and bias to float. A box 2
    // scene units wide has half = 100 and scale 0.003125, which puts its edge at step 32000. A
    // mesh without extent gets scale 1, as quantise() divides by it.
    const float scale = half > 0.0 ? static_cast<float>(half / 32000.0) : 1.0f;
    const m3gw::Vec3f bias{static_cast<float>(mid.x * FILE_UNITS),
                           static_cast<float>(mid.y * FILE_UNITS),
                           static_cast<float>(mid.z * FILE_UNITS)};
    m3gw::VertexArray pos;
    pos.componentSize = 2;
    pos.componentCount = 3;
    for (const V3& p : mesh.positions) {
        pos.values.push_back(quantise(p.x * FILE_UNITS, scale, bias[0]));
        pos.values.push_back(quantise(p.y * FILE_UNITS, scale, bias[1]));
        pos.values.push_back(quantise(p.z * FILE_UNITS, scale, bias[2]));
    }
    m3gw::VertexBuffer vb;
    vb.positions = w_.addVertexArray(pos);
    vb.positionBias = bias;
    vb.positionScale = scale;

    if (layout.normals) {
        m3gw::VertexArray nrm;
        nrm.componentSize = 1;
        nrm.componentCount = 3;
        for (const V3& v : mesh.normals) {
            for (double c : {v.x, v.y, v.z}) {
                // Maps -1..1 to -127..127, so 0.5 becomes 64; -128 is never produced.
                nrm.values.push_back(steps(std::floor(c * 127.0 + 0.5), 127.0));
            }
        }
        vb.normals = w_.addVertexArray(nrm);
    }
    if (layout.colors) {
        m3gw::VertexArray col;
        col.componentSize = 1;
        col.componentCount = 4;
        for (const Rgba8& c : mesh.colors) {
            col.values.insert(col.values.end(), c.begin(), c.end());
        }
        vb.colors = w_.addVertexArray(col);
    }
    // Starting at 1 keeps the scale above zero and gives all meshes with coordinates within -1..1
    // the same scale. Magnitudes are measured because the bias is zero: with a largest coordinate
    // of 4, 1.0 is stored as about step 8000.
    double uvMax = 1.0;
    for (const auto& uv : mesh.uvs) {
        uvMax = std::max({uvMax, std::fabs(uv[0]), std::fabs(uv[1])});
    }
    const float uvScale = static_cast<float>(uvMax / 32000.0);
    m3gw::VertexArray tc;
    tc.componentSize = 2;
    tc.componentCount = 2;
    for (const auto& uv : mesh.uvs) {
        tc.values.push_back(quantise(uv[0], uvScale, 0.0f));
        tc.values.push_back(quantise(uv[1], uvScale, 0.0f));
    }
    vb.texCoords = {{w_.addVertexArray(tc), {0.0f, 0.0f, 0.0f}, uvScale}};
    Geometry g;
    g.vertexBuffer = w_.addVertexBuffer(vb);

    m3gw::TriangleStripArray tsa;
    // Strips are joined into one index list, and the lengths mark where each begins: a quad and a
    // triangle give 7 indices with lengths 4 and 3.
    for (const auto& s : mesh.strips) {
        tsa.indices.insert(tsa.indices.end(), s.begin(), s.end());
        tsa.stripLengths.push_back(static_cast<std::uint32_t>(s.size()));
    }
    g.strips = w_.addTriangleStripArray(tsa);
    // Carried along so that mesh() and skinnedMesh() can update the statistics without the
    // MeshData.
    g.triangles = mesh.triangleCount();
    return g;
}

// The same Geometry can be passed to several calls, which then share its vertex buffer and strips;
// its triangles are counted again for each mesh.
ObjectIndex SceneBuilder::mesh(const Geometry& g, ObjectIndex appearance, const m3gw::Node& node) {
    m3gw::Mesh m;
    m.node = node;
    m.vertexBuffer = g.vertexBuffer;
    m.submeshes = {{g.strips, appearance}};
    ++stats_.meshes;
    stats_.triangles += g.triangles;
    return w_.addMesh(m);
}

// Counts towards both meshes and skinnedMeshes. The bones passed here do not change the bone
// count; that is left to countBones().
ObjectIndex SceneBuilder::skinnedMesh(const Geometry& g, ObjectIndex appearance,
                                      ObjectIndex skeleton,
                                      const std::vector<m3gw::BoneReference>& bones,
                                      const m3gw::Node& node) {
    m3gw::SkinnedMesh m;
    m.mesh.node = node;
    m.mesh.vertexBuffer = g.vertexBuffer;
    m.mesh.submeshes = {{g.strips, appearance}};
    m.skeleton = skeleton;
    m.bones = bones;
    ++stats_.meshes;
    ++stats_.skinnedMeshes;
    stats_.triangles += g.triangles;
    return w_.addSkinnedMesh(m);
}

ObjectIndex SceneBuilder::controller() {
    // Index 0 marks a controller not yet created; it cannot be a real object, since the Header
    // already holds index 1.
    if (controller_ == 0) {
        controller_ = w_.addAnimationController({});
    }
    return controller_;
}

ObjectIndex SceneBuilder::track(std::uint32_t property, std::uint8_t interpolation,
                                std::uint32_t components, const std::vector<std::uint32_t>& times,
                                std::vector<float> values) {
    // The first track call adds three objects (controller, sequence, track) and later calls two,
    // which matters to callers that count indexes.
    const ObjectIndex ctrl = controller();
    m3gw::KeyframeSequence seq;
    seq.interpolation = interpolation;
    seq.componentCount = components;
    seq.times = times;
    seq.values = std::move(values);
    // One past the last key, so the duration is above zero even with a single key at time 0: keys
    // at 0, 500 and 1000 give 1001. This takes the last entry as the latest time.
    seq.duration = times.empty() ? 1 : times.back() + 1;
    stats_.keyframes += static_cast<int>(times.size());
    m3gw::AnimationTrack t;
    t.keyframeSequence = w_.addKeyframeSequence(seq);
    t.animationController = ctrl;
    t.property = property;
    return w_.addAnimationTrack(t);
}

ObjectIndex SceneBuilder::translationTrack(const std::vector<std::uint32_t>& times,
                                           const std::vector<V3>& positions) {
    std::vector<float> v;
    for (const V3& p : positions) {
        v.push_back(static_cast<float>(p.x * FILE_UNITS));
        v.push_back(static_cast<float>(p.y * FILE_UNITS));
        v.push_back(static_cast<float>(p.z * FILE_UNITS));
    }
    return track(m3gw::PROPERTY_TRANSLATION, m3gw::INTERPOLATION_LINEAR, 3, times, std::move(v));
}

ObjectIndex SceneBuilder::orientationTrack(const std::vector<std::uint32_t>& times,
                                           const std::vector<Q4>& orientations) {
    std::vector<float> v;
    for (const Q4& q : orientations) {
        // Components are written in their stored order and without FILE_UNITS, as a rotation has
        // no length unit.
        for (double c : q) {
            v.push_back(static_cast<float>(c));
        }
    }
    return track(m3gw::PROPERTY_ORIENTATION, m3gw::INTERPOLATION_SLERP, 4, times, std::move(v));
}

ObjectIndex SceneBuilder::visibilityTrack(const std::vector<std::uint32_t>& times,
                                          const std::vector<bool>& visible) {
    std::vector<float> v;
    for (bool b : visible) {
        v.push_back(b ? 1.0f : 0.0f);
    }
    // Step interpolation holds each value until the next key, so visibility switches at the key
    // rather than passing through values between 0 and 1.
    return track(m3gw::PROPERTY_VISIBILITY, m3gw::INTERPOLATION_STEP, 1, times, std::move(v));
}

// Adds nothing to the file: the result is a plain value to pass to mesh() or skinnedMesh(). The
// track indexes in it must come from tracks added earlier.
m3gw::Node placedNode(V3 position, double yawDegrees, std::vector<ObjectIndex> tracks) {
    m3gw::Node n;
    m3gw::ComponentTransform c;
    c.translation = {static_cast<float>(position.x * FILE_UNITS),
                     static_cast<float>(position.y * FILE_UNITS),
                     static_cast<float>(position.z * FILE_UNITS)};
    c.angle = static_cast<float>(yawDegrees);
    c.axis = {0.0f, 1.0f, 0.0f};
    n.transform.component = c;
    n.transform.object.animationTracks = std::move(tracks);
    return n;
}

}  // namespace brisquel::scenewriter
