// The M3G writer: section layout, lengths and checksums as an independent parser sees them,
// files of every class the tests' checker accepts, chosen object indices, the damage options a
// reader test uses, and the misuse the writer refuses.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "scenedata/m3gcheck.h"
#include "scenewriter/m3g_writer.h"
#include "scenewriter/scene_builder.h"

namespace brisquel::m3gw {
namespace {

using brisquel::testing::m3gcheck;

// Reads four bytes, lowest first: 0x10 0x02 0x00 0x00 gives 16 + 2 * 256 = 528. The top byte is
// widened to uint32_t before its shift because a byte of 128 or more shifted by 24 does not fit a
// signed int. There is no bounds check, so at + 3 must lie inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// One object as stored in a section: its type byte and its body. The five bytes in front of the
// body (type and length) are not part of data.
struct ParsedObject {
    uint8_t type;
    std::vector<uint8_t> data;
};

// One section after parsing. total counts the whole section, framing included, so it is also the
// step to the next section. uncompressed counts the object bytes alone, as they are after
// inflating.
struct ParsedSection {
    uint8_t scheme = 0;
    uint32_t total = 0;
    uint32_t uncompressed = 0;
    bool checksumOk = false;
    std::vector<ParsedObject> objects;
};

// A parser written from the format description alone, independent of the writer.
std::vector<ParsedSection> parse(const std::vector<uint8_t>& file) {
    static const uint8_t ident[12] = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38,
                                      0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // Faults are recorded as test failures, and the sections read so far are still returned.
    // Callers therefore assert the section count before they index into the result.
    std::vector<ParsedSection> out;
    if (file.size() < 12 || std::memcmp(file.data(), ident, 12) != 0) {
        ADD_FAILURE() << "bad identifier";
        return out;
    }
    size_t pos = 12;
    // Thirteen bytes is the smallest section: 1 for the scheme, 4 for the total length, 4 for the
    // uncompressed length and 4 for the checksum. A shorter tail ends the loop and is caught by
    // the check on pos after it.
    while (pos + 13 <= file.size()) {
        ParsedSection s;
        s.scheme = file[pos];
        s.total = le32(file, pos + 1);
        s.uncompressed = le32(file, pos + 5);
        // This must come before the arithmetic below. A total under 13 would make the payload
        // range run backwards, and a total of 0 would keep pos where it is forever.
        if (s.total < 13 || pos + s.total > file.size()) {
            ADD_FAILURE() << "section overruns the file";
            return out;
        }
        // The checksum covers the section from its scheme byte up to the checksum itself, in the
        // stored form, so compressed data is summed before it is inflated. The inner adler32 call
        // with Z_NULL returns the start value of the sum.
        const uLong sum = adler32(adler32(0L, Z_NULL, 0), &file[pos], s.total - 4);
        s.checksumOk = sum == le32(file, pos + s.total - 4);
        // The payload lies between the 9 bytes of scheme and lengths and the 4 bytes of checksum.
        // A section with a total of 20 holds 7 payload bytes.
        std::vector<uint8_t> data(file.begin() + static_cast<long>(pos) + 9,
                                  file.begin() + static_cast<long>(pos + s.total - 4));
        if (s.scheme == 1) {
            std::vector<uint8_t> inflated(s.uncompressed);
            // size goes in as the room in the buffer and comes back as the bytes written. Checking
            // both the result and the size shows that the declared length is exact, not merely
            // large enough.
            uLongf size = s.uncompressed;
            EXPECT_EQ(uncompress(inflated.data(), &size, data.data(), data.size()), Z_OK);
            EXPECT_EQ(size, s.uncompressed);
            data = inflated;
        }
        // Each object is a type byte, a 32-bit body length and the body, so the next one starts 5
        // + len bytes further on.
        for (size_t op = 0; op + 5 <= data.size();) {
            const uint32_t len = le32(data, op + 1);
            EXPECT_LE(op + 5 + len, data.size());
            s.objects.push_back(
                {data[op], std::vector<uint8_t>(data.begin() + static_cast<long>(op) + 5,
                                                data.begin() + static_cast<long>(op + 5 + len))});
            op += 5 + len;
        }
        out.push_back(std::move(s));
        pos += s.total;
    }
    // Sections have to fill the file exactly, since the loop also ends quietly when fewer than 13
    // bytes remain.
    EXPECT_EQ(pos, file.size()) << "bytes after the last section";
    return out;
}

std::string tempFile(const std::vector<uint8_t>& bytes) {
    // mkstemp replaces the six X characters in place, so the name has to be a writable array and
    // not a string literal. The file stays on disk until the caller removes it.
    char name[] = "/tmp/m3gwriterXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return name;
}

nlohmann::json validate(const std::vector<uint8_t>& bytes) {
    const std::string path = tempFile(bytes);
    nlohmann::json info = m3gcheck(path);
    // The file is removed before the result is judged, so a failing check leaves nothing behind in
    // /tmp.
    std::remove(path.c_str());
    // This check matters to callers that index the returned value directly. A null value indexed
    // with "problems" yields another null, which counts as empty, so without a failure here a
    // checker that did not run would look like a file with no problems.
    EXPECT_FALSE(info.is_null()) << "the checker did not run: "
                                 << brisquel::testing::m3gcheckPath();
    return info;
}

// A small textured triangle mesh: returns the mesh's index.
ObjectIndex addTriangle(Writer& w, ObjectIndex image) {
    // Seven objects are added, each before the ones that refer to it, because the writer refuses a
    // reference to an index not yet used. The mesh comes last, so its index is the first new index
    // plus 6. The padding test depends on that count.
    const ObjectIndex tex = w.addTexture2D({.image = image});
    Appearance app;
    app.textures = {tex};
    const ObjectIndex look = w.addAppearance(app);
    VertexArray pos;
    pos.values = {0, 0, 0, 100, 0, 0, 0, 100, 0};
    VertexArray uv;
    uv.componentCount = 2;
    uv.values = {0, 0, 1, 0, 0, 1};
    VertexBuffer vb;
    vb.positions = w.addVertexArray(pos);
    // The texture coordinates are added while the vertex buffer is being filled in, which is still
    // before addVertexBuffer takes the next index.
    vb.texCoords = {{w.addVertexArray(uv)}};
    const ObjectIndex buffer = w.addVertexBuffer(vb);
    TriangleStripArray strips;
    strips.stripLengths = {3};
    const ObjectIndex tsa = w.addTriangleStripArray(strips);
    Mesh m;
    m.vertexBuffer = buffer;
    m.submeshes = {{tsa, look}};
    return w.addMesh(m);
}

// Indices start at 1 with the header, so the two references are 2 and 3, the first triangle takes
// 4 to 10, the second takes 11 to 17, and the world is 18. The sections for the header and the
// references come from the writer itself; beginSection is called only for the two after them.
TEST(M3gWriter, SectionsHoldTheHeaderAloneThenTheReferencesThenTheCallersObjects) {
    Writer w("writer test");
    const ObjectIndex png = w.addExternalReference("a.png");
    const ObjectIndex bmp = w.addExternalReference("b.bmp");
    w.beginSection(Compression::None);
    const ObjectIndex first = addTriangle(w, png);
    w.beginSection(Compression::Zlib);
    const ObjectIndex second = addTriangle(w, bmp);
    World world;
    world.group.children = {first, second};
    w.addWorld(world);
    const std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(w.error().empty()) << w.error();
    const std::vector<ParsedSection> sections = parse(bytes);
    // An assertion and not an expectation, because the lines below index sections 0 to 3.
    ASSERT_EQ(sections.size(), 4u);
    for (const ParsedSection& s : sections) {
        EXPECT_TRUE(s.checksumOk);
        if (s.scheme == 0) {
            // Without compression the payload is stored as it is, so the two lengths differ by
            // exactly the 13 bytes of framing. For zlib sections parse has already compared the
            // declared length with the inflated size.
            EXPECT_EQ(s.uncompressed, s.total - 13);
        }
    }
    EXPECT_EQ(sections[0].scheme, 0);
    ASSERT_EQ(sections[0].objects.size(), 1u);
    EXPECT_EQ(sections[0].objects[0].type, TYPE_HEADER);
    const std::vector<uint8_t>& header = sections[0].objects[0].data;
    EXPECT_EQ(header[0], 1);  // version 1.0
    EXPECT_EQ(header[1], 0);
    EXPECT_EQ(header[2], 1);  // has external references
    // The file size in the header covers every section, including compressed ones, so it can only
    // be right if it is filled in once all section lengths are known.
    EXPECT_EQ(le32(header, 3), bytes.size());
    // The text starts at byte 11, after two version bytes, one flag byte and two 32-bit sizes. It
    // ends with a zero byte, which is where the string constructor stops.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[11])), "writer test");
    ASSERT_EQ(sections[1].objects.size(), 2u);
    EXPECT_EQ(sections[1].objects[0].type, TYPE_EXTERNAL_REFERENCE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sections[1].objects[1].data.data())),
              "b.bmp");
    EXPECT_EQ(sections[2].scheme, 0);
    EXPECT_EQ(sections[3].scheme, 1);
    // The world refers to both meshes, so it has to be the last object added, and it lands in the
    // section that was open at that time.
    EXPECT_EQ(sections[3].objects.back().type, TYPE_WORLD);

