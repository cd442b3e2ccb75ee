// The order of the file follows the format's rule that objects refer only backwards: image
// references, appearances, tracks, then the node tree from the leaves up, the skinned meshes
// with their skeleton copies, and the World last.
#include "scene_export.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "image_decode.h"
#include "image_files.h"
#include "key_tracks.h"
#include "m3g_writer.h"
#include "mesh_split.h"
#include "node_transform.h"
#include "scene_builder.h"
#include "skin_weights.h"

namespace brisquel::importer {
namespace fs = std::filesystem;
using m3gw::ObjectIndex;
using scenewriter::MeshData;

namespace {

// Applied in this file to node translations, camera planes and light attenuation. Vertex positions
// and track values are handed to the builder in scene units, without this factor.
constexpr double FILE_UNITS = 100.0;  // file units per scene unit
constexpr int SOLID_SIDE = 4;         // side of the images of untextured materials
// The engine skins a mesh on the processor only while its node's keys run and only with bones
// that moved in that frame: a still skeleton would leave its mesh at the origin. So every
// skinned mesh's node holds its place with two keys that span the longest run (an hour).
constexpr std::uint32_t HOLD_END_MS = 3600000;

bool finite(V3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Rounds to the nearest step and then clamps, so 0.5 gives 128 and anything above 1 gives 255.
std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

float toFloat(double v) {
    // The format allows no NaN or infinity; values past a float's range saturate.
    if (!std::isfinite(v)) {
        return 0.0f;
    }
    return static_cast<float>(std::clamp(v, -3.0e38, 3.0e38));
}

// `scale` is the model-to-scene factor and touches the translation only; rotation and node scale
// have no unit of length.
m3gw::ComponentTransform component(const Decomposed& d, double scale) {
    m3gw::ComponentTransform c;
    c.translation = {toFloat(d.translation.x * scale * FILE_UNITS),
                     toFloat(d.translation.y * scale * FILE_UNITS),
                     toFloat(d.translation.z * scale * FILE_UNITS)};
    c.scale = {toFloat(d.scale.x), toFloat(d.scale.y), toFloat(d.scale.z)};
    V3 axis;
    double angle = 0.0;
    scenewriter::quatToAxisAngle(d.rotation, axis, angle);
    // A rotation by nothing may come without a usable axis. Zero degrees about Z then stands for
    // it, so the file gets a proper axis.
    if (!finite(axis) || scenewriter::length(axis) < 1e-9 || !std::isfinite(angle)) {
        axis = {0.0, 0.0, 1.0};
        angle = 0.0;
    }
    c.angle = toFloat(angle);
    c.axis = {toFloat(axis.x), toFloat(axis.y), toFloat(axis.z)};
    return c;
}

// A safe file name part from the scene's name: letters, digits, '-' and '_' only.
std::string fileStem(const fs::path& scene) {
    std::string stem;
    for (char c : scene.stem().string()) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        // "my ship.m3g" gives "my_ship". Each byte outside the set becomes its own underscore, so
        // a letter of several bytes in UTF-8 turns into several.
        stem += ok ? c : '_';
    }
    return stem.empty() ? "scene" : stem.substr(0, 100);
}

// Serves one export: run() goes through the steps in a fixed order, and each step leaves object
// indices or tables in the members for the next. The model, the options and the drop list are held
// by reference and must outlive it.
class Exporter {
  public:
    // Members are initialised in the order of their declaration, so writer_ has to stay declared
    // before builder_, which is constructed from it.
    Exporter(const ImportModel& model, const ExportOptions& options, DropList& drops)
        : model_(model),
          options_(options),
          drops_(drops),
          writer_("Brisquel import"),
          builder_(writer_) {}

    ExportSummary run();

  private:
    struct Appearance {
        ObjectIndex image = 0;  // the External Reference
        ObjectIndex appearance = 0;
    };

    void measure();
    bool prepareImages();
    void writeAppearances();
    void writeTracks();
    ObjectIndex writeNode(int node, const std::set<int>* only, std::map<int, ObjectIndex>* copies);
    void writeNodeContents(int node, std::vector<ObjectIndex>& children);
    std::vector<ObjectIndex> writeSkinned(const MeshInstance& instance);
    m3gw::Node nodeFields(int node);
    ObjectIndex appearanceFor(int material);
    MeshData meshData(const ImportMesh& mesh, const MeshChunk& chunk,
                      const std::vector<V3>* positions, const std::vector<V3>* normals,
                      const std::vector<std::uint32_t>* order);
    scenewriter::VertexLayout layoutOf(const ImportMesh& mesh) const;

