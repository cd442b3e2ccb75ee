// readScene: identification, sections, limits, the backward walk, cameras, dropped meshes and
// the defences against damaged files.
#include <zlib.h>

#include <sys/stat.h>

#include <cstring>

#include "m3g/object_table.h"
#include "m3g_fixture.h"

namespace brisquel::testing {
namespace {

// Twelve bytes long, a length that other tests rely on when they skip it with begin() + 12 to
// append a second section to a file.
const std::vector<uint8_t> IDENTIFIER = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38,
                                         0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// Appends v with its lowest byte first, the byte order of the lengths in a section header. A total
// length of 13 + 60 = 73 becomes the bytes 73, 0, 0, 0.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The identifier followed by one hand-made section.
std::vector<uint8_t> fileWithSection(uint8_t scheme, uint32_t totalLength,
                                     uint32_t uncompressedLength,
                                     const std::vector<uint8_t>& payload, bool checksum = true) {
    // Both lengths are written as given and never compared with the payload, so a caller can
    // announce a size that is untrue. An honest totalLength is 13 plus the payload size: one
    // scheme byte, two lengths of four bytes and a checksum of four.
    std::vector<uint8_t> bytes = IDENTIFIER;
    bytes.push_back(scheme);
    putU32(bytes, totalLength);
    putU32(bytes, uncompressedLength);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // The checksum is a constant zero, which works because the reader is expected to ignore
    // checksums. Leaving it out lets a caller stop right after the header and payload and extend
    // the file by other means.
    if (checksum) {
        putU32(bytes, 0);
    }
    return bytes;
}

// Unlike fileWithSection, this adds no header of its own, so the tail can be a section header that
// stops partway.
std::vector<uint8_t> withTail(const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> bytes = IDENTIFIER;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A scene with one textured mesh (the walk's usual customer), in a section of the given kind.
std::vector<uint8_t> oneMeshScene(m3gw::Compression compression, m3gw::SectionDamage damage = {}) {
    // The external reference is added before beginSection, so the damage applies to the section
    // holding the texture, appearance, buffers and mesh, not to the one holding the image
    // reference.
    m3gw::Writer w;
    const auto image = w.addExternalReference("t.png");
    w.beginSection(compression, damage);
    const auto look = addTexturedAppearance(w, image);
    const auto vb = addPositions(w, {0, 0, 0, 100, 0, 0, 0, 100, 0});
    const auto strips = addOneStrip(w);
    w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look.appearance}}});
    auto bytes = w.build();
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns the bytes.
    EXPECT_EQ(w.error(), "");
    return bytes;
}