    // The layout report agrees with the file, and object indices count across sections.
    ASSERT_EQ(w.layout().size(), 4u);
    EXPECT_EQ(w.layout()[1].firstObject, 2u);
    EXPECT_EQ(w.layout()[2].firstObject, 4u);
    // The first triangle's mesh, index 10, closes its section, so the next section opens with
    // object 11.
    EXPECT_EQ(w.layout()[3].firstObject, first + 1);
    // Offsets in the layout count from the start of the file, so the first section begins after
    // the 12-byte identifier.
    size_t offset = 12;
    for (size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(w.layout()[i].offset, offset);
        EXPECT_EQ(w.layout()[i].totalLength, sections[i].total);
        offset += sections[i].total;
    }
    // The second validate call runs only when the expectation fails, because gtest evaluates the
    // streamed message only then.
    EXPECT_TRUE(validate(bytes)["problems"].empty()) << validate(bytes)["problems"].dump();
}

TEST(M3gWriter, AFileWithoutReferencesSaysSoAndHasNoReferenceSection) {
    Writer w;
    // No beginSection call is needed: the image gets a section of its own after the header. Six
    // pixel bytes are 2 * 1 pixels of 3 bytes each, the default format.
    w.addImage2D({.width = 2, .height = 1, .pixels = {1, 2, 3, 4, 5, 6}});
    const std::vector<ParsedSection> sections = parse(w.build());
    ASSERT_EQ(sections.size(), 2u);
    // Byte 2 of the header body is the flag for external references, the same byte that is 1 in
    // the test above.
    EXPECT_EQ(sections[0].objects[0].data[2], 0);
    EXPECT_EQ(sections[1].objects[0].type, TYPE_IMAGE2D);
}

