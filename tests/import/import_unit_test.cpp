// The importer's own code without Assimp: image decoding and resampling, the texture path
// rules, mesh splitting, skin weights in the engine's form, key tracks, transform
// decomposition and the model check.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>

#include "image_decode.h"
#include "image_files.h"
#include "key_tracks.h"
#include "mesh_split.h"
#include "node_transform.h"
#include "scene_export.h"
#include "skin_weights.h"
#include "texture_source.h"

namespace brisquel::importer {
namespace {

namespace fs = std::filesystem;

// Each test makes its own folder as a local object, so it is removed even when a failed ASSERT
// returns from the test early.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/brisquel-import-unit-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The iterator pair selects the vector's range constructor. A file that cannot be opened gives an
// empty vector and no error, so callers check the write first or compare the bytes afterwards.
std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// ---- images ------------------------------------------------------------------------------

TEST(ImportImages, PngDecodesWithItsChannelsAndPixels) {
    TempFolder tmp;
    scenewriter::RgbaImage src(3, 2, 4);
    // Two differently coloured pixels in opposite corners make the comparison of all pixels below
    // sensitive to swapped rows, columns or channels. The alpha of 10 is what makes
    // hasTransparency true.
    src.set(0, 0, 255, 0, 0, 255);
    src.set(2, 1, 0, 0, 255, 10);
    const fs::path file = tmp.path() / "a.png";
    ASSERT_EQ(scenewriter::writePng(file.string(), src), "");
    const auto bytes = readAll(file);
    std::string error;
    const ImportImage image = decodeImage(bytes.data(), bytes.size(), error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.channels, 4);
    EXPECT_EQ(image.pixels, src.pixels);
    EXPECT_TRUE(hasTransparency(image));
}

TEST(ImportImages, JpegDecodesToRgb) {
    // A 16 x 8 grey JPEG made with libjpeg.
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // A null buffer and zero size tell jpeg_mem_dest to allocate the output with malloc and grow
    // it as needed. The test owns the result and frees it at the end.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(16 * 3, 128);
    // libjpeg advances next_scanline by the rows it accepted, so writing one row per call makes
    // this loop run 8 times.
    while (info.next_scanline < 8) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Finishing flushes the last bytes and stores the final pointer and size, so it must come
    // before out is read. Destroying the compressor does not free the buffer.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string error;
    const ImportImage image = decodeImage(out, size, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 8);
    EXPECT_EQ(image.channels, 3);
    ASSERT_FALSE(image.pixels.empty());
    // JPEG is lossy, so the grey may come back slightly off 128.
    EXPECT_NEAR(image.pixels[0], 128, 3);
    // Cut short, the same file is refused with a reason, not a crash.
    const ImportImage cut = decodeImage(out, size / 3, error);
    EXPECT_EQ(cut.width, 0);
    EXPECT_NE(error, "");
    free(out);
}

// Only the low byte of each side is written, so sides stay below 256 unless the caller fills bytes
// 13 and 15 itself. A descriptor of 0 means rows are stored from the bottom up.
std::vector<std::uint8_t> tgaHeader(int type, int w, int h, int bits, std::uint8_t descriptor) {
    std::vector<std::uint8_t> b(18, 0);
    b[2] = static_cast<std::uint8_t>(type);
    b[12] = static_cast<std::uint8_t>(w);
    b[14] = static_cast<std::uint8_t>(h);
    b[16] = static_cast<std::uint8_t>(bits);
    b[17] = descriptor;
    return b;
}

TEST(ImportImages, TgaRunLengthAndRowOrder) {
    // 2 x 2, 24 bits, run-length: a run of two blue pixels then two raw ones (red, green),
    // stored bottom row first.
    auto b = tgaHeader(10, 2, 2, 24, 0);
    // In a packet's first byte the top bit marks a run and the other seven hold the count less
    // one: 0x81 repeats one pixel twice, 0x01 is followed by two separate pixels. Colours are
    // stored blue, green, red.
    const std::vector<std::uint8_t> body = {0x81, 255, 0, 0,                // two of B=255
                                            0x01, 0,   0, 255, 0, 255, 0};  // raw red, green
    b.insert(b.end(), body.begin(), body.end());
    std::string error;
    const ImportImage image = decodeImage(b.data(), b.size(), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(image.channels, 3);
    // The bottom row (blue, blue) comes last once rows are top first.
    const std::vector<std::uint8_t> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255};
    EXPECT_EQ(image.pixels, expected);
}

TEST(ImportImages, DamagedOrUnknownImagesGiveReasons) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    auto tgaShort = tgaHeader(2, 4, 4, 24, 0);
    // The header takes 18 of the 30 bytes, leaving 12 for pixels where 4 x 4 x 3 = 48 are needed.
    tgaShort.resize(30);
    auto tgaHuge = tgaHeader(2, 0, 0, 24, 0);
    // The header promises nearly 13 GB of pixels, but the file ends right after it, so the decoder
    // must not take the declared size at face value.
    tgaHuge[12] = 0xFF;
    tgaHuge[13] = 0xFF;
    tgaHuge[14] = 0xFF;
    tgaHuge[15] = 0xFF;
    const std::vector<Case> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"jpeg start only", {0xFF, 0xD8, 0xFF, 0xE0}},
        {"tga cut short", tgaShort},
        {"tga of 65535 x 65535", tgaHuge},
        {"tga of 16 bits", tgaHeader(2, 1, 1, 16, 0)},
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps one case's reason from passing for the next one's.
        std::string error;
        const ImportImage image = decodeImage(c.bytes.data(), c.bytes.size(), error);
        EXPECT_EQ(image.width, 0) << c.what;
        EXPECT_NE(error, "") << c.what;
    }
}