// An identifier with nothing after it is a valid file with no objects: the result is 0, the scene
// stays empty, and progress is not reported because there is no object to report on.
TEST_F(M3gLoad, IdentifierDecidesBetweenEmptySceneAndNotAnM3gFile) {
    EXPECT_EQ(load(IDENTIFIER), 0);
    EXPECT_TRUE(scene->transforms.nodes.empty());
    EXPECT_TRUE(scene->meshes.meshes.empty());
    EXPECT_TRUE(scene->textures.entries.empty());
    EXPECT_TRUE(fractions.empty());

    // The same signature without its 0xAB and 0xBB bytes, padded with two zeros to twelve bytes,
    // so that it is refused for its content and not for being too short.
    const std::vector<uint8_t> bare = {'J', 'S', 'R', '1', '8', '4', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    EXPECT_EQ(load(bare), 2);
    // Counted before the next load, because loadFile clears the messages.
    EXPECT_EQ(countMessages(".error: unknown file type: " + folder.string() + "/scene.m3g."), 1);
    EXPECT_EQ(load({0xAB, 0x4A}), 2);  // shorter than the identifier
}

// Uses loadFile because load would create the file first. Comparing the whole vector also proves
// that nothing else was logged.
TEST_F(M3gLoad, MissingFileIsResultOne) {
    EXPECT_EQ(loadFile("absent.m3g"), 1);
    EXPECT_EQ(messages, std::vector<std::string>{".error: readScene() cant open " +
                                                 folder.string() + "/absent.m3g file.\n"});
}

// The bad section comes last, after a well-formed one with a texture. Code that decoded sections
// as it met them would leave that texture in the scene, so the empty lists show that the section
// headers are checked before objects are decoded.
TEST_F(M3gLoad, UnknownSchemeInALaterSectionRefusesTheWholeFile) {
    m3gw::Writer w;
    const auto image = w.addExternalReference("t.png");
    w.beginSection(m3gw::Compression::None);
    const auto look = addTexturedAppearance(w, image);
    m3gw::SectionDamage unknownScheme;
    unknownScheme.schemeByte = 2;
    w.beginSection(m3gw::Compression::None, unknownScheme);
    // This Group would become a node if its section were read despite the unknown scheme.
    w.addGroup({});
    const auto bytes = w.build();
    ASSERT_EQ(w.error(), "");
    EXPECT_EQ(load(bytes), 2);
    EXPECT_TRUE(scene->textures.entries.empty()) << "no object of the file is decoded";
    EXPECT_TRUE(scene->transforms.nodes.empty());
    (void)look;
}

// A plain section's size follows from its total length, so a wrong uncompressedLength does no harm
// there. For zlib sections that field matters, which is why no zlib case here has a wrong one;
// DamagedSectionsAreRefused covers it.
TEST_F(M3gLoad, IgnoresUncompressedLengthOfPlainSectionsAndEveryChecksum) {
    m3gw::SectionDamage wrongLength;
    wrongLength.uncompressedLength = 7;
    m3gw::SectionDamage wrongChecksum;
    wrongChecksum.badChecksum = true;
    struct Case {
        const char* name;
        m3gw::Compression compression;
        m3gw::SectionDamage damage;
    } cases[] = {
        {"plain", m3gw::Compression::None, {}},
        {"zlib", m3gw::Compression::Zlib, {}},
        {"plain, wrong uncompressedLength", m3gw::Compression::None, wrongLength},
        {"plain, wrong checksum", m3gw::Compression::None, wrongChecksum},
        {"zlib, wrong checksum", m3gw::Compression::Zlib, wrongChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(oneMeshScene(c.compression, c.damage)), 0);
        // ASSERT and not EXPECT, since the lines below index the first mesh.
        ASSERT_EQ(scene->meshes.meshes.size(), 1u);
        EXPECT_EQ(scene->meshes.meshes[0]->vertexCount, 3);
        EXPECT_EQ(scene->meshes.meshes[0]->indexCount, 3);
        EXPECT_EQ(scene->textures.entries.size(), 1u);
    }
}

// Each case breaks one rule of the section layout and must give result 2, no nodes and a single
// error line. The last load is the control: it shows that the compressed bytes themselves are good
// and that the announced lengths caused the refusals.
TEST_F(M3gLoad, DamagedSectionsAreRefused) {
    // An object is a type byte, a four-byte length and then its data, so five bytes are the
    // smallest one possible.
    std::vector<uint8_t> object = {9, 0, 0, 0, 0};  // an empty Group object
    std::vector<uint8_t> compressed(64);
    // compress2 reads this as the buffer's capacity and overwrites it with the bytes used, hence
    // the resize after the call.
    uLongf compressedSize = compressed.size();
    ASSERT_EQ(compress2(compressed.data(), &compressedSize, object.data(), object.size(), 9), Z_OK);
    compressed.resize(compressedSize);
    const auto size = static_cast<uint32_t>(compressed.size());
    // The two size limits are tested apart. The ratio case announces one byte more than 1032 times
    // its compressed size. The 256 MiB case carries 300000 bytes, which would allow 309,600,000 at
    // that ratio, so its 268,435,457 bytes can fail just the absolute limit. The case of short
    // data announces 10 bytes where the stream yields 5.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"section shorter than 13 bytes", fileWithSection(0, 12, 0, {})},
        {"section past the end of the file", fileWithSection(0, 13 + 100, 0, object)},
        {"header cut short", withTail({0, 20, 0})},
        {"more than 1032 times its compressed length",
         fileWithSection(1, 13 + size, size * 1032 + 1, compressed)},
        {"over 256 MiB at a ratio below 1032",
         fileWithSection(1, 13 + 300000, (256u << 20) + 1, std::vector<uint8_t>(300000, 0x55))},
        {"inflated data shorter than announced",
         fileWithSection(1, 13 + size, static_cast<uint32_t>(object.size()) + 5, compressed)},
        {"not a zlib stream", fileWithSection(1, 13 + 5, 5, {1, 2, 3, 4, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.bytes), 2);
        EXPECT_TRUE(scene->transforms.nodes.empty());
        EXPECT_EQ(countMessages(".error:"), 1);
    }
    // The same stream with its true length is read.
    EXPECT_EQ(load(fileWithSection(1, 13 + size, static_cast<uint32_t>(object.size()), compressed)),
              0);
    // One node proves that the Group was decoded, not merely that the section was accepted.
    EXPECT_EQ(scene->transforms.nodes.size(), 1u);
}

// Pins the byte accounting by setting the limit to the exact total and then just below two points
// in the load. The totals use sizeof, so they follow changes to the structs, but a new kind of
// charge in the reader has to be added here too.
TEST_F(M3gLoad, FileLimitCountsEverySectionAndEveryObjectRecord) {
    const std::vector<uint8_t> group = {9, 55, 0, 0, 0};  // a Group of 55 zero bytes
    std::vector<uint8_t> payload = group;
    // Five bytes of object header plus the 55 bytes of data that the length announces.
    payload.resize(60, 0);
    std::vector<uint8_t> twoSections = fileWithSection(0, 13 + 60, 0, payload);
    const std::vector<uint8_t> second = fileWithSection(0, 13 + 60, 0, payload);
    // Skips the second file's identifier, so one identifier is followed by two sections.
    twoSections.insert(twoSections.end(), second.begin() + 12, second.end());
    writeFile("scene.m3g", twoSections);
    // Calls readScene directly because loadFile has no parameter for limits. The node count is
    // copied out before the scene is freed, and the fixture's own scene is not touched.
    const auto read = [this](uint64_t fileBytes) {
        auto config = sceneTestConfigNew(0, folder.string() + "/", "scene.m3g", "", 0, 1, 1, 0);
        auto limited = sceneContextNew(*config);
        const int32_t result = readScene(*limited, {}, nullptr, M3gLimits{.fileBytes = fileBytes});
        const size_t nodes = limited->transforms.nodes.size();
        sceneContextFree(std::move(limited));
        return std::make_pair(result, nodes);
    };
    // Each section: its 60 bytes, one object record with its copy of 55 bytes, and the node
    // the Group becomes.
    const uint64_t read1 = 60 + sizeof(M3gObjectEntry) + 55;
    // The limit is inclusive: a file that needs exactly this many bytes still loads.
    const uint64_t all = 2 * (read1 + sizeof(Transform));
    EXPECT_EQ(read(all), std::make_pair(0, size_t{2}));
    // One byte less than both sections need without their nodes. The failure comes while sections
    // are still being read, so not even the first Group has become a node.
    EXPECT_EQ(read(2 * read1 - 1), std::make_pair(2, size_t{0}))
        << "the second section passes the limit";
    EXPECT_EQ(read(all - 1).first, 2) << "the second node passes the limit";
    // Fifteen empty objects: 75 bytes of data but fifteen records.
    EXPECT_EQ(load(fileWithSection(0, 13 + 75, 0, std::vector<uint8_t>(75, 0))), 0);
    // Five zero bytes make one object of type 0 with no data, so 75 bytes hold fifteen. The
    // records are charged on top of the data, which stops a small file from filling memory with a
    // huge number of empty objects.
    EXPECT_EQ(stats.objects, 15);
    EXPECT_EQ(stats.chargedBytes, 75 + 15 * sizeof(M3gObjectEntry));
    const auto records = static_cast<uint64_t>(75 + 15 * sizeof(M3gObjectEntry));
    auto config = sceneTestConfigNew(0, folder.string() + "/", "scene.m3g", "", 0, 1, 1, 0);
    auto limited = sceneContextNew(*config);
    // Reads the 75-byte file that load has just written, with a limit one byte short of what it
    // was charged. The successful load logged no such error, so the count below belongs to this
    // call.
    EXPECT_EQ(readScene(*limited, {}, nullptr, M3gLimits{.fileBytes = records - 1}), 2);
    sceneContextFree(std::move(limited));
    EXPECT_EQ(countMessages(".error: objects too large or too many"), 1);
}

// Files a few kilobytes long that would take far more memory than any scene needs: sections
// that inflate past the file's budget, a sparse file with one huge plain section, and one
// vertex array decoded again for every mesh that shares it. Each is refused, with nothing
// allocated for the part that passes the budget.
TEST_F(M3gLoad, FilesThatWouldTakeMoreThanTheBudgetAreRefused) {
    // One Group object filling 4 MiB of zeros, stored as a zlib section of about 4 KB.
    const uint32_t inflated = 4u << 20;
    // The remaining bytes stay zero, which is what lets 4 MiB shrink to a few kilobytes.
    std::vector<uint8_t> object(inflated, 0);
    object[0] = 9;
    const uint32_t length = inflated - 5;
    // Copies the length in the machine's own byte order, so this matches the file format on
    // little-endian hosts.
    std::memcpy(object.data() + 1, &length, 4);
    uLongf compressedSize = compressBound(inflated);
    std::vector<uint8_t> compressed(compressedSize);
    ASSERT_EQ(compress2(compressed.data(), &compressedSize, object.data(), inflated, 9), Z_OK);
    compressed.resize(compressedSize);
    std::vector<uint8_t> inflating = IDENTIFIER;
    // Nine sections of 4 MiB inflate to 36 MiB, and each object's copy of its data is charged as
    // well. No single section is out of bounds; it is their sum that passes the budget.
    for (int i = 0; i < 9; ++i) {
        const std::vector<uint8_t> section = fileWithSection(
            1, 13 + static_cast<uint32_t>(compressedSize), inflated, compressed);
        inflating.insert(inflating.end(), section.begin() + 12, section.end());
    }
    writeFile("inflating.m3g", inflating);

    // A plain section of 1 GiB in a file that holds 4 KB on disk.
    const uint32_t huge = 1u << 30;
    // Just the identifier and the nine header bytes before the payload, 21 bytes in total, with
    // the checksum left off because resizing the file supplies it.
    std::vector<uint8_t> sparse = fileWithSection(0, 13 + huge, 0, {}, false);
    writeFile("sparse.m3g", sparse);
    // Extends the file to its full announced length, payload and checksum included, so it is not
    // refused for running past its end. The added bytes read as zeros and take no disk blocks
    // where the file system supports holes.
    std::filesystem::resize_file(folder / "sparse.m3g", sparse.size() + huge + 4);

    // 60 meshes on one vertex buffer of 65535 positions: 393 KB in the file (a few KB
    // compressed), 47 MB once every mesh has its own decoded copy.
    namespace m3gw = brisquel::m3gw;
    m3gw::Writer w;
    w.beginSection(m3gw::Compression::Zlib);
    const auto positions = w.addVertexArray(
        {.componentSize = 2, .values = std::vector<int32_t>(65535 * 3, 0)});
    const auto vb = w.addVertexBuffer({.positions = positions});
    const auto strips = w.addTriangleStripArray({.stripLengths = {3}});
    const auto look = w.addAppearance({});
    std::vector<m3gw::ObjectIndex> meshes;
    // Each mesh names the same vertex buffer, so the file grows by a small object per mesh while
    // the decoded positions grow by 65535 * 3 values.
    for (int i = 0; i < 60; ++i) {
        meshes.push_back(w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look}}}));
    }
    w.addWorld({.group = {.children = meshes}});
    ASSERT_TRUE(w.writeFile((folder / "shared.m3g").string())) << w.error();

    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"inflating.m3g", ".error: objects too large or too many"},
        {"sparse.m3g", ".error: section too large"},
        {"shared.m3g", ".error: the objects decode to more than a scene file may take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        struct stat info {};
        ASSERT_EQ(stat((folder / c.file).c_str(), &info), 0);
        // st_blocks counts allocated units of 512 bytes and not the file's length, so the sparse
        // file passes although its length is over 1 GiB. This keeps the test honest about how
        // small the inputs are.
        EXPECT_LT(info.st_blocks * 512, 64 * 1024) << "bytes on disk";
        EXPECT_EQ(loadFile(c.file), 2);
        EXPECT_EQ(countMessages(c.message), 1) << (messages.empty() ? "" : messages.back());
        // Holds after a refusal too: the amount that would pass the limit is not added to the
        // total.
        EXPECT_LE(stats.chargedBytes, M3gLimits{}.fileBytes);
    }
}