// Every class with its optional parts: the checker parses each one to its exact length.
TEST(M3gWriter, EveryClassWithItsOptionalFieldsPassesTheValidator) {
    Writer w;
    const ObjectIndex ref = w.addExternalReference("tex.png");
    w.beginSection(Compression::Zlib);
    const ObjectIndex rgb = w.addImage2D(
        {.format = IMAGE_RGB, .width = 2, .height = 2, .pixels = std::vector<uint8_t>(12, 7)});
    // With a palette the pixels are indices, one byte each. The 8 palette bytes make two RGBA
    // entries, so the pixel values may be 0 or 1.
    const ObjectIndex pal = w.addImage2D({.format = IMAGE_RGBA,
                                          .width = 2,
                                          .height = 2,
                                          .palette = std::vector<uint8_t>(8, 9),
                                          .pixels = {0, 1, 1, 0}});
    // A mutable image may be given without pixels; the 4 by 4 size alone describes it.
    w.addImage2D({.format = IMAGE_LUMINANCE, .isMutable = true, .width = 4, .height = 4});
    Texture2D tex;
    tex.transform.component = ComponentTransform{};
    // Component and general transforms are independent optional parts, and setting both here makes
    // the writer emit both. The matrix is the identity.
    tex.transform.general = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    tex.image = pal;
    tex.wrapS = WRAP_CLAMP;
    const ObjectIndex t1 = w.addTexture2D(tex);
    const ObjectIndex t2 = w.addTexture2D({.image = ref});
    const ObjectIndex t3 = w.addTexture2D({.image = rgb});
    Appearance app;
    app.compositingMode = w.addCompositingMode({});
    app.polygonMode = w.addPolygonMode({});
    app.material = w.addMaterial({.vertexColorTracking = true});
    app.textures = {t1, t2, t3};
    const ObjectIndex look = w.addAppearance(app);

    VertexArray pos{.componentSize = 2, .componentCount = 3, .values = {}};
    VertexArray nrm{.componentSize = 1, .componentCount = 3, .values = {}};
    VertexArray col{.componentSize = 1, .componentCount = 4, .values = {}};
    VertexArray uv{.componentSize = 2, .componentCount = 2, .values = {}};
    // Three hundred vertices put some indices above 255, which the strips below need to reach the
    // 16-bit encodings. The values touch the ends of each component size: -32768 and 32767 for two
    // bytes, and both -128 and 255 for one byte, since a one-byte array may hold signed normals or
    // unsigned colours.
    for (int i = 0; i < 300; ++i) {
        pos.values.insert(pos.values.end(), {i * 10 - 1500, -32768 + i, 32767 - i});
        nrm.values.insert(nrm.values.end(), {-128, 0, 127});
        col.values.insert(col.values.end(), {255, 128, 0, 255});
        uv.values.insert(uv.values.end(), {i, -i});
    }
    VertexBuffer vb;
    vb.positions = w.addVertexArray(pos);
    vb.positionBias = {1.0f, -2.0f, 0.5f};
    vb.positionScale = 0.25f;
    vb.normals = w.addVertexArray(nrm);
    vb.colors = w.addVertexArray(col);
    // Two coordinate sets share the same values; the second adds its own bias and scale, while the
    // first keeps the defaults.
    vb.texCoords = {{w.addVertexArray(uv)}, {w.addVertexArray(uv), {0.5f, 0, 0}, 2.0f}};
    const ObjectIndex buffer = w.addVertexBuffer(vb);
    // Implicit strips of each start-index width, explicit lists of each index width.
    const ObjectIndex s1 = w.addTriangleStripArray({.startIndex = 10, .stripLengths = {5, 3}});
    // Without a given encoding the writer picks the width from the start index: 10 above fits a
    // byte and is counted as encoding 1, while 290 does not and is counted as encoding 2. The
    // strip uses vertices 290 to 293, still below 300.
    const ObjectIndex s2 = w.addTriangleStripArray({.startIndex = 290, .stripLengths = {4}});
    const ObjectIndex s3 =
        w.addTriangleStripArray({.encoding = 0, .startIndex = 0, .stripLengths = {3}});
    // The same choice is made for explicit lists from their largest index: 3 gives encoding 129
    // and 299 gives 130. Encodings 0 and 128 have to be asked for by name.
    const ObjectIndex s4 = w.addTriangleStripArray({.indices = {0, 1, 2, 3}, .stripLengths = {4}});
    const ObjectIndex s5 = w.addTriangleStripArray({.indices = {299, 0, 256}, .stripLengths = {3}});
    const ObjectIndex s6 =
        w.addTriangleStripArray({.encoding = 128, .indices = {5, 6, 7}, .stripLengths = {3}});

    const ObjectIndex ctrl = w.addAnimationController({.referenceWorldTime = 1000});
    const ObjectIndex kTrans = w.addKeyframeSequence(
        {.times = {0, 500, 1000}, .values = {0, 0, 0, 100, 0, 0, 100, 100, 0}});
    // The number of values is the number of times multiplied by the component count, here 2 * 4 =
    // 8. The sequence before it has 3 * 3 = 9.
    const ObjectIndex kOrient = w.addKeyframeSequence({.interpolation = INTERPOLATION_SLERP,
                                                       .componentCount = 4,
                                                       .times = {0, 1000},
                                                       .values = {0, 0, 0, 1, 0, 1, 0, 0}});
    const ObjectIndex kVis = w.addKeyframeSequence({.interpolation = INTERPOLATION_STEP,
                                                    .componentCount = 1,
                                                    .times = {0, 250, 750},
                                                    .values = {1, 0, 1}});
    // Encodings 1 and 2 store integers in quantised instead of floats in values, with one bias and
    // one scale per component. The count rule stays the same: 2 keys of 3 components are 6
    // integers.
    const ObjectIndex kQuant8 = w.addKeyframeSequence({.encoding = 1,
                                                       .componentCount = 3,
                                                       .times = {0, 10},
                                                       .vectorBias = {0, 0, 0},
                                                       .vectorScale = {1, 1, 1},
                                                       .quantised = {1, 2, 3, 4, 5, 6}});
    // The value 60000 does not fit one byte and lies above the signed 16-bit range, so this
    // sequence covers the upper half of the unsigned 16-bit range.
    const ObjectIndex kQuant16 = w.addKeyframeSequence({.encoding = 2,
                                                        .componentCount = 2,
                                                        .times = {5},
                                                        .vectorBias = {0, 1},
                                                        .vectorScale = {2, 2},
                                                        .quantised = {60000, 7}});
    std::vector<ObjectIndex> tracks;
    // The first element is spelled out as a pair so that the type of the list can be deduced; the
    // others are then converted to it. The order fixes the positions in tracks that are used
    // below, for example tracks[2] for visibility.
    for (auto [seq, prop] : {std::pair{kTrans, PROPERTY_TRANSLATION},
                             {kOrient, PROPERTY_ORIENTATION},
                             {kVis, PROPERTY_VISIBILITY},
                             {kQuant8, PROPERTY_SCALE},
                             {kQuant16, 256u}}) {
        tracks.push_back(w.addAnimationTrack(
            {.keyframeSequence = seq, .animationController = ctrl, .property = prop}));
    }

    Mesh mesh;
    // The second user parameter has an empty value and still counts, which gives the total of 2
    // checked at the end.
    mesh.node.transform.object = {.userId = 7,
                                  .animationTracks = {tracks[0], tracks[1]},
                                  .userParameters = {{1, {1, 2, 3}}, {2, {}}}};
    mesh.node.transform.component = ComponentTransform{{100, 0, 0}, {1, 2, 1}, 90, {0, 1, 0}};
    mesh.vertexBuffer = buffer;
    // A strip of n corners gives n - 2 triangles, so these submeshes hold 4 + 2 + 1 + 2 + 1 + 1 =
    // 11. The 0 beside s2 is a null reference: a submesh may go without an appearance.
    mesh.submeshes = {{s1, look}, {s2, 0}, {s3, look}, {s4, look}, {s5, look}, {s6, look}};
    const ObjectIndex meshIndex = w.addMesh(mesh);

    // The inner bone is added first because a group can only name children that already exist.
    // Bone b2 therefore has a lower index than its parent b1.
    Group bone2;
    bone2.node.transform.object.animationTracks = {tracks[1]};
    const ObjectIndex b2 = w.addGroup(bone2);
    Group bone1;
    bone1.children = {b2};
    const ObjectIndex b1 = w.addGroup(bone1);
    SkinnedMesh skin;
    skin.mesh.vertexBuffer = buffer;
    skin.mesh.submeshes = {{s1, look}};
    skin.skeleton = b1;
    // Three records name only two bones, with b2 used twice. The checker counts records, hence the
    // expected 3 for boneReferences.
    skin.bones = {{b1, 0, 150, 1024}, {b2, 100, 200, 512}, {b2, 0, 10, 1}};
    const ObjectIndex skinned = w.addSkinnedMesh(skin);

    Camera generic;
    generic.projection = PROJECTION_GENERIC;
    generic.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Alignment targets are object references as well, so the mesh and the bone have to be added
    // before this camera.
    generic.node.alignment = NodeAlignment{145, 146, meshIndex, b1};
    const ObjectIndex cam1 = w.addCamera(generic);
    Camera parallel;
    parallel.projection = PROJECTION_PARALLEL;
    parallel.node.transform.object.animationTracks = {tracks[2]};
    const ObjectIndex cam2 = w.addCamera(parallel);
    std::vector<ObjectIndex> lights;
    // One light of each mode, because the mode count at the end expects exactly one of each.
    for (uint8_t mode :
         {LIGHT_MODE_AMBIENT, LIGHT_MODE_DIRECTIONAL, LIGHT_MODE_OMNI, LIGHT_MODE_SPOT}) {
        Light l;
        l.mode = mode;
        l.node.transform.object.animationTracks = {tracks[3], tracks[4]};
        lights.push_back(w.addLight(l));
    }
    World world;
    world.group.children = {meshIndex, skinned,   cam1,      cam2,
                            lights[0], lights[1], lights[2], lights[3]};
    // The active camera is also one of the world's children above.
    world.activeCamera = cam2;
    w.addWorld(world);

    const std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(w.error().empty()) << w.error();
    const nlohmann::json info = validate(bytes);
    EXPECT_TRUE(info["problems"].empty()) << info["problems"].dump();
    EXPECT_TRUE(info["notes"].empty()) << info["notes"].dump();
    EXPECT_EQ(info["schemes"], nlohmann::json::array({0, 0, 1}));
    EXPECT_EQ(info["boneReferences"], 3);
    // Strips: 3+1 +2 +1 +2 +1 +1 in the mesh and 4 more in the skinned mesh's first submesh
    // (the checker counts each TriangleStripArray once).
    EXPECT_EQ(info["triangles"], 3 + 1 + 2 + 1 + 2 + 1 + 1);
    EXPECT_EQ(info["stripEncodings"],
              nlohmann::json({{"0", 1}, {"1", 1}, {"2", 1}, {"128", 1}, {"129", 1}, {"130", 1}}));
    // interpolation/encoding/components
    EXPECT_EQ(info["keyframeSequences"],
              nlohmann::json(
                  {{"176/0/3", 1}, {"176/1/3", 1}, {"176/2/2", 1}, {"177/0/4", 1}, {"180/0/1", 1}}));
    EXPECT_EQ(info["lightModes"], nlohmann::json({{"128", 1}, {"129", 1}, {"130", 1}, {"131", 1}}));
    EXPECT_EQ(info["cameraProjections"], nlohmann::json({{"48", 1}, {"49", 1}}));
    EXPECT_EQ(info["userParameters"], 2);
}