    const ImportModel& model_;
    const ExportOptions& options_;
    DropList& drops_;
    m3gw::Writer writer_;
    scenewriter::SceneBuilder builder_;
    ExportSummary summary_;
    std::vector<Mat4d> world_;
    std::vector<Decomposed> local_;
    double scale_ = 1.0;
    std::vector<int> usedMaterials_;  // per material: 1 when some placed mesh uses it
    std::vector<scenewriter::RgbaImage> images_;
    std::vector<int> imageOf_;                        // per material: index into images_
    std::vector<Appearance> appearances_;             // per material
    // The same track objects are attached to a node and to its copies in the skeletons, so all of
    // them move in step.
    std::map<int, std::vector<ObjectIndex>> tracks_;  // per node
    // Keyed by mesh and piece. Placing a mesh again writes a new mesh object but reuses this
    // geometry.
    std::map<std::pair<int, std::size_t>, scenewriter::Geometry> sharedGeometry_;
    std::vector<std::vector<MeshChunk>> chunks_;  // per mesh
    std::vector<ObjectIndex> skinned_;
    // 0 means no camera; it is set while the node tree is written and read when the World is.
    ObjectIndex activeCamera_ = 0;
    // 0 until the first skinned piece needs it, then shared by all of them.
    ObjectIndex holdTrack_ = 0;
    std::set<int> boneNodes_;
};

// Fills world_ and local_ and settles scale_, which the tracks, nodes and vertices all use. It
// therefore runs before anything is written.
void Exporter::measure() {
    world_ = worldMatrices(model_);
    local_.resize(model_.nodes.size());
    int inexact = 0;
    for (std::size_t i = 0; i < model_.nodes.size(); ++i) {
        local_[i] = decompose(model_.nodes[i].local);
        inexact += local_[i].exact ? 0 : 1;
    }
    drops_.add(
        "%d nodes had a shear or projection that a translation, rotation and scale cannot "
        "hold: it was left out",
        inexact);
    // The box of every placed vertex at rest; skinned meshes are placed by their bones.
    V3 lo{1e300, 1e300, 1e300};
    // The box starts inside out. Without a finite vertex the extent stays negative and the scale
    // falls back to 1.
    V3 hi{-1e300, -1e300, -1e300};
    for (const MeshInstance& inst : model_.instances) {
        const ImportMesh& mesh = model_.meshes[static_cast<std::size_t>(inst.mesh)];
        const Mat4d& m = world_[static_cast<std::size_t>(inst.node)];
        // A skinned vertex is placed by the first bone that holds it.
        std::vector<const ImportBone*> placedBy(mesh.bones.empty() ? 0 : mesh.positions.size());
        // "First" means first in the mesh's bone list, whatever the weights. Weights that name a
        // vertex past the end are ignored.
        for (const ImportBone& b : mesh.bones) {
            for (const BoneWeight& w : b.weights) {
                if (w.vertex < placedBy.size() && placedBy[w.vertex] == nullptr) {
                    placedBy[w.vertex] = &b;
                }
            }
        }
        for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
            const ImportBone* b = placedBy.empty() ? nullptr : placedBy[v];
            // The offset leads from mesh space into the bone and the bone's world matrix out of
            // it, so the matrix of the placement's own node plays no part for a weighted vertex.
            const V3 p = b == nullptr
                             ? transformPoint(m, mesh.positions[v])
                             : transformPoint(world_[static_cast<std::size_t>(b->node)] * b->offset,
                                              mesh.positions[v]);
            if (!finite(p)) {
                continue;
            }
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // A largest side of 250 model units with sceneSize 10 gives 0.04. A single point or an empty
    // model has no side to divide by and keeps 1.
    scale_ = extent > 1e-12 && std::isfinite(extent) ? options_.sceneSize / extent : 1.0;
    summary_.scale = scale_;
}

// Writes the PNG files and adds their external references, which is why run() calls it before it
// opens the compressed section. Returns false with summary_.error set when a picture cannot be
// written.
bool Exporter::prepareImages() {
    usedMaterials_.assign(model_.materials.size(), 0);
    for (const MeshInstance& inst : model_.instances) {
        // No bounds check is needed here, because checkModel has already refused meshes whose
        // material does not exist.
        const int mat = model_.meshes[static_cast<std::size_t>(inst.mesh)].material;
        usedMaterials_[static_cast<std::size_t>(mat)] = 1;
    }
    imageOf_.assign(model_.materials.size(), -1);
    appearances_.assign(model_.materials.size(), {});
    const std::string stem = fileStem(options_.scene);
    std::error_code ec;
    fs::create_directories(options_.textureFolder, ec);
    // A bare file name has no parent path; "." gives the relative path below something to start
    // from.
    const fs::path sceneFolder =
        options_.scene.parent_path().empty() ? fs::path(".") : options_.scene.parent_path();
    const fs::path relative = options_.textureFolder.lexically_relative(sceneFolder);
    for (std::size_t m = 0; m < model_.materials.size(); ++m) {
        // Materials no placed mesh uses get no file and no object; their entries in appearances_
        // stay 0 and those in imageOf_ stay -1.
        if (usedMaterials_[m] == 0) {
            continue;
        }
        const ImportMaterial& mat = model_.materials[m];
        ImportImage image;
        // An image of width 0 passes checkModel, so it is treated here like a missing texture.
        if (mat.texture && mat.texture->width > 0) {
            image =
                tintImage(resampleToPowerOfTwo(*mat.texture, options_.maxTextureSize), mat.diffuse);
        } else {
            ImportImage solid;
            solid.width = solid.height = SOLID_SIDE;
            solid.channels = 3;
            // White, so that the material's diffuse colour alone decides what tintImage makes of
            // it.
            solid.pixels.assign(SOLID_SIDE * SOLID_SIDE * 3, 255);
            image = tintImage(solid, mat.diffuse);
        }
        // Opaque images go to the engine's RGB rows (culled, not alpha-tested).
        scenewriter::RgbaImage out(image.width, image.height, hasTransparency(image) ? 4 : 3);
        const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
        // Source and target step by their own channel counts, so an opaque RGBA picture loses its
        // alpha byte here and keeps its colours.
        for (std::size_t i = 0; i < count; ++i) {
            for (int c = 0; c < out.channels; ++c) {
                out.pixels[i * out.channels + c] = image.pixels[i * image.channels + c];
            }
        }
        // Materials with the same picture share one file.
        int found = -1;
        // Compared after resizing and tinting, so materials share a file when the finished pixels
        // agree, even if their textures came from different places.
        for (std::size_t k = 0; k < images_.size(); ++k) {
            if (images_[k].width == out.width && images_[k].height == out.height &&
                images_[k].channels == out.channels && images_[k].pixels == out.pixels) {
                found = static_cast<int>(k);
                break;
            }
        }
        if (found < 0) {
            // The number is the picture's position in images_: the second distinct picture of
            // ship.m3g is written as ship_1.png.
            found = static_cast<int>(images_.size());
            const std::string name = stem + "_" + std::to_string(found) + ".png";
            const fs::path file = options_.textureFolder / name;
            const std::string error = scenewriter::writePng(file.string(), out);
            if (!error.empty()) {
                summary_.error = error;
                return false;
            }
            // The reference is relative to the scene's folder with forward slashes, as in
            // "tex/ship_0.png". When both folders are the same, it is the bare name.
            const std::string uri =
                (relative.empty() || relative == ".") ? name : (relative / name).generic_string();
            summary_.images.push_back(uri);
            images_.push_back(std::move(out));
            appearances_[m].image = writer_.addExternalReference(uri);
        } else {
            // Some earlier material must have added this picture, and its reference is reused.
            // Unused materials hold -1 in imageOf_ and cannot match.
            for (std::size_t k = 0; k < m; ++k) {
                if (imageOf_[k] == found) {
                    appearances_[m].image = appearances_[k].image;
                    break;
                }
            }
        }
        imageOf_[m] = found;
    }
    return true;
}

// Needs the image references from prepareImages, and has to run before any mesh is written, since
// meshes refer to the appearances stored here.
void Exporter::writeAppearances() {
    for (std::size_t m = 0; m < model_.materials.size(); ++m) {
        if (usedMaterials_[m] == 0) {
            continue;
        }
        const ImportMaterial& mat = model_.materials[m];
        m3gw::Texture2D t;
        t.image = appearances_[m].image;
        t.wrapS = mat.wrapS == Wrap::Clamp ? m3gw::WRAP_CLAMP : m3gw::WRAP_REPEAT;
        t.wrapT = mat.wrapT == Wrap::Clamp ? m3gw::WRAP_CLAMP : m3gw::WRAP_REPEAT;
        t.levelFilter = m3gw::FILTER_LINEAR;
        const ObjectIndex texture = writer_.addTexture2D(t);
        m3gw::Material material;
        material.diffuse = {toByte(mat.diffuse[0]), toByte(mat.diffuse[1]), toByte(mat.diffuse[2]),
                            toByte(mat.diffuse[3])};
        material.vertexColorTracking = false;
        m3gw::Appearance a;
        a.material = writer_.addMaterial(material);
        a.textures = {texture};
        appearances_[m].appearance = writer_.addAppearance(a);
    }
}

// Fills tracks_, which nodeFields reads. A node written before this step would come out without
// its animation.
void Exporter::writeTracks() {
    if (!model_.animation) {
        return;
    }
    const ImportAnimation& anim = *model_.animation;
    int invalid = 0;
    for (const NodeTrack& track : anim.tracks) {
        // Several tracks may name the same node; their objects gather in one list.
        std::vector<ObjectIndex>& list = tracks_[track.node];
        if (!track.positions.empty()) {
            // Positions take the same factor as the nodes' rest translations, otherwise an
            // animated node would jump away from its place when its keys start.
            const MsTrack<V3> t =
                positionTrack(track.positions, scale_, anim.durationMs, options_.loopMs, invalid);
            // Cleaning can remove all the keys, and a track without keys is not written.
            if (!t.times.empty()) {
                list.push_back(builder_.translationTrack(t.times, t.values));
                summary_.keyframes += static_cast<int>(t.times.size());
                ++summary_.tracks;
            }
        }
        if (!track.rotations.empty()) {
            const MsTrack<Q4> t =
                rotationTrack(track.rotations, anim.durationMs, options_.loopMs, invalid);
            if (!t.times.empty()) {
                list.push_back(builder_.orientationTrack(t.times, t.values));
                summary_.keyframes += static_cast<int>(t.times.size());
                ++summary_.tracks;
            }
        }
    }
    drops_.add("%d key frames had a time or value that is not a finite number: they were left out",
               invalid);
}

// Used for the visible tree and for the skeleton copies alike, so a copied node has the same rest
// transform and the same tracks as its source.
m3gw::Node Exporter::nodeFields(int node) {
    m3gw::Node n;
    n.transform.component = component(local_[static_cast<std::size_t>(node)], scale_);
    const auto it = tracks_.find(node);
    if (it != tracks_.end()) {
        n.transform.object.animationTracks = it->second;
    }
    return n;
}

// An array counts only when it has one entry per vertex. One of any other length is treated as
// absent, so meshData can index it by source vertex.
scenewriter::VertexLayout Exporter::layoutOf(const ImportMesh& mesh) const {
    scenewriter::VertexLayout layout;
    layout.normals = mesh.normals.size() == mesh.positions.size();
    layout.colors = mesh.colors.size() == mesh.positions.size();
    return layout;
}

// Two numberings meet here: `positions` and `normals` are indexed by chunk vertex, the mesh's own
// arrays by source vertex. Each vertex is pushed in its new order and newIndex then translates the
// triangles.
MeshData Exporter::meshData(const ImportMesh& mesh, const MeshChunk& chunk,
                            const std::vector<V3>* positions, const std::vector<V3>* normals,
                            const std::vector<std::uint32_t>* order) {
    // `order` lists chunk vertices in their new order; without it the chunk's order stands.
    const std::size_t n = chunk.vertices.size();
    std::vector<std::uint32_t> newIndex(n);
    MeshData d;
    const scenewriter::VertexLayout layout = layoutOf(mesh);
    const bool uvs = mesh.uvs.size() == mesh.positions.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = order != nullptr ? (*order)[i] : static_cast<std::uint32_t>(i);
        // With the order {2, 0, 1}, new vertex 0 is chunk vertex 2 and newIndex becomes {1, 2, 0},
        // so the triangle (0, 1, 2) is written as (1, 2, 0).
        newIndex[c] = static_cast<std::uint32_t>(i);
        const std::uint32_t src = chunk.vertices[c];
        // Positions passed in are already in scene units; only those taken from the mesh are
        // scaled here.
        V3 p = positions != nullptr ? (*positions)[c] : mesh.positions[src] * scale_;
        // The vertex is moved to the origin and not removed, because removing it would shift the
        // indices of those after it.
        if (!finite(p)) {
            p = {};
        }
        d.positions.push_back(p);
        V3 nrm{0.0, 0.0, 1.0};
        if (layout.normals) {
            nrm = normals != nullptr ? (*normals)[c] : mesh.normals[src];
            // Blended or imported normals may have any length, so they are brought to unit length
            // here for both kinds of mesh.
            nrm = finite(nrm) ? scenewriter::normalize(nrm) : V3{0.0, 0.0, 1.0};
        }
        d.normals.push_back(nrm);
        std::array<double, 2> uv{0.0, 0.0};
        if (uvs && std::isfinite(mesh.uvs[src][0]) && std::isfinite(mesh.uvs[src][1])) {
            // Far-out coordinates would cost the 16-bit encoding its precision.
            uv = {std::clamp(mesh.uvs[src][0], -1000.0, 1000.0),
                  std::clamp(mesh.uvs[src][1], -1000.0, 1000.0)};
        }
        d.uvs.push_back(uv);
        d.colors.push_back(layout.colors ? mesh.colors[src] : scenewriter::WHITE);
    }
    d.strips.reserve(chunk.indices.size() / 3);
    // Each triangle becomes a strip of its own with three entries, which keeps order and winding.
    for (std::size_t t = 0; t + 2 < chunk.indices.size(); t += 3) {
        d.strips.push_back({newIndex[chunk.indices[t]], newIndex[chunk.indices[t + 1]],
                            newIndex[chunk.indices[t + 2]]});
    }
    return d;
}

// Appends what hangs directly on `node` to `children`, so these objects exist before the group
// that will refer to them. writeNode calls it for the visible tree only; otherwise each skeleton
// copy would draw the meshes and lights again.
void Exporter::writeNodeContents(int node, std::vector<ObjectIndex>& children) {
    for (const MeshInstance& inst : model_.instances) {
        if (inst.node != node) {
            continue;
        }
        const ImportMesh& mesh = model_.meshes[static_cast<std::size_t>(inst.mesh)];
        if (!mesh.bones.empty()) {
            continue;  // skinned meshes hang on the World (their bones place them)
        }
        const auto& chunks = chunks_[static_cast<std::size_t>(inst.mesh)];
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            auto key = std::make_pair(inst.mesh, c);
            // The geometry is written at the first placement. Triangles and vertices are still
            // counted for each placement, so the summary tells what is drawn, not what is stored.
            auto it = sharedGeometry_.find(key);
            if (it == sharedGeometry_.end()) {
                const MeshData d = meshData(mesh, chunks[c], nullptr, nullptr, nullptr);
                it = sharedGeometry_.emplace(key, builder_.geometry(d, layoutOf(mesh))).first;
            }
            children.push_back(builder_.mesh(it->second, appearanceFor(mesh.material)));
            ++summary_.meshes;
            summary_.triangles += it->second.triangles;
            summary_.vertices += chunks[c].vertices.size();
        }
    }
    // Only the active camera: the engine gives the others no node.
    for (const ImportCamera& cam : model_.cameras) {
        // Compares addresses, so the first camera is recognised even when others share its node or
        // name.
        if (cam.node != node || &cam != &model_.cameras.front()) {
            continue;
        }
        m3gw::Camera c;
        Decomposed d;
        d.translation = cam.position;
        d.rotation = quatLookingAlong(cam.lookAt, cam.up);
        // The engine widens near and far by the camera's world scale, measured as the length
        // of (1, 1, 1) through it; the camera's own scale undoes what its node passes down.
        const V3 through = transformVector(world_[static_cast<std::size_t>(node)], {1.0, 1.0, 1.0});
        // The constant is 1 / sqrt(3), the inverse of the length of (1, 1, 1). A node scaled
        // evenly by 2 gives 2, and the camera gets the scale 0.5.
        const double inherited = scenewriter::length(through) * 0.57735026918962573;
        // Under a collapsed or broken node the camera keeps the scale 1, since dividing by it
        // would give a useless value.
        if (std::isfinite(inherited) && inherited > 1e-6) {
            d.scale = V3{1.0, 1.0, 1.0} * (1.0 / inherited);
        }
        c.node.transform.component = component(d, scale_);
        c.fovY = toFloat(std::clamp(cam.fovYDegrees, 1.0, 179.0));
        c.aspectRatio = 1.0f;
        // Near must stay above 0 and far beyond near. With near 5 and far 3, far becomes 10 model
        // units before conversion; the second maximum below covers a near plane that had to be
        // raised to the minimum.
        const double nearPlane = std::max(cam.nearPlane, 1e-6) * scale_ * FILE_UNITS;
        const double farPlane = std::max(cam.farPlane, cam.nearPlane * 2.0) * scale_ * FILE_UNITS;
        c.nearPlane = toFloat(nearPlane);
        c.farPlane = toFloat(std::max(farPlane, nearPlane * 2.0));
        activeCamera_ = writer_.addCamera(c);
        children.push_back(activeCamera_);
        ++summary_.cameras;
    }
    for (const ImportLight& light : model_.lights) {
        if (light.node != node) {
            continue;
        }
        m3gw::Light l;
        Decomposed d;
        d.translation = light.position;
        d.rotation = quatLookingAlong(light.direction, V3{0.0, 1.0, 0.0});
        l.node.transform.component = component(d, scale_);
        // Colour bytes carry the hue, the intensity how far it goes past 1.
        const double peak = std::max({light.color[0], light.color[1], light.color[2], 0.0});
        // The colour (2, 1, 0.5) gives intensity 2 and the bytes 255, 128, 64. Colours that stay
        // within 1 keep intensity 1, so a dim light stays dim through its bytes.
        const double intensity = peak > 1.0 && std::isfinite(peak) ? peak : 1.0;
        l.color = {toByte(light.color[0] / intensity), toByte(light.color[1] / intensity),
                   toByte(light.color[2] / intensity)};
        l.intensity = toFloat(intensity);
        switch (light.kind) {
            case LightKind::Ambient:
                l.mode = m3gw::LIGHT_MODE_AMBIENT;
                break;
            case LightKind::Directional:
                l.mode = m3gw::LIGHT_MODE_DIRECTIONAL;
                break;
            case LightKind::Point:
                l.mode = m3gw::LIGHT_MODE_OMNI;
                break;
            case LightKind::Spot:
                l.mode = m3gw::LIGHT_MODE_SPOT;
                break;
        }
        // Attenuation is per file unit of distance.
        const double unit = scale_ * FILE_UNITS;
        l.attenuationConstant = toFloat(std::max(0.0, light.attenuationConstant));
        l.attenuationLinear = toFloat(std::max(0.0, light.attenuationLinear) / unit);
        l.attenuationQuadratic = toFloat(std::max(0.0, light.attenuationQuadratic) / (unit * unit));
        // The format wants the angle from the axis to the edge, in degrees, at most 90. The
        // default whole cone of a quarter of pi is written as 22.5.
        const double half = light.outerConeRadians * 0.5 * 180.0 / scenewriter::PI;
        l.spotAngle = toFloat(std::isfinite(half) ? std::clamp(half, 0.0, 90.0) : 45.0);
        children.push_back(writer_.addLight(l));
        ++summary_.lights;
    }
}

// Valid only after writeAppearances and for a material of a placed mesh; for an unused one it
// gives 0.
ObjectIndex Exporter::appearanceFor(int material) {
    return appearances_[static_cast<std::size_t>(material)].appearance;
}

// Writes the groups from `node` down, children before parents, and returns the index of the
// topmost. Without `only` it is the visible tree with its contents. With `only` it is a bare
// skeleton of the listed nodes, and `copies` receives the group index of each.
ObjectIndex Exporter::writeNode(int node, const std::set<int>* only,
                                std::map<int, ObjectIndex>* copies) {
    // Iterative post-order, so deep hierarchies cannot exhaust the stack.
    struct Frame {
        int node;
        std::size_t next = 0;
        std::vector<ObjectIndex> children;
    };
    std::vector<Frame> stack;
    stack.push_back({node, 0, {}});
    ObjectIndex result = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const ImportNode& n = model_.nodes[static_cast<std::size_t>(f.node)];
        if (f.next < n.children.size()) {
            const int child = n.children[f.next++];
            // Leaving out a child leaves out everything below it, so `only` must also contain each
            // ancestor of a wanted node up to the start.
            if (only == nullptr || only->count(child) != 0) {
                stack.push_back({child, 0, {}});
            }
            // `f` may dangle after the push, because the stack can reallocate; the loop has to
            // fetch the top again before using it.
            continue;
        }
        if (only == nullptr) {
            writeNodeContents(f.node, f.children);
        }
        m3gw::Group g;
        g.node = nodeFields(f.node);
        g.children = std::move(f.children);
        // The children are already in the file at this point, which keeps the references pointing
        // backwards.
        const ObjectIndex index = writer_.addGroup(g);
        ++summary_.groups;
        if (copies != nullptr) {
            (*copies)[f.node] = index;
            ++summary_.skeletonGroups;
        }
        const int done = f.node;
        // The frame is gone after this, so the new group is handed to the parent's frame, now on
        // top.
        stack.pop_back();
        if (stack.empty()) {
            result = index;
        } else {
            stack.back().children.push_back(index);
        }
        (void)done;
    }
    return result;
}