// Damage confined to the last object costs a warning, not the file: both loads return 0 and keep
// the Group.
TEST_F(M3gLoad, ObjectsRunningPastTheirSectionAreCutAtItsEnd) {
    // A Group whose length claims 200 bytes, in a section holding 9 of them, then 3 stray bytes.
    std::vector<uint8_t> payload = {9, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The 14 bytes are five of object header and nine of data. The data is all zeros, so the
    // shortened Group reads as having no children.
    EXPECT_EQ(load(fileWithSection(0, 13 + static_cast<uint32_t>(payload.size()), 0, payload)), 0);
    ASSERT_EQ(scene->transforms.nodes.size(), 1u);
    EXPECT_EQ(scene->transforms.nodes[0]->childIds.size(), 0u);
    // Objects are numbered from 1, so the first one in the file is object 1.
    EXPECT_EQ(countMessages(".warning: object 1 runs past its section"), 1);

    // Three bytes are fewer than the five an object header needs, so they cannot begin another
    // object.
    std::vector<uint8_t> stray = {9, 0, 0, 0, 0, 7, 7, 7};
    EXPECT_EQ(load(fileWithSection(0, 13 + static_cast<uint32_t>(stray.size()), 0, stray)), 0);
    EXPECT_EQ(scene->transforms.nodes.size(), 1u);
    EXPECT_EQ(countMessages(".warning: 3 stray bytes"), 1);
}

// The walk goes from the last object to the first, so the fraction for index i of n is 1 - i / n.
// With 10 objects it runs from 0.1 to 1.0. With 1000 it starts at index 979 and steps by 21 down
// to index 13, giving 47 calls; the last reports 0.987, so a caller cannot count on seeing 1.0.
TEST_F(M3gLoad, ProgressIsReportedAboutEveryTwoPercentFromTheLastObject) {
    struct Case {
        uint32_t objects;
        size_t calls;
        int32_t firstIndex;  // 0-based position of the object before which it is first drawn
        int32_t step;
    } cases[] = {
        {10, 10, 9, 1},
        {1000, 47, 979, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        m3gw::Writer w;
        w.padTo(c.objects + 1);  // the Header and PolygonMode objects up to c.objects
        ASSERT_EQ(load(w.build()), 0);
        EXPECT_EQ(stats.objects, static_cast<int32_t>(c.objects));
        ASSERT_EQ(fractions.size(), c.calls);
        const auto n = static_cast<float>(c.objects);
        for (size_t k = 0; k < fractions.size(); ++k) {
            const auto i = static_cast<float>(c.firstIndex - static_cast<int32_t>(k) * c.step);
            // Compared exactly, so the expected value has to be computed in float and in this
            // order, division first; another order could round differently.
            EXPECT_EQ(fractions[k], 1.0f - i / n) << k;
        }
        EXPECT_NEAR(fractions[0], c.objects == 10 ? 0.1f : 0.021f, 1e-6);
        EXPECT_NEAR(fractions.back(), c.objects == 10 ? 1.0f : 0.987f, 1e-6);
    }
}

// Both cameras are children of the World, but being a child is not enough: the one named as
// activeCamera gets the node, and the other leaves no trace in the scene.
TEST_F(M3gLoad, OnlyTheCameraTheWorldNamesGetsANode) {
    m3gw::Writer w;
    w.beginSection(m3gw::Compression::None);
    const auto first = w.addCamera({.fovY = 30.0f, .nearPlane = 10.0f, .farPlane = 500.0f});
    const auto second =
        w.addCamera({.fovY = 45.0f, .aspectRatio = 1.5f, .nearPlane = 20.0f, .farPlane = 1000.0f});
    w.addWorld({.group = {.children = {first, second}}, .activeCamera = second});
    ASSERT_EQ(load(w.build()), 0);
    // Scene ids are the object indices of the file, which is why the writer's return values can be
    // compared with them throughout these tests.
    EXPECT_EQ(scene->cameraId, static_cast<int32_t>(second));
    ASSERT_NE(scene->cameraNode, nullptr);
    EXPECT_EQ(scene->cameraNode->id, static_cast<int32_t>(second));
    EXPECT_EQ(transformListFind(scene->transforms, static_cast<int32_t>(first)), nullptr);
    EXPECT_FLOAT_EQ(scene->camera.fovY, 45.0f);
    EXPECT_FLOAT_EQ(scene->camera.aspect, 1.5f);
    // Distances are scaled from file units by 0.01, so 20 becomes 0.2 and 1000 becomes 10. The
    // angle and the aspect ratio are not scaled.
    EXPECT_FLOAT_EQ(scene->camera.near, 20.0f * 0.01f);
    EXPECT_FLOAT_EQ(scene->camera.far, 1000.0f * 0.01f);
    EXPECT_EQ(scene->transforms.nodes.size(), 2u);  // the World and the active camera
}

// A camera object alone is not enough, since it is the World that selects one. A null node, id 0
// and a far plane of 0 are what code using the scene finds in that case.
TEST_F(M3gLoad, WithoutAWorldThereIsNoCamera) {
    m3gw::Writer w;
    w.addCamera({});
    ASSERT_EQ(load(w.build()), 0);
    EXPECT_EQ(scene->cameraNode, nullptr);
    EXPECT_EQ(scene->cameraId, 0);
    EXPECT_FLOAT_EQ(scene->camera.far, 0.0f);
}

// Covers both ways to lack a texture: an appearance that has none, and reference 0, which stands
// for no appearance. The load still succeeds, and the node goes with the mesh, so no empty
// transform is left behind.
TEST_F(M3gLoad, MeshWithoutTextureIsDroppedWithItsNode) {
    m3gw::Writer w;
    const auto image = w.addExternalReference("t.png");
    const auto look = addTexturedAppearance(w, image);
    const auto plain = w.addAppearance({});
    const auto vb = addPositions(w, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const auto strips = addOneStrip(w);
    const auto kept = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look.appearance}}});
    const auto untextured = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, plain}}});
    const auto noAppearance = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, 0}}});
    ASSERT_EQ(load(w.build()), 0);
    ASSERT_EQ(scene->meshes.meshes.size(), 1u);
    EXPECT_EQ(scene->meshes.meshes[0]->id, static_cast<int32_t>(kept));
    // Meshes come out of the reader as moving; turning them static is a later step, which the
    // round-trip test exercises.
    EXPECT_EQ(scene->meshes.meshes[0]->kind, MESH_MOVING);
    // The id is that of the Texture2D and not of the image it refers to.
    EXPECT_EQ(scene->meshes.meshes[0]->textureId, static_cast<int32_t>(look.texture));
    EXPECT_EQ(scene->transforms.nodes.size(), 1u);
    EXPECT_EQ(transformListFind(scene->transforms, static_cast<int32_t>(untextured)), nullptr);
    EXPECT_EQ(transformListFind(scene->transforms, static_cast<int32_t>(noAppearance)), nullptr);
    EXPECT_EQ(stats.droppedMeshes, 2);
}