// The header is 1 and the reference is 2, so the next free index is 3 and padTo(5) adds two filler
// objects, 3 and 4.
TEST(M3gWriter, PadToPlacesTheNextObjectAtTheChosenIndex) {
    Writer w;
    const ObjectIndex png = w.addExternalReference("car.png");
    EXPECT_TRUE(w.padTo(5));
    EXPECT_EQ(w.nextIndex(), 5u);
    EXPECT_TRUE(w.padTo(5));  // already there: nothing added
    EXPECT_EQ(w.nextIndex(), 5u);
    // padTo is given the index of the first of the seven objects: starting at 7, the mesh lands on
    // 13.
    ASSERT_TRUE(w.padTo(13 - 6));  // a triangle mesh is the last of seven objects
    const ObjectIndex mesh = addTriangle(w, png);
    EXPECT_EQ(mesh, 13u);
    // Index 13 is taken and the next free one is 14. The call refuses and adds nothing, and the
    // writer stays usable, as the rest of the test shows.
    EXPECT_FALSE(w.padTo(13));
    EXPECT_EQ(w.nextIndex(), 14u);
    ASSERT_TRUE(w.padTo(21 - 6));
    const ObjectIndex next = addTriangle(w, png);
    EXPECT_EQ(next, 21u);

    const std::vector<uint8_t> bytes = w.build();
    std::vector<uint8_t> types;
    for (const ParsedSection& s : parse(bytes)) {
        for (const ParsedObject& o : s.objects) {
            types.push_back(o.type);
        }
    }
    ASSERT_EQ(types.size(), 21u);
    // Object indices count from 1 and the vector from 0, hence the - 1. Index 4 was never
    // requested by the test, so its type shows what padding is made of.
    EXPECT_EQ(types[13 - 1], TYPE_MESH);
    EXPECT_EQ(types[21 - 1], TYPE_MESH);
    EXPECT_EQ(types[4 - 1], TYPE_POLYGON_MODE);
    EXPECT_TRUE(validate(bytes)["problems"].empty());
}

