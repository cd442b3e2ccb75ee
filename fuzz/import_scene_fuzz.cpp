// The importer's own model handling on arbitrary models: the bytes describe nodes, a mesh
// with bones and weights, key frames and a camera and light, every number taken as it comes
// (indices out of range, NaN and infinite floats, cycles). The model check must refuse what
// is inconsistent; what it accepts must be written without a fault, split, skinned and keyed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "mesh_split.h"
#include "scene_export.h"
#include "skin_weights.h"

namespace {

using namespace brisquel::importer;

// Hands out the input one value at a time. Once the bytes run out each further one reads as 0, so
// even an empty input describes a complete model. The data is borrowed, not copied.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: the bytes 01 02 00 00 give 513.
            v |= static_cast<uint32_t>(u8()) << (8 * i);
        }
        return v;
    }
    double f() {
        const uint32_t bits = u32();
        float v;
        // Copying the bits instead of converting the number is what lets NaN and infinities in.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    V3 v3() { return {f(), f(), f()}; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Made once per process, so later runs export to the same paths. mkdtemp writes the chosen name
// over the X's, which is why the pattern is a writable array; if it fails, /tmp itself is used.
const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        char pattern[] = "/tmp/brisquel-import-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::filesystem::path(made != nullptr ? made : "/tmp");
    }();
    return path;
}

}  // namespace

// The order of the reads is the input format: adding or moving one changes what the later bytes
// mean, and so what saved inputs describe.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    ImportModel model;
    const int nodes = 1 + in.u8() % 12;
    model.nodes.resize(static_cast<size_t>(nodes));
    for (int i = 0; i < nodes; ++i) {
        ImportNode& n = model.nodes[static_cast<size_t>(i)];
        // Mostly a valid tree; sometimes a parent that breaks it.
        const uint8_t p = in.u8();
        // After the root, a byte below 240 picks an earlier node, and such links alone form no
        // cycle: node 3 with byte 10 gets parent 1. From 240 up the parent may be the node itself
        // or a later one: with 12 nodes, byte 251 gives 11.
        n.parent = i == 0 ? (p == 255 ? 1 : -1) : (p < 240 ? p % i : p % nodes);
        // With a single node, the root's parent 1 is out of range; it stays in the node but there
        // is no list of children to join.
        if (n.parent >= 0 && n.parent < nodes) {
            model.nodes[static_cast<size_t>(n.parent)].children.push_back(i);
        }
        // Entry 0 is set each time, then steps of 1 to 8 leave gaps where the matrix keeps its
        // initial values.
        for (int k = 0; k < 16; k += 1 + in.u8() % 8) {
            n.local.m[static_cast<size_t>(k)] = in.f();
        }
    }
    model.materials.resize(1 + in.u8() % 2);
    if (in.u8() % 2 == 0) {
        ImportImage image;
        image.width = 1 + in.u8() % 9;
        image.height = 1 + in.u8() % 9;
        image.channels = 3 + in.u8() % 2;
        image.pixels.assign(static_cast<size_t>(image.width * image.height * image.channels),
                            in.u8());
        model.materials[0].texture = image;
    }
    ImportMesh mesh;
    const int vertices = in.u8() % 40;
    for (int v = 0; v < vertices; ++v) {
        mesh.positions.push_back(in.v3());
        // Normals for every third vertex make the counts differ, 3 normals for 7 vertices, unless
        // the resize below evens them out.
        if (v % 3 == 0) {
            mesh.normals.push_back(in.v3());
        }
        mesh.uvs.push_back({in.f(), in.f()});
    }
    if (in.u8() % 2 == 0) {
        mesh.normals.resize(mesh.positions.size(), V3{0, 0, 1});
    }
    const int indices = in.u8() % 60;
    for (int i = 0; i < indices; ++i) {
        // The + 2 lets through the two indices just past the last vertex, and keeps the divisor
        // above zero for a mesh without vertices.
        mesh.indices.push_back(in.u8() % (vertices + 2));
    }
    mesh.material = in.u8() % 3;
    const int bones = in.u8() % 5;
    for (int b = 0; b < bones; ++b) {
        ImportBone bone;
        bone.node = static_cast<int>(in.u8()) % (nodes + 1);
        const int weights = in.u8() % 20;
        for (int w = 0; w < weights; ++w) {
            bone.weights.push_back({static_cast<uint32_t>(in.u8() % (vertices + 2)), in.f()});
        }
        mesh.bones.push_back(bone);
    }
    model.meshes.push_back(mesh);
    const int placements = in.u8() % 3;
    for (int i = 0; i < placements; ++i) {
        model.instances.push_back({in.u8() % 2, in.u8() % (nodes + 1)});
    }
    if (in.u8() % 2 == 0) {
        ImportAnimation anim;
        anim.durationMs = in.f();
        NodeTrack track;
        track.node = in.u8() % (nodes + 1);
        const int keys = in.u8() % 10;
        for (int k = 0; k < keys; ++k) {
            track.positions.push_back({in.f(), in.v3()});
            track.rotations.push_back({in.f(), {in.f(), in.f(), in.f(), in.f()}});
        }
        anim.tracks.push_back(track);
        model.animation = anim;
    }
    if (in.u8() % 2 == 0) {
        ImportCamera camera;
        camera.node = in.u8() % (nodes + 1);
        camera.lookAt = in.v3();
        camera.fovYDegrees = in.f();
        camera.nearPlane = in.f();
        camera.farPlane = in.f();
        model.cameras.push_back(camera);
    }
    if (in.u8() % 2 == 0) {
        ImportLight light;
        light.node = in.u8() % (nodes + 1);
        light.kind = static_cast<LightKind>(in.u8() % 4);
        light.color = {in.f(), in.f(), in.f()};
        light.attenuationLinear = in.f();
        light.outerConeRadians = in.f();
        model.lights.push_back(light);
    }

    // The pieces on their own, with limits small enough to be reached.
    size_t invalid = 0;
    // Works on the raw indices before any model check, so splitMesh meets out-of-range ones too.
    for (const MeshChunk& chunk : splitMesh(mesh.indices, mesh.positions.size(), 5, invalid)) {
        if (chunk.vertices.size() > 5) {
            __builtin_trap();
        }
    }
    std::vector<std::vector<Influence>> influences(mesh.positions.size());
    for (size_t b = 0; b < mesh.bones.size(); ++b) {
        for (const BoneWeight& w : mesh.bones[b].weights) {
            // A weight may name a vertex past the end, which would index outside influences. The
            // model keeps such weights, so writeScene still gets them.
            if (w.vertex < influences.size()) {
                influences[w.vertex].push_back({static_cast<int>(b), w.weight});
            }
        }
    }
    layoutSkin(influences, 3, -1);

    ExportOptions options;
    options.scene = folder() / "scene.m3g";
    options.textureFolder = folder();
    // Texture sides go up to 9, so some exceed this limit.
    options.maxTextureSize = 8;
    options.loopMs = 2000.0;
    DropList drops;
    const ExportSummary summary = writeScene(model, options, drops);
    // Whenever checkModel has something to report, writeScene must have returned an error. The
    // reverse is allowed: an export may fail on a model that checkModel accepts.
    if (!checkModel(model).empty() && summary.error.empty()) {
        __builtin_trap();
    }
    return 0;
}
