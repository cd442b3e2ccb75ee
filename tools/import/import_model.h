// A model as the importer holds it between reading and writing: nodes with local matrices,
// triangle meshes with their skins, materials with decoded images, the first animation's key
// tracks, cameras and lights, all in the model's own units. Nothing here knows the format it
// came from, so the writer and its tests need no model library. Plus the list of what could
// not be carried over. Depends on the scene writer's math and mesh types only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "det_math.h"

namespace brisquel::importer {

using scenewriter::Q4;
using scenewriter::V3;

// Column-major 4 x 4, as GL and M3G store matrices: element (row r, column c) is m[c * 4 + r].
struct Mat4d {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double& at(int row, int column) { return m[static_cast<std::size_t>(column * 4 + row)]; }
    double at(int row, int column) const { return m[static_cast<std::size_t>(column * 4 + row)]; }
};
Mat4d operator*(const Mat4d& a, const Mat4d& b);
V3 transformPoint(const Mat4d& m, V3 p);
V3 transformVector(const Mat4d& m, V3 v);

// A decoded image: rows top first, 3 (RGB) or 4 (RGBA) bytes per pixel.
struct ImportImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;
};

struct ImportNode {
    std::string name;
    int parent = -1;  // -1 for the root, which is node 0
    std::vector<int> children;
    Mat4d local;
};

struct BoneWeight {
    std::uint32_t vertex = 0;
    double weight = 0.0;
};

struct ImportBone {
    int node = -1;  // the node that moves it
    Mat4d offset;   // mesh space to the bone's space in the bind pose
    std::vector<BoneWeight> weights;
};

// Triangles only; every array but positions and indices may be empty.
struct ImportMesh {
    std::string name;
    std::vector<V3> positions;
    std::vector<V3> normals;
    std::vector<std::array<double, 2>> uvs;  // v runs down the image: 0 is the top row
    std::vector<std::array<std::uint8_t, 4>> colors;
    std::vector<std::uint32_t> indices;  // three per triangle
    int material = 0;
    std::vector<ImportBone> bones;
};

// One placement of a mesh: the node it hangs on.
struct MeshInstance {
    int mesh = 0;
    int node = 0;
};

enum class Wrap { Repeat, Clamp };

struct ImportMaterial {
    std::string name;
    std::array<double, 4> diffuse{1.0, 1.0, 1.0, 1.0};  // RGBA, opacity in alpha
    std::optional<ImportImage> texture;
    Wrap wrapS = Wrap::Repeat;
    Wrap wrapT = Wrap::Repeat;
    std::string textureName;  // where the image came from, for messages
};

template <typename T>
struct Key {
    double timeMs = 0.0;
    T value{};
};

struct NodeTrack {
    int node = 0;
    std::vector<Key<V3>> positions;
    std::vector<Key<Q4>> rotations;  // x, y, z, w
};

struct ImportAnimation {
    std::string name;
    double durationMs = 0.0;
    std::vector<NodeTrack> tracks;
};

struct ImportCamera {
    std::string name;
    int node = 0;
    V3 position{};  // in the node's space
    V3 lookAt{0.0, 0.0, -1.0};
    V3 up{0.0, 1.0, 0.0};
    double fovYDegrees = 45.0;
    double nearPlane = 0.1;
    double farPlane = 1000.0;
};

enum class LightKind { Ambient, Directional, Point, Spot };

struct ImportLight {
    std::string name;
    int node = 0;
    LightKind kind = LightKind::Directional;
    V3 position{};  // in the node's space
    V3 direction{0.0, 0.0, -1.0};
    std::array<double, 3> color{1.0, 1.0, 1.0};  // may exceed 1: the intensity is folded in
    double attenuationConstant = 1.0;
    double attenuationLinear = 0.0;
    double attenuationQuadratic = 0.0;
    double outerConeRadians = 0.7853981633974483;  // whole cone
};

// What was not carried over, one line per kind of loss with its count; printed once at the
// end. Each kind is a message with "%d" for the count, as in
// "%d materials used a second texture set: only the first was kept".
class DropList {
  public:
    void add(const std::string& message, int count = 1);
    // Losses that are not counts ("texture x.png: not a PNG, JPEG or TGA image").
    void note(const std::string& line);
    bool empty() const { return counts_.empty() && notes_.empty(); }
    std::vector<std::string> lines() const;

  private:
    std::map<std::string, int> counts_;
    std::vector<std::string> notes_;
};

struct ImportModel {
    std::vector<ImportNode> nodes;  // node 0 is the root
    std::vector<ImportMesh> meshes;
    std::vector<MeshInstance> instances;
    std::vector<ImportMaterial> materials;
    std::optional<ImportAnimation> animation;
    std::vector<ImportCamera> cameras;  // the first is the active one
    std::vector<ImportLight> lights;
};

// The world matrix of every node at rest.
std::vector<Mat4d> worldMatrices(const ImportModel& model);

}  // namespace brisquel::importer