// Each kind of damage is tried on a plain and on a zlib section, six files in all. A lone default
// group is enough content for the checker to have something to measure.
TEST(M3gWriter, DamageOptionsBreakExactlyWhatTheySay) {
    struct Case {
        const char* name;
        SectionDamage damage;
        const char* problem;  // what the checker must report
    };
    const Case cases[] = {
        {"checksum", {.badChecksum = true}, "checksum 0x"},
        {"length", {.uncompressedLength = 5}, "uncompressedLength 5,"},
        {"scheme", {.schemeByte = 2}, "compression scheme 2"},
    };
    for (const Case& c : cases) {
        for (Compression compression : {Compression::None, Compression::Zlib}) {
            SCOPED_TRACE(std::string(c.name) + (compression == Compression::Zlib ? " zlib" : ""));
            Writer w;
            w.beginSection(compression, c.damage);
            w.addGroup({});
            const std::vector<uint8_t> bytes = w.build();
            ASSERT_FALSE(bytes.empty());
            // Section 0 is the header and there are no external references, so the damaged section
            // is number 1.
            const size_t at = w.layout()[1].offset;
            if (c.damage.schemeByte) {
                EXPECT_EQ(bytes[at], 2);
            }
            // The damage is the one problem (an unknown scheme loses the section's objects too,
            // which a reader cannot tell from a section that held none).
            const nlohmann::json problems = validate(bytes)["problems"];
            // Exactly one problem also means that the checksum is computed over the damaged bytes:
            // a wrong length or scheme with a stale checksum would be reported twice.
            ASSERT_EQ(problems.size(), 1u) << problems.dump();
            EXPECT_NE(problems[0].get<std::string>().find(c.problem), std::string::npos)
                << problems.dump();
        }
    }
}

