// Damaged and hostile models through the importer's reader and writer in this process (so
// the sanitizer build watches our code on them): each is refused as unreadable or imported
// with its loss listed, and nothing outside the model's folder is ever read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assimp_reader.h"
#include "import_test_support.h"
#include "scene_export.h"
#include "scenedata/m3gcheck.h"

// Assimp 5.2's glTF reader does not close its file when a buffer claims more bytes than the
// file holds (the error path throws past it): that leak is Assimp's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}

namespace brisquel::testing {
namespace {

namespace fs = std::filesystem;
using namespace brisquel::importer;

enum class Outcome { Unreadable, Listed };

struct HostileCase {
    const char* what;
    GltfFixture fixture;
    Outcome outcome;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.what;
}

class ImportHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ImportHostile, RefusedOrListedNeverOutsideTheModelsFolder) {
    const HostileCase& c = GetParam();
    TempFolder tmp;
    const fs::path models = tmp.path() / "models";
    const fs::path out = tmp.path() / "out";
    fs::create_directories(models);
    fs::create_directories(out);
    // A picture outside the model's folder that no texture reference may reach.
    writeSmallPng(tmp.path() / "secret.png", 0, 255, 0);
    fs::create_directories(tmp.path() / "elsewhere");
    writeSmallPng(tmp.path() / "elsewhere" / "secret.png", 0, 255, 0);
    const fs::path model = writeGltf(models, "m", c.fixture);

    DropList drops;
    const TextureLookup lookup{models, models};
    ReadResult read = readModel(model, lookup, drops);
    if (c.outcome == Outcome::Unreadable) {
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.error, "");
        return;
    }
    ASSERT_TRUE(read.ok) << read.error;
    ExportOptions options;
    options.scene = out / "m.m3g";
    options.textureFolder = out;
    const ExportSummary summary = writeScene(read.model, options, drops);
    ASSERT_EQ(summary.error, "");
    EXPECT_FALSE(drops.empty());
    const nlohmann::json checked = m3gcheck(options.scene.string());
    ASSERT_TRUE(checked.is_object()) << "the checker did not run";
    EXPECT_TRUE(checked["problems"].empty()) << checked["problems"].dump(1);
    // The material fell back to its plain colour: a 4 x 4 image, never the green secret.
    ASSERT_EQ(summary.images.size(), 1u);
    std::ifstream png(out / summary.images[0], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 4);  // IHDR width
    EXPECT_EQ(static_cast<unsigned char>(bytes[23]), 4);  // IHDR height
}

const HostileCase CASES[] = {
    {"a truncated glTF", {.cutJsonTo = 200}, Outcome::Unreadable},
    {"a glTF cut inside its accessors", {.cutJsonTo = 520}, Outcome::Unreadable},
    {"a buffer that declares more bytes than its file",
     {.bufferLength = 1 << 20},
     Outcome::Unreadable},
    {"a buffer view past the buffer's end", {.viewOffset = 40}, Outcome::Unreadable},
    {"a huge declared accessor count", {.positionCount = 2000000000}, Outcome::Unreadable},
    {"an accessor count one past its view", {.positionCount = 4}, Outcome::Unreadable},
    {"a texture path that climbs out with ..", {.imageUri = "../secret.png"}, Outcome::Listed},
    {"a texture path into a sibling folder",
     {.imageUri = "../elsewhere/secret.png"},
     Outcome::Listed},
    {"an absolute texture path", {.imageUri = "/etc/passwd"}, Outcome::Listed},
    {"a texture that is not an image", {.imageUri = "tri.bin"}, Outcome::Listed},
    {"a texture that does not exist", {.imageUri = "nothing.png"}, Outcome::Listed},
    {"an embedded texture that is not an image",
     {.imageUri = "data:image/png;base64,aGVsbG8gd29ybGQ="},
     Outcome::Listed},
};

INSTANTIATE_TEST_SUITE_P(Models, ImportHostile, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return caseName(info.param.what);
                         });

// The same fixture undamaged: the cases above fail for their damage alone.
TEST(ImportHostileFiles, TheUndamagedFixtureImportsWithNothingLost) {
    TempFolder tmp;
    writeSmallPng(tmp.path() / "red.png", 255, 0, 0);
    const fs::path model = writeGltf(tmp.path(), "m", {.imageUri = "red.png"});
    DropList drops;
    ReadResult read = readModel(model, TextureLookup{tmp.path(), tmp.path()}, drops);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.model.meshes.size(), 1u);
    EXPECT_EQ(read.model.meshes[0].indices.size(), 3u);
    ASSERT_TRUE(read.model.materials.at(0).texture.has_value());
    EXPECT_EQ(read.model.materials[0].texture->width, 2);
    EXPECT_TRUE(drops.empty()) << drops.lines().front();
}

TEST(ImportHostileFiles, EmptyAndForeignFilesAreUnreadable) {
    TempFolder tmp;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.gltf", ""},
        {"noise.glb", std::string("glTF\x02\0\0\0\xff\xff\xff\x7f", 12)},
        {"text.obj", "this is not a model\n"},
        {"binary.fbx", std::string(64, '\xee')},
    };
    for (const auto& [name, content] : files) {
        std::ofstream(tmp.path() / name, std::ios::binary) << content;
        DropList drops;
        const ReadResult read =
            readModel(tmp.path() / name, TextureLookup{tmp.path(), tmp.path()}, drops);
        EXPECT_FALSE(read.ok) << name;
    }
}

}  // namespace
}  // namespace brisquel::testing