TEST(ImportImages, PowerOfTwoSidesAreTheNearestWithinTheLimit) {
    // The switch lies at the arithmetic middle of two powers, and a tie goes up: between 64 and
    // 128 the middle is 96, so 95 gives 64 and 96 gives 128. The limit applies last: 4000 is
    // nearest to 4096 but is held to 1024.
    const std::vector<std::array<int, 3>> cases = {
        // side, limit, expected
        {1, 1024, 1},      {2, 1024, 2},       {3, 1024, 4},     {5, 1024, 4},     {6, 1024, 8},
        {100, 1024, 128},  {96, 1024, 128},    {95, 1024, 64},   {512, 1024, 512}, {700, 1024, 512},
        {800, 1024, 1024}, {4000, 1024, 1024}, {4000, 256, 256}, {1, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(powerOfTwoSide(c[0], c[1]), c[2]) << c[0] << " within " << c[1];
    }
}

TEST(ImportImages, ResamplingKeepsAPlainColourAndAverages) {
    ImportImage solid;
    solid.width = 300;
    solid.height = 5;
    solid.channels = 3;
    solid.pixels.assign(300 * 5 * 3, 77);
    // The two sides are treated separately: 300 would go to 256 but is held to 128, while 5 goes
    // to 4. The exact 77 in each byte shows that the averaging weights add up to one without
    // rounding drift.
    const ImportImage out = resampleToPowerOfTwo(solid, 128);
    EXPECT_EQ(out.width, 128);
    EXPECT_EQ(out.height, 4);
    for (std::uint8_t v : out.pixels) {
        ASSERT_EQ(v, 77);
    }
    // Stripes of black and white one pixel wide shrink to grey.
    ImportImage stripes;
    stripes.width = 8;
    stripes.height = 1;
    stripes.channels = 3;
    for (int x = 0; x < 8; ++x) {
        for (int c = 0; c < 3; ++c) {
            stripes.pixels.push_back(x % 2 == 0 ? 0 : 255);
        }
    }
    // Each output pixel covers one black and one white column, so its mean is 127.5 and rounding
    // either way is accepted. Picking single pixels instead of averaging would give 0 or 255.
    const ImportImage half = resampleToPowerOfTwo(stripes, 4);
    ASSERT_EQ(half.width, 4);
    for (std::uint8_t v : half.pixels) {
        EXPECT_NEAR(v, 128, 1);
    }
}

TEST(ImportImages, TintMultipliesAndAddsAlphaForTranslucentColours) {
    ImportImage white;
    white.width = white.height = 1;
    white.channels = 3;
    white.pixels = {255, 255, 255};
    // A tint with full alpha leaves the image at three channels. The translucent one further down
    // has to add a fourth, with 0.25 x 255 = 63.75 rounded to 64.
    const ImportImage red = tintImage(white, {1.0, 0.0, 0.0, 1.0});
    EXPECT_EQ(red.channels, 3);
    EXPECT_EQ(red.pixels, (std::vector<std::uint8_t>{255, 0, 0}));
    const ImportImage glass = tintImage(white, {1.0, 1.0, 1.0, 0.25});
    EXPECT_EQ(glass.channels, 4);
    EXPECT_EQ(glass.pixels[3], 64);
}

// ---- texture paths -----------------------------------------------------------------------

TEST(ImportTexturePaths, OnlyInsideTheRootWithTheSameNameBesideTheModelAsFallback) {
    TempFolder tmp;
    const fs::path model = tmp.path() / "models" / "car";
    fs::create_directories(model / "tex");
    fs::create_directories(tmp.path() / "models" / "common");
    // The files' contents differ so that the bytes show which file was opened: 4 is the wheel
    // beside the model, 5 the one in the common folder.
    writeAll(model / "tex" / "paint.png", {1, 2, 3});
    writeAll(model / "wheel.png", {4});
    writeAll(tmp.path() / "models" / "common" / "wheel.png", {5});
    writeAll(tmp.path() / "models" / "common" / "secret.png", {6});
    writeAll(tmp.path() / "outside.png", {7});
    // The link's own path lies inside the root, so comparing path text alone would let it through;
    // the target has to be resolved first.
    fs::create_symlink(tmp.path() / "outside.png", model / "link.png");
    TextureLookup lookup{model, model};
    struct Case {
        std::string reference;
        std::vector<std::uint8_t> bytes;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"tex/paint.png", {1, 2, 3}},
        {"tex\\paint.png", {1, 2, 3}},          // other systems' separator
        {"./tex/../tex/paint.png", {1, 2, 3}},  // stays inside
        {"file://tex/paint.png", {1, 2, 3}},
        {"../common/wheel.png", {4}},  // outside: the name beside the model
        {"C:\\art\\wheel.png", {4}},   // absolute elsewhere: likewise
        {"/etc/../wheel.png", {4}},
        {"../common/secret.png", {}},  // outside, and nothing of that name beside it
        {"../../outside.png", {}},
        {"link.png", {}},  // a link that leads out
        {"..", {}},
        {"", {}},
        {"missing.png", {}},
    };
    for (const Case& c : cases) {
        const TextureFile file = readTextureFile(c.reference, lookup);
        EXPECT_EQ(file.bytes, c.bytes) << c.reference;
        // Exactly one of the two outcomes is allowed: bytes with no error, or an error with no
        // bytes.
        EXPECT_EQ(file.error.empty(), !c.bytes.empty()) << c.reference << ": " << file.error;
    }
    // A wider root lets the sibling folder in.
    TextureLookup wide{model, tmp.path() / "models"};
    EXPECT_EQ(readTextureFile("../common/secret.png", wide).bytes, (std::vector<std::uint8_t>{6}));
    EXPECT_TRUE(readTextureFile("../../outside.png", wide).bytes.empty());
}