// Each case makes one mistake on a fresh writer and keeps the rest of the call valid, so the error
// can only come from the rule named. The lambdas capture nothing, which lets them convert to plain
// function pointers.
TEST(M3gWriter, MisuseSetsAnErrorAndBuildsNothing) {
    struct Case {
        const char* name;
        void (*misuse)(Writer&);
    };
    const Case cases[] = {
        {"forward reference", [](Writer& w) { w.addGroup({.children = {w.nextIndex() + 1}}); }},
        {"self reference", [](Writer& w) { w.addGroup({.children = {w.nextIndex()}}); }},
        {"reference to the header", [](Writer& w) { w.addGroup({.children = {1}}); }},
        {"null child", [](Writer& w) { w.addGroup({.children = {0}}); }},
        {"reference after objects",
         [](Writer& w) {
             // The reference section is written ahead of the caller's objects and takes the lower
             // indices, so a reference added after an object would have to shift indices already
             // handed out.
             w.addGroup({});
             w.addExternalReference("late.png");
         }},
        {"NaN", [](Writer& w) { w.addCamera({.fovY = std::numeric_limits<float>::quiet_NaN()}); }},
        {"infinity",
         [](Writer& w) { w.addLight({.intensity = std::numeric_limits<float>::infinity()}); }},
        {"byte value too large",
         [](Writer& w) {
             // One more than the largest unsigned byte, 255, which the test with every class
             // accepts.
             w.addVertexArray({.componentSize = 1, .values = {0, 0, 256}});
         }},
        {"short value too small",
         [](Writer& w) {
             // One less than the smallest 16-bit value, -32768.
             w.addVertexArray({.componentSize = 2, .values = {0, 0, -32769}});
         }},
        {"partial vertex",
         [](Writer& w) {
             // Two values do not fill a vertex of three components, the default count.
             w.addVertexArray({.values = {1, 2}});
         }},
        {"short strip", [](Writer& w) { w.addTriangleStripArray({.stripLengths = {2}}); }},
        {"index count",
         [](Writer& w) {
             // The strip lengths add up to 3 while four indices are given; the two must agree.
             w.addTriangleStripArray({.indices = {0, 1, 2, 3}, .stripLengths = {3}});
         }},
        {"index too wide for encoding",
         [](Writer& w) {
             // Encoding 129 stores each index in one byte, so 300 does not fit. Left to choose,
             // the writer would take a wider encoding.
             w.addTriangleStripArray(
                 {.encoding = 129, .indices = {0, 1, 300}, .stripLengths = {3}});
         }},
        {"keyframe values",
         [](Writer& w) {
             // Two times with the default three components need six values.
             w.addKeyframeSequence({.times = {0, 1}, .values = {1, 2, 3}});
         }},
        {"keyframe times out of order",
         [](Writer& w) {
             // One component and two values make the count right, so only the falling times can
             // cause the error.
             w.addKeyframeSequence({.componentCount = 1, .times = {5, 1}, .values = {1, 2}});
         }},
        {"image pixels",
         [](Writer& w) {
             // A 2 by 2 image in the default format needs 2 * 2 * 3 = 12 bytes.
             w.addImage2D({.width = 2, .height = 2, .pixels = {1, 2, 3}});
         }},
        {"mesh without vertex buffer", [](Writer& w) { w.addMesh({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        c.misuse(w);
        EXPECT_FALSE(w.error().empty());
        // The error stays set after the bad call, so both build and writeFile refuse afterwards.
        EXPECT_TRUE(w.build().empty());
        EXPECT_FALSE(w.writeFile("/tmp/m3gwriter-misuse.m3g"));
    }
}

// The file holds the header as 1 and the group as 2, so child 9 points past the last object.
// Turning checks off is how a test gets a file with a bad reference for a reader.
TEST(M3gWriter, WithCheckingOffAForwardReferenceIsWrittenAsGiven) {
    Writer w;
    w.setChecking(false);
    w.addGroup({.children = {9}});
    const std::vector<uint8_t> bytes = w.build();
    ASSERT_FALSE(bytes.empty()) << w.error();
    const nlohmann::json problems = validate(bytes)["problems"];
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].get<std::string>().find("out of range"), std::string::npos);
}

// Negative zero and denormals are replaced without an error, unlike NaN and infinity, which the
// misuse test expects to be refused. Denormals are the values too small for a normal exponent:
// 1000 times denorm_min is still one, as the smallest normal is 8388608 times denorm_min.
TEST(M3gWriter, FloatsTheFormatForbidsBecomePlusZero) {
    struct Case {
        float value;
        uint32_t bits;
    };
    const Case cases[] = {
        {1.0f, 0x3F800000u},
        {-2.5f, 0xC0200000u},
        {0.0f, 0u},
        {-0.0f, 0u},
        {std::numeric_limits<float>::denorm_min(), 0u},
        {-std::numeric_limits<float>::denorm_min() * 1000.0f, 0u},
        {std::numeric_limits<float>::min(), 0x00800000u},  // smallest normal stays
    };
    for (const Case& c : cases) {
        Bytes b;
        b.f32(c.value);
        // The stored bits are compared and not the floats, because 0.0f == -0.0f holds and would
        // hide a kept sign.
        EXPECT_EQ(le32(b.data(), 0), c.bits) << c.value;
        EXPECT_FALSE(b.invalid());
    }
}

// Vertex data past what 16 bits can hold, up to values whose box has no middle (the largest
// doubles, in file units, are infinite): every step lands in the range of its array, none
// comes from converting NaN (INT_MIN here; the sanitizer build stops on the conversion).
TEST(SceneBuilder, VerticesTooLargeToMeasureQuantiseIntoRange) {
    const double huge = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    brisquel::scenewriter::MeshData mesh;
    // Over the three vertices x runs from -max to max, so the width of the box overflows to
    // infinity. NaN appears in a position, in a normal and in a texture coordinate, so each kind
    // of array meets it.
    mesh.vertex({-huge, 0.0, 1.0}, {nan, 0.0, 1.0}, nan, 0.5);
    mesh.vertex({huge, huge, 1.0}, {0.0, huge, -huge}, huge, -huge);
    mesh.vertex({0.0, -huge, nan}, {0.0, 0.0, 1.0}, 0.0, 1.0);
    mesh.triangle(0, 1, 2);
    Writer w;
    brisquel::scenewriter::SceneBuilder builder(w);
    // Normals are requested so that their array is quantised too, along with its NaN and its huge
    // components.
    builder.geometry(mesh, {.normals = true});
    // The writer refuses a value outside its array's component size.
    EXPECT_EQ(w.error().find("VertexArray"), std::string::npos) << w.error();
}

TEST(M3gWriter, WriteFileReportsAFolderThatDoesNotExist) {
    Writer w;
    w.addGroup({});
    // The scene itself is valid, so the failure comes from creating the file. It is reported
    // through the same error() text as misuse.
    EXPECT_FALSE(w.writeFile("/nonexistent-folder/x.m3g"));
    EXPECT_NE(w.error().find("cannot create"), std::string::npos);
}

}  // namespace
}  // namespace brisquel::m3gw
