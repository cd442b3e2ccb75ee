// The layer the scene generators write through: turns MeshData into vertex arrays (16-bit
// positions and texture coordinates with scale and bias, byte normals and colours), one
// appearance per texture, key-frame tracks on one shared controller, and nodes placed in scene
// units. Keeps the counts the generator reports. Depends on m3g_writer and mesh_data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "m3g_writer.h"
#include "mesh_data.h"

namespace brisquel::scenewriter {

using m3gw::ObjectIndex;

struct VertexLayout {
    bool normals = false;
    bool colors = false;
};

struct Geometry {
    ObjectIndex vertexBuffer = 0;
    ObjectIndex strips = 0;
    std::size_t triangles = 0;
};

struct SceneStats {
    int meshes = 0;
    int skinnedMeshes = 0;
    std::size_t triangles = 0;
    int keyframes = 0;
    int bones = 0;
};

class SceneBuilder {
  public:
    explicit SceneBuilder(m3gw::Writer& writer) : w_(writer) {}
    m3gw::Writer& writer() { return w_; }
    const SceneStats& stats() const { return stats_; }

    // A Texture2D over an image object (External Reference or Image2D) and its Appearance.
    ObjectIndex texturedAppearance(ObjectIndex image, std::uint8_t wrap = m3gw::WRAP_REPEAT);

    Geometry geometry(const MeshData& mesh, VertexLayout layout);
    ObjectIndex mesh(const Geometry& g, ObjectIndex appearance, const m3gw::Node& node = {});
    ObjectIndex skinnedMesh(const Geometry& g, ObjectIndex appearance, ObjectIndex skeleton,
                            const std::vector<m3gw::BoneReference>& bones,
                            const m3gw::Node& node = {});

    // Tracks; translation values in scene units (x, y, z per key), orientations as
    // quaternions (x, y, z, w per key), visibility 1 or 0 per key.
    ObjectIndex translationTrack(const std::vector<std::uint32_t>& times,
                                 const std::vector<V3>& positions);
    ObjectIndex orientationTrack(const std::vector<std::uint32_t>& times,
                                 const std::vector<Q4>& orientations);
    ObjectIndex visibilityTrack(const std::vector<std::uint32_t>& times,
                                const std::vector<bool>& visible);

    void countBones(int n) { stats_.bones += n; }

  private:
    ObjectIndex controller();
    ObjectIndex track(std::uint32_t property, std::uint8_t interpolation, std::uint32_t components,
                      const std::vector<std::uint32_t>& times, std::vector<float> values);

    m3gw::Writer& w_;
    ObjectIndex controller_ = 0;
    SceneStats stats_;
};

// A node at `position` (scene units) turned by `yawDegrees` about +Y, with the given tracks.
m3gw::Node placedNode(V3 position, double yawDegrees = 0.0, std::vector<ObjectIndex> tracks = {});

}  // namespace brisquel::scenewriter