// ---- meshes and skins --------------------------------------------------------------------

TEST(ImportMeshSplit, PiecesStayWithinTheLimitAndKeepEveryTriangleInOrder) {
    // A strip-like band of 100000 vertices: every triangle uses three neighbours.
    const std::size_t vertices = 100000;
    // This gives 99998 triangles, each sharing two vertices with the next, so wherever the mesh is
    // cut some vertices must appear in both pieces.
    std::vector<std::uint32_t> indices;
    for (std::uint32_t v = 0; v + 2 < vertices; ++v) {
        indices.insert(indices.end(), {v, v + 1, v + 2});
    }
    // Valid numbers end at 99999. One bad index drops the whole triangle, which is counted once in
    // invalid.
    indices.insert(indices.end(), {0, 1, 100000});  // names a vertex the mesh lacks
    std::size_t invalid = 0;
    const auto chunks = splitMesh(indices, vertices, MESH_MAX_VERTICES, invalid);
    EXPECT_EQ(invalid, 1u);
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<std::uint32_t> back;
    for (const MeshChunk& c : chunks) {
        EXPECT_LE(c.vertices.size(), MESH_MAX_VERTICES);
        // A piece's indices are local to it, and its vertices list maps them back to the mesh's
        // numbers. The bound is asserted first because the next line would otherwise read past the
        // list.
        for (std::uint32_t i : c.indices) {
            ASSERT_LT(i, c.vertices.size());
            back.push_back(c.vertices[i]);
        }
    }
    // Taking off the bad triangle leaves just what the pieces must give back, in the original
    // order.
    indices.resize(indices.size() - 3);
    EXPECT_EQ(back, indices);
    // A small mesh is one piece; no triangle at all gives none.
    EXPECT_EQ(splitMesh({0, 1, 2}, 3, MESH_MAX_VERTICES, invalid).size(), 1u);
    EXPECT_TRUE(splitMesh({}, 3, MESH_MAX_VERTICES, invalid).empty());
}