// Writes one mesh object for each piece, with its own vertex order, bone runs and skeleton copy.
// The results are returned rather than hung on the placement's node, since run() puts them
// directly on the World.
std::vector<ObjectIndex> Exporter::writeSkinned(const MeshInstance& instance) {
    std::vector<ObjectIndex> out;
    const ImportMesh& mesh = model_.meshes[static_cast<std::size_t>(instance.mesh)];
    const Mat4d& meshWorld = world_[static_cast<std::size_t>(instance.node)];
    // Influences per source vertex; bone number b is mesh.bones[b], -1 the skeleton root.
    std::vector<std::vector<Influence>> influences(mesh.positions.size());
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        for (const BoneWeight& w : mesh.bones[b].weights) {
            if (w.vertex < influences.size()) {
                influences[w.vertex].push_back({static_cast<int>(b), w.weight});
            }
        }
    }
    // Mesh space to world space at rest through each bone, in model units. These matrices do not
    // depend on the piece, so they are computed once.
    std::vector<Mat4d> skin(mesh.bones.size());
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        skin[b] = world_[static_cast<std::size_t>(mesh.bones[b].node)] * mesh.bones[b].offset;
    }
    for (const MeshChunk& chunk : chunks_[static_cast<std::size_t>(instance.mesh)]) {
        std::vector<std::vector<Influence>> local(chunk.vertices.size());
        for (std::size_t i = 0; i < chunk.vertices.size(); ++i) {
            local[i] = influences[chunk.vertices[i]];
        }
        // From here on `layout` decides which influences count, in what order the vertices are
        // written and which stretch of them each bone holds.
        const SkinLayout layout = layoutSkin(local, ENGINE_MAX_WEIGHTS, -1);
        drops_.add(
            "%d skinned vertices had more than 3 bone weights: the smallest were dropped "
            "and the rest renormalised",
            layout.limitedVertices);
        // The bind pose in world space: the engine draws skinned vertices without a model
        // matrix and takes the bones' rest matrices as the bind pose.
        std::vector<V3> positions(chunk.vertices.size());
        std::vector<V3> normals(chunk.vertices.size());
        const bool hasNormals = mesh.normals.size() == mesh.positions.size();
        for (std::size_t i = 0; i < chunk.vertices.size(); ++i) {
            const std::uint32_t src = chunk.vertices[i];
            V3 p{};
            V3 nrm{};
            for (const Influence& in : layout.kept[i]) {
                // Bone -1 stands for the skeleton root. Its vertices rest where the placement's
                // own node puts them, so they take that matrix.
                const Mat4d& m = in.bone < 0 ? meshWorld : skin[static_cast<std::size_t>(in.bone)];
                // A weighted average of the places the bones would put the vertex: with weights
                // 0.75 and 0.25 it lies a quarter of the way from the first to the second.
                p = p + transformPoint(m, mesh.positions[src]) * in.weight;
                if (hasNormals) {
                    nrm = nrm + transformVector(m, mesh.normals[src]) * in.weight;
                }
            }
            // Scaled after the blend, because the matrices work in model units and meshData takes
            // these positions as they are.
            positions[i] = p * scale_;
            normals[i] = nrm;
        }
        // The skeleton copy: every bone of this piece and every node above one.
        std::set<int> needed;
        for (const BoneRun& run : layout.runs) {
            int n = run.bone < 0 ? 0 : mesh.bones[static_cast<std::size_t>(run.bone)].node;
            // The climb stops past the root, whose parent is -1, or at a node already in the set,
            // since its ancestors were added along with it.
            while (n >= 0 && needed.insert(n).second) {
                n = model_.nodes[static_cast<std::size_t>(n)].parent;
            }
        }
        // writeNode starts at node 0, so the root belongs to the copy even when no bone led up to
        // it.
        needed.insert(0);
        std::map<int, ObjectIndex> copies;
        const ObjectIndex skeleton = writeNode(0, &needed, &copies);
        std::vector<m3gw::BoneReference> bones;
        std::set<int> distinct;
        for (const BoneRun& run : layout.runs) {
            const int node = run.bone < 0 ? 0 : mesh.bones[static_cast<std::size_t>(run.bone)].node;
            // The bones must be the groups of this piece's own copy, not those of the visible
            // tree. `first` and `count` refer to the vertices in layout.order, the order passed to
            // meshData below.
            bones.push_back({copies[node], run.first, run.count, run.weight});
            // Several runs may name the same node, so the distinct nodes are collected apart from
            // the records.
            distinct.insert(node);
            boneNodes_.insert(node);
        }
        const MeshData d =
            meshData(mesh, chunk, &positions, hasNormals ? &normals : nullptr, &layout.order);
        const scenewriter::Geometry g = builder_.geometry(d, layoutOf(mesh));
        if (holdTrack_ == 0) {
            // Both keys hold the zero translation, so the track runs without moving the mesh,
            // whose vertices are already in world space.
            holdTrack_ = builder_.translationTrack({0, HOLD_END_MS}, {V3{}, V3{}});
            summary_.keyframes += 2;
            ++summary_.tracks;
        }
        m3gw::Node node;
        node.transform.object.animationTracks = {holdTrack_};
        out.push_back(builder_.skinnedMesh(g, appearanceFor(mesh.material), skeleton, bones, node));
        builder_.countBones(static_cast<int>(distinct.size()));
        ++summary_.meshes;
        ++summary_.skinnedMeshes;
        summary_.triangles += g.triangles;
        summary_.vertices += chunk.vertices.size();
        // Counts bone records, so a bone with several runs, or one used by several pieces, is
        // counted each time.
        summary_.bones += static_cast<int>(bones.size());
    }
    return out;
}

