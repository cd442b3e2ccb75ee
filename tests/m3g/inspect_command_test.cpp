// `brisquel inspect` as a person runs it: exit statuses, the text and JSON reports of a scene
// written by the writer, and images found through --data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scenewriter/m3g_writer.h"
#include "support/control_characters.h"

namespace {

// Runs the built brisquel binary through a shell and judges it by its exit status and printed
// text. For each test the fixture writes a one-triangle scene and its 2 x 2 image into a temporary
// folder, run() starts the program on paths in that folder and returns what it printed, and the
// folder is deleted afterwards. The image lies in a subfolder rather than beside the scene, so it
// is --data that decides whether it is found. Tests that need unusual names write further scenes
// into the same folder. A status of -1 stands for a run that gave no exit status.
struct CommandOutput {
    int status = -1;
    std::string out;
};

// The arguments reach the shell as they stand, so callers must put their paths in single quotes;
// only the path of the binary is quoted here. Because 2>&1 folds the error stream into the result,
// error messages can be searched like the report, but a --json run parses only if nothing is
// written to the error stream. BRISQUEL_BINARY_DIR, when set, wins over the folder compiled in.
CommandOutput run(const std::string& arguments) {
    const char* binaryDir = std::getenv("BRISQUEL_BINARY_DIR");
    const std::string binary = binaryDir != nullptr ? binaryDir : M3G_TEST_BINARY_DIR;
    CommandOutput result;
    FILE* pipe = popen(("'" + binary + "/brisquel' inspect " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer;
    size_t n;
    // Drains the pipe to its end before pclose() waits for the program; a program still writing to
    // a full pipe could not finish. Appending by length keeps zero bytes in the captured text.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    // WEXITSTATUS means something only after a normal exit, hence the test before it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A 2 x 2 24-bit BMP.
std::vector<uint8_t> smallBmp() {
    // 54 bytes of headers, then the pixels: a row is 2 x 3 = 6 bytes, padded to a multiple of four
    // as BMP requires, so two rows take 2 x 8 = 16. The pixels stay zero.
    std::vector<uint8_t> b(54 + 16, 0);
    // Writes the lowest byte first, the order BMP uses: the file size 70 becomes 46 00 00 00 in
    // hexadecimal.
    auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()), 4);
    // The pixels start right after the 14-byte file header and the 40-byte info header.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return b;
}

class InspectCommand : public ::testing::Test {
  protected:
    // The add calls return the index of the object they write, so an object has to be added before
    // another can refer to it. That order also fixes the ids in the reports: the file's header
    // object is 1, the image 2, and the mesh comes out as 8. Adding an object ahead of the mesh
    // changes the number the text report test looks for. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        root = std::filesystem::temp_directory_path() /
               ("brisquel-inspect-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "images");
        namespace m3gw = brisquel::m3gw;
        m3gw::Writer w;
        const auto image = w.addExternalReference("wall.bmp");
        const auto texture = w.addTexture2D({.image = image});
        const auto look = w.addAppearance({.textures = {texture}});
        const auto positions = w.addVertexArray({.values = {0, 0, 0, 100, 0, 0, 0, 100, 0}});
        const auto vb = w.addVertexBuffer({.positions = positions});
        const auto strips = w.addTriangleStripArray({.stripLengths = {3}});
        m3gw::Mesh mesh{.vertexBuffer = vb, .submeshes = {{strips, look}}};
        // Moves the mesh 200 file units along x, so a box computed without the node's transform
        // differs from the baked one.
        mesh.node.transform.component = m3gw::ComponentTransform{.translation = {200, 0, 0}};
        const auto m = w.addMesh(mesh);
        const auto camera = w.addCamera({});
        w.addWorld({.group = {.children = {m, camera}}, .activeCamera = camera});
        ASSERT_TRUE(w.writeFile((root / "wall.m3g").string())) << w.error();
        const auto bmp = smallBmp();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any program looks for the image.
        std::ofstream(root / "images" / "wall.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()),
                   static_cast<std::streamsize>(bmp.size()));
    }
    void TearDown() override {
        // With an error code, remove_all() reports trouble here instead of throwing, and a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string file() const { return "'" + (root / "wall.m3g").string() + "'"; }

    std::filesystem::path root;
};

// Status 2 stands for wrong arguments and 1 for a file that cannot be used; the text then tells an
// absent file from one that opens but is not M3G, for which the fixture's bitmap serves.
TEST_F(InspectCommand, ExitStatusesTellArgumentsMissingFilesAndDamagedFilesApart) {
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"", 2, "FILE"},
        {"--bogus " + file(), 2, "bogus"},
        {"'" + (root / "absent.m3g").string() + "'", 1, "cannot open"},
        {"'" + (root / "images" / "wall.bmp").string() + "'", 1, "not a readable M3G file"},
        {"--help", 0, "--data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandOutput output = run(c.arguments);
        EXPECT_EQ(output.status, c.status) << output.out;
        EXPECT_NE(output.out.find(c.says), std::string::npos) << output.out;
    }
}

TEST_F(InspectCommand, JsonReportsTheBakedSceneAndTheImagesFoundWithData) {
    const CommandOutput output =
        run("--json --data '" + (root / "images").string() + "' " + file());
    ASSERT_EQ(output.status, 0) << output.out;
    const auto report = nlohmann::json::parse(output.out);
    EXPECT_EQ(report["result"], 0);
    // Nine objects added by the fixture and the file's header object.
    EXPECT_EQ(report["objects"], 10);
    EXPECT_EQ(report["objectTypes"]["Mesh"], 1);
    ASSERT_EQ(report["meshes"].size(), 1u);
    const auto& mesh = report["meshes"][0];
    EXPECT_EQ(mesh["kind"], "static");
    EXPECT_EQ(mesh["vertices"], 3);
    EXPECT_EQ(mesh["triangles"], 1);
    EXPECT_EQ(mesh["textureFile"], "wall.bmp");
    // Positions are scaled by 0.01 and moved by the node: x runs from (0 + 200) x 0.01 = 2 to (100
    // + 200) x 0.01 = 3, and y from 0 to 1.
    EXPECT_EQ(mesh["boxMin"], nlohmann::json::array({2.0, 0.0, 0.0}));
    EXPECT_EQ(mesh["boxMax"], nlohmann::json::array({3.0, 1.0, 0.0}));
    ASSERT_EQ(report["textures"].size(), 1u);
    const auto& texture = report["textures"][0];
    EXPECT_EQ(texture["width"], 2);
    EXPECT_EQ(texture["bytesPerPixel"], 3);
    EXPECT_EQ(texture["readerResult"], 0);
    EXPECT_FALSE(report["camera"].is_null());
    // The mesh, the camera and the world each count as a node.
    EXPECT_EQ(report["nodes"].size(), 3u);
    EXPECT_TRUE(report["messages"].empty());
}

TEST_F(InspectCommand, TextReportNamesTheMissingImageAndItsMessage) {
    const CommandOutput output = run(file());  // images are looked for beside the file
    ASSERT_EQ(output.status, 0) << output.out;
    EXPECT_NE(output.out.find("mesh 8 static vertices 3 triangles 1"), std::string::npos)
        << output.out;
    EXPECT_NE(output.out.find("reader result 1"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find(".error: i didnt find"), std::string::npos) << output.out;
}

}  // namespace

// Names are bytes: a path, a data folder or a texture name that is not UTF-8 is reported with
// the bad bytes replaced, in text and in JSON alike, and never ends the program.
TEST_F(InspectCommand, NamesThatAreNotUtf8AreReportedWithTheBadBytesReplaced) {
    // Neither byte can occur anywhere in UTF-8, so the names built from it are invalid wherever it
    // stands.
    const std::string bad = "\xff\xfe";
    const std::filesystem::path odd = root / ("odd" + bad);
    std::filesystem::create_directories(odd);
    std::filesystem::copy_file(root / "wall.m3g", odd / "wall.m3g");
    namespace m3gw = brisquel::m3gw;
    m3gw::Writer w;
    const auto image = w.addExternalReference("wall" + bad + ".bmp");
    const auto texture = w.addTexture2D({.image = image});
    const auto look = w.addAppearance({.textures = {texture}});
    const auto positions = w.addVertexArray({.values = {0, 0, 0, 100, 0, 0, 0, 100, 0}});
    const auto vb = w.addVertexBuffer({.positions = positions});
    const auto strips = w.addTriangleStripArray({.stripLengths = {3}});
    const auto m = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look}}});
    w.addWorld({.group = {.children = {m}}});
    ASSERT_TRUE(w.writeFile((root / "named.m3g").string())) << w.error();

    // Each case brings the bad bytes in by another way: the scene's own path, the data folder, and
    // a texture name stored inside the file.
    struct Case {
        std::string arguments;
        std::string field;  // the JSON field that holds the replaced bytes
    } cases[] = {
        {"'" + (odd / "wall.m3g").string() + "'", "file"},
        {"--data '" + odd.string() + "' " + file(), "dataFolder"},
        {"'" + (root / "named.m3g").string() + "'", "textures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const CommandOutput text = run(c.arguments);
        EXPECT_EQ(text.status, 0) << text.out;
        // These three bytes are U+FFFD, the replacement character, in UTF-8. Finding them shows
        // that the name was printed with a substitute and not just left out.
        EXPECT_NE(text.out.find("\xEF\xBF\xBD"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find(bad), std::string::npos) << text.out;
        const CommandOutput json = run("--json " + c.arguments);
        ASSERT_EQ(json.status, 0) << json.out;
        // With exceptions switched off, invalid JSON gives a discarded value, which the next line
        // reports together with the output.
        const auto report = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << json.out;
        // dump() leaves characters beyond ASCII unescaped by default, so the replacement can be
        // searched for as raw bytes.
        EXPECT_NE(report[c.field].dump().find("\xEF\xBF\xBD"), std::string::npos) << report.dump();
    }
}

// A texture name is the file's text: the text report shows it, and the loader's message about
// it, without the control characters a crafted file could steer the terminal with.
TEST_F(InspectCommand, TextReportShowsNamesFromTheFileWithoutControlCharacters) {
    namespace m3gw = brisquel::m3gw;
    // The scene file is overwritten on each pass, and the trace names the sequence that failed.
    for (const auto& crafted : brisquel::testing::CRAFTED_CONTROLS) {
        SCOPED_TRACE(crafted.name);
        m3gw::Writer w;
        const auto image = w.addExternalReference(std::string("evil<") + crafted.bytes + ">.bmp");
        const auto texture = w.addTexture2D({.image = image});
        const auto look = w.addAppearance({.textures = {texture}});
        const auto positions = w.addVertexArray({.values = {0, 0, 0, 100, 0, 0, 0, 100, 0}});
        const auto vb = w.addVertexBuffer({.positions = positions});
        const auto strips = w.addTriangleStripArray({.stripLengths = {3}});
        const auto m = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look}}});
        w.addWorld({.group = {.children = {m}}});
        ASSERT_TRUE(w.writeFile((root / "crafted.m3g").string())) << w.error();
        const CommandOutput text = run("'" + (root / "crafted.m3g").string() + "'");
        EXPECT_EQ(text.status, 0) << text.out;
        EXPECT_EQ(brisquel::testing::controlCharactersIn(text.out), "") << text.out;
        // Shows that the name was printed at all; without this, a report that dropped the name
        // would pass the check above.
        EXPECT_NE(text.out.find("evil<"), std::string::npos) << text.out;
    }
}