TEST(ImportSkinWeights, ThreeStrongestRenormalisedInRunsThatGiveBackEveryVertex) {
    std::vector<std::vector<Influence>> in = {
        {{0, 1.0}},                                // one bone
        {{0, 0.1}, {1, 0.2}, {2, 0.3}, {3, 0.4}},  // four: bone 0 goes
        {{1, 0.5}, {2, 0.5}},                      // two
        {},                                        // none: the fallback
        {{0, 1.0}},                                // same as vertex 0
        {{2, -1.0}, {1, std::nan("")}},            // nothing usable
        {{1, 0.25}, {1, 0.25}, {2, 0.5}},          // a bone named twice
    };
    // The mesh has 3 bones, and -1 is the bone given to vertices without usable weights. Only
    // vertex 1 has more than three influences; vertices 3 and 5 have nothing usable.
    const SkinLayout layout = layoutSkin(in, 3, -1);
    EXPECT_EQ(layout.limitedVertices, 1);
    EXPECT_EQ(layout.unweightedVertices, 2);
    ASSERT_EQ(layout.order.size(), in.size());
    // Rebuild each vertex's weights from the runs.
    std::vector<std::map<int, int>> got(in.size());
    for (const BoneRun& r : layout.runs) {
        // A run covers positions in layout.order, not vertex numbers, so order translates each
        // position. Weights are added because several runs may name the same bone for one vertex.
        for (std::uint32_t i = r.first; i < r.first + r.count; ++i) {
            got[layout.order[i]][r.bone] += r.weight;
        }
    }
    // Weights are whole numbers that total 1024. For vertex 1, 0.2 / 0.9 x 1024 = 227.6 gives 228,
    // and the other two give 341 and 455, which add up to 1024. The bone named twice has its two
    // quarters merged into 512.
    const std::vector<std::map<int, int>> expected = {
        {{0, 1024}},          {{1, 228}, {2, 341}, {3, 455}},  // 0.2, 0.3, 0.4 over 0.9
        {{1, 512}, {2, 512}}, {{-1, 1024}},
        {{0, 1024}},          {{-1, 1024}},
        {{1, 512}, {2, 512}},
    };
    for (std::size_t v = 0; v < in.size(); ++v) {
        EXPECT_EQ(got[v], expected[v]) << "vertex " << v;
        int sum = 0;
        for (const auto& [bone, w] : got[v]) {
            sum += w;
        }
        // The total must be exact: rounding each share by itself could leave it one off.
        EXPECT_EQ(sum, WEIGHT_ONE) << "vertex " << v;
    }
    // Equal weights of a bone lie side by side: vertices 0 and 4 share one run of bone 0.
    int bone0Runs = 0;
    for (const BoneRun& r : layout.runs) {
        bone0Runs += r.bone == 0 && r.weight == 1024 ? 1 : 0;
    }
    EXPECT_EQ(bone0Runs, 1);
}

// ---- key tracks --------------------------------------------------------------------------

TEST(ImportKeyTracks, MillisecondsCleanedAndLoopedToTheRunLength) {
    int invalid = 0;
    // The keys are out of order on purpose, and 500.4 and 500.2 both round to 500 ms. The last two
    // are invalid, one for its time and one for its value.
    const std::vector<Key<V3>> keys = {
        {500.4, {1, 0, 0}},
        {0.0, {0, 0, 0}},
        {500.2, {2, 0, 0}},  // same millisecond: the later (500.4) wins
        {1000.0, {0, 0, 0}},
        {std::nan(""), {9, 9, 9}},
        {1200.0, {std::numeric_limits<double>::infinity(), 0, 0}}};
    const MsTrack<V3> once = positionTrack(keys, 2.0, 1000.0, 0.0, invalid);
    EXPECT_EQ(invalid, 2);
    EXPECT_EQ(once.times, (std::vector<std::uint32_t>{0, 500, 1000}));
    // Had the key at 500.2 won, this would be 4.
    EXPECT_EQ(once.values[1].x, 2.0);  // the key at 500.4, scaled by 2
    invalid = 0;
    const MsTrack<V3> looped = positionTrack(keys, 1.0, 1000.0, 3000.0, invalid);
    // Three passes of 1000 ms fill the 3000. The end of one pass and the start of the next fall on
    // the same millisecond, and only one key is kept there, so times still rise strictly.
    EXPECT_EQ(looped.times, (std::vector<std::uint32_t>{0, 500, 1000, 1500, 2000, 2500, 3000}));
    for (std::size_t i = 1; i < looped.times.size(); ++i) {
        ASSERT_LT(looped.times[i - 1], looped.times[i]);
    }
    // Orientations come out unit length and each in the hemisphere of the one before.
    const std::vector<Key<Q4>> turns = {{0.0, {0, 0, 0, 2}}, {100.0, {0, 0, 0, -1}}};
    const MsTrack<Q4> q = rotationTrack(turns, 100.0, 0.0, invalid);
    ASSERT_EQ(q.values.size(), 2u);
    EXPECT_EQ(q.values[0], (Q4{0, 0, 0, 1}));
    EXPECT_EQ(q.values[1], (Q4{0, 0, 0, 1}));
}