// Each case copies the writer, so the indices taken from w stay valid and no case sees another's
// mesh. The comparisons are exact, so a bit set without cause fails as well.
TEST_F(M3gLoad, ContentWordFollowsLightsNormalsAndColours) {
    m3gw::Writer w;
    const auto image = w.addExternalReference("t.png");
    const auto look = addTexturedAppearance(w, image);
    const auto positions = w.addVertexArray({.values = {0, 0, 0, 1, 0, 0, 0, 1, 0}});
    const auto normals =
        w.addVertexArray({.componentSize = 1, .values = {0, 0, 127, 0, 0, 127, 0, 0, 127}});
    const auto colors = w.addVertexArray({.componentSize = 1,
                                          .componentCount = 4,
                                          .values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    const auto withNormals = w.addVertexBuffer({.positions = positions, .normals = normals});
    const auto withColors = w.addVertexBuffer({.positions = positions, .colors = colors});
    const auto strips = addOneStrip(w);
    // Has both normals and colours, so a skinned mesh that wrongly contributed either bit would
    // show.
    const auto skinnedVb =
        w.addVertexBuffer({.positions = positions, .normals = normals, .colors = colors});
    const auto skeleton = w.addGroup({});
    {
        m3gw::Writer copy = w;
        copy.addSkinnedMesh(
            {.mesh = {.vertexBuffer = skinnedVb, .submeshes = {{strips, look.appearance}}},
             .skeleton = skeleton});
        ASSERT_EQ(load(copy.build()), 0);
        EXPECT_EQ(scene->content, 0) << "skinned meshes set no content bits";
    }
    {
        m3gw::Writer copy = w;
        copy.addMesh({.vertexBuffer = withNormals, .submeshes = {{strips, look.appearance}}});
        ASSERT_EQ(load(copy.build()), 0);
        EXPECT_EQ(scene->content, CONTENT_NORMALS);
    }
    {
        m3gw::Writer copy = w;
        copy.addMesh({.vertexBuffer = withColors, .submeshes = {{strips, look.appearance}}});
        // No normals in this case, so the colour and light bits are seen without the normals bit.
        copy.addLight({});
        ASSERT_EQ(load(copy.build()), 0);
        EXPECT_EQ(scene->content, CONTENT_COLORS | CONTENT_LIGHTS);
        EXPECT_EQ(scene->lights.count, 1);
    }
}

// The backward walk meets a mesh before the objects it refers to, and the rule that a reference
// must point to a lower index keeps an object from reaching itself.
TEST_F(M3gLoad, ReferencesOnlyReachEarlierObjects) {
    m3gw::Writer w;
    // The writer's own checks would report these references, so they are turned off.
    w.setChecking(false);
    const auto image = w.addExternalReference("t.png");
    const auto look = addTexturedAppearance(w, image);
    const auto vb = addPositions(w, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const auto strips = addOneStrip(w);
    // Must come directly before the addMesh it describes, since the next object added takes this
    // index.
    const auto self = w.nextIndex();
    // The appearance reference points at the mesh itself, then past the end of the file.
    w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, self}}});
    w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, 5000}}});
    // A Group naming a later child is fine (children are ids), but a forward vertex buffer is
    // not followed: the mesh has no vertices and its triangles are dropped.
    const auto forward = w.nextIndex();
    w.addMesh({.vertexBuffer = forward + 1, .submeshes = {{strips, look.appearance}}});
    ASSERT_EQ(load(w.build()), 0);
    // The first two meshes are dropped because their appearance cannot be followed. The third has
    // a good appearance and is kept, but empty: strip indices 0 to 2 lie beyond its zero vertices.
    EXPECT_EQ(stats.droppedMeshes, 2);
    ASSERT_EQ(scene->meshes.meshes.size(), 1u);
    EXPECT_EQ(scene->meshes.meshes[0]->vertexCount, 0);
    EXPECT_EQ(scene->meshes.meshes[0]->indexCount, 0);
    EXPECT_EQ(countMessages(".warning: " + std::to_string(forward) + " mesh has indices beyond"),
              1);
}