// Checks, measures, splits and writes, in that order. On a failure it returns early with
// summary_.error set, and the counts then cover only what was reached.
ExportSummary Exporter::run() {
    // Has to come first: the steps below index nodes, meshes and materials without checking.
    const std::string problem = checkModel(model_);
    if (!problem.empty()) {
        summary_.error = "the model is inconsistent: " + problem;
        return summary_;
    }
    measure();
    chunks_.resize(model_.meshes.size());
    std::size_t invalidTriangles = 0;
    for (std::size_t m = 0; m < model_.meshes.size(); ++m) {
        std::size_t invalid = 0;
        // splitMesh overwrites its counter on each call, hence the separate sum.
        chunks_[m] = splitMesh(model_.meshes[m].indices, model_.meshes[m].positions.size(),
                               MESH_MAX_VERTICES, invalid);
        invalidTriangles += invalid;
    }
    // The cap keeps the conversion from size_t to int in range.
    drops_.add("%d triangles named vertices the mesh does not have: they were left out",
               static_cast<int>(std::min<std::size_t>(invalidTriangles, 1u << 30)));
    if (!prepareImages()) {
        return summary_;
    }
    writer_.beginSection(m3gw::Compression::Zlib);
    writeAppearances();
    writeTracks();
    int emptyPlacements = 0;
    for (const MeshInstance& inst : model_.instances) {
        const auto& chunks = chunks_[static_cast<std::size_t>(inst.mesh)];
        emptyPlacements += chunks.empty() ? 1 : 0;
        // Counts the additional pieces: a mesh cut into three adds 2, once for each placement.
        summary_.splitMeshes += chunks.size() > 1 ? static_cast<int>(chunks.size()) - 1 : 0;
    }
    drops_.add("%d mesh placements had no triangle left to draw", emptyPlacements);
    drops_.add("%d more cameras: only the first, the active one, was written",
               static_cast<int>(model_.cameras.size()) - 1);
    for (const MeshInstance& inst : model_.instances) {
        if (!model_.meshes[static_cast<std::size_t>(inst.mesh)].bones.empty()) {
            for (ObjectIndex m : writeSkinned(inst)) {
                skinned_.push_back(m);
            }
        }
    }
    // Writes the still meshes, the camera and the lights along with the nodes. It also sets
    // activeCamera_, so it must come before the World is filled in.
    const ObjectIndex root = writeNode(0, nullptr, nullptr);
    m3gw::World world;
    world.group.children.push_back(root);
    // The skinned meshes hang beside the root group and not below it, so no node's transform is
    // applied to them a second time.
    world.group.children.insert(world.group.children.end(), skinned_.begin(), skinned_.end());
    world.activeCamera = activeCamera_;
    writer_.addWorld(world);
    summary_.activeCamera = activeCamera_;
    summary_.boneNodes = static_cast<int>(boneNodes_.size());
    // The writer's error is looked at once, after the last object, and before any scene file is
    // created.
    if (!writer_.error().empty()) {
        summary_.error = "the scene writer refused the model: " + writer_.error();
        return summary_;
    }
    std::uint32_t referenced = 0;
    for (const auto& image : images_) {
        referenced += static_cast<std::uint32_t>(image.pixels.size() / 4);  // a hint only
    }
    writer_.setReferencedBytes(referenced);
    // Written beside the target first, so a failure leaves no half file behind.
    const fs::path temporary = options_.scene.string() + ".part";
    if (!writer_.writeFile(temporary.string())) {
        summary_.error = writer_.error();
        std::error_code ec;
        fs::remove(temporary, ec);
        return summary_;
    }
    std::error_code ec;
    // The temporary file lies in the same folder, so this is a rename within one folder and the
    // scene appears under its name only when complete.
    fs::rename(temporary, options_.scene, ec);
    if (ec) {
        summary_.error = "cannot write " + options_.scene.string() + ": " + ec.message();
        // Removal reuses `ec`, so the message had to be built before it.
        fs::remove(temporary, ec);
        return summary_;
    }
    summary_.bytes = static_cast<std::size_t>(fs::file_size(options_.scene, ec));
    return summary_;
}

}  // namespace