// ---- transforms --------------------------------------------------------------------------

TEST(ImportTransforms, DecompositionGivesBackTrsAndFlagsAShear) {
    Decomposed d;
    d.translation = {1, -2, 3};
    d.rotation = quatNormalized({0.2, 0.4, 0.1, 0.9});
    d.scale = {2, 0.5, 3};
    const Decomposed back = decompose(compose(d));
    EXPECT_TRUE(back.exact);
    // Matrices are compared, not the separate parts, because different parts can describe the same
    // transform: a quaternion and its negative are one rotation.
    const Mat4d again = compose(back);
    const Mat4d original = compose(d);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(again.m[i], original.m[i], 1e-9);
    }
    Decomposed mirror = d;
    // A rotation cannot hold a reflection, so the minus sign has to end up in the scale. That
    // still rebuilds the matrix, so it counts as exact.
    mirror.scale = {-1, 1, 1};
    EXPECT_TRUE(decompose(compose(mirror)).exact);
    Mat4d shear;
    shear.at(0, 1) = 0.5;
    EXPECT_FALSE(decompose(shear).exact);
    Mat4d flat;
    // A zero scale flattens one axis, and its direction can no longer be read from the matrix.
    flat.at(2, 2) = 0.0;
    EXPECT_FALSE(decompose(flat).exact);
}

// ---- the model check ---------------------------------------------------------------------

ImportModel twoNodes() {
    // Each link is stated from both sides, in the parent's child list and in the child's parent
    // field, and the two must agree. The mesh is placed on node 1. Every damage case starts from
    // this model.
    ImportModel m;
    m.nodes.resize(2);
    m.nodes[0].children = {1};
    m.nodes[1].parent = 0;
    m.materials.resize(1);
    ImportMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2};
    m.meshes.push_back(mesh);
    m.instances.push_back({0, 1});
    return m;
}

TEST(ImportModelCheck, InconsistentModelsAreRefusedWithAReason) {
    // The undamaged model must pass first, or the cases below could be refused for a reason they
    // share.
    EXPECT_EQ(checkModel(twoNodes()), "");
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*damage)(ImportModel&);
    };
    const std::vector<Case> cases = {
        {"no nodes", [](ImportModel& m) { m.nodes.clear(); }},
        {"a cycle", [](ImportModel& m) { m.nodes[0].parent = 1; }},
        {"a child listed twice",
         [](ImportModel& m) {
             m.nodes[0].children = {1, 1};
         }},
        {"a child of another parent", [](ImportModel& m) { m.nodes[1].children = {0}; }},
        {"an unlisted node", [](ImportModel& m) { m.nodes[0].children.clear(); }},
        {"a placement past the meshes", [](ImportModel& m) { m.instances[0].mesh = 5; }},
        {"a material past the list", [](ImportModel& m) { m.meshes[0].material = 1; }},
        {"a bone without a node", [](ImportModel& m) { m.meshes[0].bones.push_back({}); }},
        {"a matrix with NaN", [](ImportModel& m) { m.nodes[1].local.m[3] = std::nan(""); }},
        {"an image of the wrong size",
         [](ImportModel& m) {
             ImportImage im;
             // The sides say 4 x 4 but no pixels are added, so size and data disagree.
             im.width = 4;
             im.height = 4;
             m.materials[0].texture = im;
         }},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps the damages from piling up.
        ImportModel m = twoNodes();
        c.damage(m);
        EXPECT_NE(checkModel(m), "") << c.what;
    }
}

TEST(ImportSceneWriter, AnInconsistentModelWritesNoFile) {
    TempFolder tmp;
    ImportModel m = twoNodes();
    // Nodes 0 and 1 are now each other's parent. The check has to come before the output is
    // opened, otherwise an empty scene file would be left behind.
    m.nodes[0].parent = 1;
    ExportOptions options;
    options.scene = tmp.path() / "x.m3g";
    options.textureFolder = tmp.path();
    DropList drops;
    const ExportSummary s = writeScene(m, options, drops);
    EXPECT_NE(s.error, "");
    EXPECT_FALSE(fs::exists(options.scene));
}

}  // namespace
}  // namespace brisquel::importer