// A refused name does not fail the load: the texture entry stays, with an empty file name. The
// check works on path components, so "..png" is accepted while ".." as a component is not, whether
// it is separated by slashes or backslashes. Absolute paths and a name of 304 characters are
// refused too.
TEST_F(M3gLoad, ExternalReferencesMayNotLeaveTheDataFolder) {
    struct Case {
        std::string uri;
        std::string fileName;
    } cases[] = {
        {"t.png", "t.png"},      {"sub/t.png", "sub/t.png"},
        {"..png", "..png"},      {"../t.png", ""},
        {"sub/../../t.png", ""}, {"/etc/t.png", ""},
        {"a\\..\\t.png", ""},    {std::string(300, 'a') + ".png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        m3gw::Writer w;
        const auto image = w.addExternalReference(c.uri);
        w.addTexture2D({.image = image});
        ASSERT_EQ(load(w.build()), 0);
        ASSERT_EQ(scene->textures.entries.size(), 1u);
        EXPECT_EQ(std::string(scene->textures.entries[0]->fileName), c.fileName);
    }
}

// The object has no data at all, not even a terminating zero, so the name has to come out empty
// without a read past the object.
TEST_F(M3gLoad, EmptyExternalReferenceGivesAnEmptyName) {
    m3gw::Writer w;
    w.setChecking(false);
    // Goes through addRaw to write the object type with an empty body, which is why checking is
    // off.
    const auto empty = w.addRaw(m3gw::TYPE_EXTERNAL_REFERENCE, {});
    w.addTexture2D({.image = empty});
    ASSERT_EQ(load(w.build()), 0);
    ASSERT_EQ(scene->textures.entries.size(), 1u);
    EXPECT_STREQ(scene->textures.entries[0]->fileName, "");
}

}  // namespace
}  // namespace brisquel::testing