// Returns an empty string for a consistent model, otherwise the first problem found. The
// exporter's unchecked indexing rests on what is verified here, so a new index field in the model
// needs its test in this function.
std::string checkModel(const ImportModel& model) {
    if (model.nodes.empty()) {
        return "it has no root node";
    }
    const auto nodes = static_cast<int>(model.nodes.size());
    if (model.nodes[0].parent != -1) {
        return "node 0 has a parent";
    }
    for (int i = 0; i < nodes; ++i) {
        const ImportNode& n = model.nodes[static_cast<std::size_t>(i)];
        // With each parent before its child there can be no cycle, so walks up the parents end at
        // node 0.
        if (i > 0 && (n.parent < 0 || n.parent >= i)) {
            return "node " + std::to_string(i) + " does not come after its parent";
        }
        for (int c : n.children) {
            // The range tests stand before the lookup, which would otherwise read outside the
            // array.
            if (c <= i || c >= nodes || model.nodes[static_cast<std::size_t>(c)].parent != i) {
                return "node " + std::to_string(i) + " lists a child that is not its own";
            }
        }
        for (double v : n.local.m) {
            if (!std::isfinite(v)) {
                return "node " + std::to_string(i) + " has a matrix that is not finite";
            }
        }
    }
    // Every node is listed by its parent exactly once.
    std::vector<int> listed(model.nodes.size(), 0);
    for (const ImportNode& n : model.nodes) {
        // The indices were checked above. A child listed twice passes that test, but would be
        // written twice, and one never listed would be lost with its subtree; counting finds both.
        for (int c : n.children) {
            ++listed[static_cast<std::size_t>(c)];
        }
    }
    for (int i = 1; i < nodes; ++i) {
        if (listed[static_cast<std::size_t>(i)] != 1) {
            return "node " + std::to_string(i) + " is not listed once by its parent";
        }
    }
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const ImportMesh& mesh = model.meshes[m];
        if (mesh.material < 0 || mesh.material >= static_cast<int>(model.materials.size())) {
            return "mesh " + std::to_string(m) + " names no material";
        }
        // Bone weights and triangle indices are not checked here: weights that name a missing
        // vertex are skipped where they are read, and splitMesh counts such triangles.
        for (const ImportBone& b : mesh.bones) {
            if (b.node < 0 || b.node >= nodes) {
                return "a bone of mesh " + std::to_string(m) + " names no node";
            }
        }
    }
    for (const MeshInstance& inst : model.instances) {
        if (inst.mesh < 0 || inst.mesh >= static_cast<int>(model.meshes.size()) || inst.node < 0 ||
            inst.node >= nodes) {
            return "a mesh placement names no mesh or node";
        }
    }
    for (const ImportMaterial& mat : model.materials) {
        if (mat.texture) {
            const ImportImage& im = *mat.texture;
            // The product starts as size_t, so large sides do not overflow an int. An image of 0
            // by 0 with no pixels passes, and prepareImages then treats the material as
            // untextured.
            if (im.width < 0 || im.height < 0 || (im.channels != 3 && im.channels != 4) ||
                im.pixels.size() != static_cast<std::size_t>(im.width) * im.height * im.channels) {
                return "material " + mat.name + " has an image whose size and pixels disagree";
            }
        }
    }
    if (model.animation) {
        for (const NodeTrack& t : model.animation->tracks) {
            if (t.node < 0 || t.node >= nodes) {
                return "an animation track names no node";
            }
        }
    }
    for (const ImportCamera& c : model.cameras) {
        if (c.node < 0 || c.node >= nodes) {
            return "a camera names no node";
        }
    }
    for (const ImportLight& l : model.lights) {
        if (l.node < 0 || l.node >= nodes) {
            return "a light names no node";
        }
    }
    return {};
}

// A fresh Exporter for each call, so no object index, counter or shared geometry carries over from
// one scene to the next.
ExportSummary writeScene(const ImportModel& model, const ExportOptions& options, DropList& drops) {
    Exporter exporter(model, options, drops);
    return exporter.run();
}

}  // namespace brisquel::importer
