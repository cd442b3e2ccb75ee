// The texture list on real Mesa: reader choice by the last letter of the name, GL object and
// parameters per option word and GL version, appending, last-match lookup and clearing.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "scene/scene_context.h"
#include "scene/texture_container.h"
#include "support/headless_gl.h"
#include "texture/gl_draw.h"
#include "texture/image_files.h"
#include "texture/log_capture.h"

namespace brisquel {
namespace {

using testing::TempFolder;

// Four rows of 16 bytes make 4 x 4 pixels of 4 channels, with 200 in each byte. Averaging such
// pixels gives 200 again, so a smaller mipmap level must show the same colour as the full image.
std::vector<uint8_t> rgbaPng() {
    testing::PngLayout layout;
    layout.width = 4;
    layout.height = 4;
    layout.colourType = PNG_COLOR_TYPE_RGBA;
    layout.rows.assign(4, std::vector<uint8_t>(16, 200));
    return testing::makePng(layout);
}

// The size and depth differ from rgbaPng on purpose: width 8 with 3 bytes per pixel against 4 with
// 4, so these two numbers tell which reader ran. A row takes 8 * 3 = 24 bytes, already a multiple
// of four, so the pixel data needs no row padding.
std::vector<uint8_t> rgbBmp() {
    testing::BmpFields fields;
    fields.width = 8;
    fields.height = 2;
    return testing::makeBmp(fields, std::vector<uint8_t>(8 * 2 * 3, 90));
}

// Gives each test its own GL context, data folder and scene. TearDown runs before the members are
// destroyed, so the textures are deleted while their context still exists.
class TextureContainerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // context.
        ASSERT_TRUE(gl.ok());
        scene.config = std::make_unique<SceneTestConfig>();
        scene.config->environment = std::make_unique<RunEnvironment>();
        scene.config->environment->dataFolder = data.folder();
        scene.caps.glVersion = 1.1f;
        // The container is given the address of the scene, so a test can change options, glVersion
        // or dataFolder afterwards and the next load follows the new values.
        textureContainerInit(scene.textures, &scene);
    }
    void TearDown() override { textureContainerClear(scene.textures); }

    // Builds a record as a caller would and hands its ownership to the container. The returned
    // pointer is a plain view of the stored entry and must not be used after
    // textureContainerClear.
    Texture* load(const std::string& name, uint32_t id = 1, GLenum wrapS = GL_REPEAT,
                  GLenum wrapT = GL_REPEAT) {
        auto texture = textureNew();
        texture->id = id;
        std::snprintf(texture->fileName, sizeof texture->fileName, "%s", name.c_str());
        texture->wrapS = wrapS;
        texture->wrapT = wrapT;
        return textureContainerLoad(scene.textures, std::move(texture));
    }

    // Binds the texture to query it and leaves it bound. The value starts at -1 because a failed
    // query does not write to it, and 0 is a valid answer for GL_GENERATE_MIPMAP.
    static GLint parameter(GLuint name, GLenum pname) {
        glBindTexture(GL_TEXTURE_2D, name);
        GLint value = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
        return value;
    }

    // Declared first and therefore destroyed last, after the scene and the folder.
    testing::HeadlessGl gl{64, 64};
    TempFolder data;
    SceneContext scene;
};

// One file name with the content behind it and the result expected. Name and content are set
// separately, so a row can pair a name with bytes of another format. Width and depth of 0 mean
// that the read failed; an empty message means that nothing may be logged.
struct ReaderCase {
    const char* fileName;
    const char* content;  // "png", "bmp", "raw" or "none"
    int32_t width;
    int32_t bytesPerPixel;
    const char* message;  // expected in the log, with the full path after it where it applies
};

// gtest finds this overload by argument-dependent lookup and prints the file name for a failing
// case; without it the raw bytes of the struct would be shown.
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.fileName;
}

class TextureReaderChoice : public TextureContainerTest,
                            public ::testing::WithParamInterface<ReaderCase> {};

// The extension as a whole does not matter. "a.jpg" ends in g and loads PNG bytes, "cap" ends in p
// and loads a BMP, while "b.jpg" with BMP bytes still goes to the PNG reader and is rejected
// there.
TEST_P(TextureReaderChoice, LastLetterPicksTheReader) {
    const ReaderCase& c = GetParam();
    const std::string content = c.content;
    if (content == "png")
        data.write(c.fileName, rgbaPng());
    if (content == "bmp")
        data.write(c.fileName, rgbBmp());
    // 48 bytes are 4 rows of 4 pixels at 3 bytes each, which fits the width of 4 and depth of 3
    // expected for raw files.
    if (content == "raw")
        data.write(c.fileName, std::vector<uint8_t>(48, 7));
    // Created after the files are written and just before the load, so the lines it holds come
    // from loading.
    testing::LogCapture log;
    Texture* texture = load(c.fileName);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->image.width, c.width);
    EXPECT_EQ(texture->image.bytesPerPixel, c.bytesPerPixel);
    // The record keeps the size and depth but no pixel memory, whether the read worked or failed.
    EXPECT_EQ(texture->image.pixels, nullptr);
    // Failed reads still get their texture object, and are appended.
    EXPECT_TRUE(glIsTexture(texture->glName));
    ASSERT_EQ(scene.textures.entries.size(), 1u);
    EXPECT_EQ(scene.textures.entries.back().get(), texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The full path is the folder joined directly to the name, so for the empty name the message
    // ends with the folder itself.
    if (*c.message) {
        EXPECT_TRUE(log.contains(std::string(c.message) + data.folder() + c.fileName))
            << (log.lines.empty() ? "(nothing logged)" : log.lines[0]);
    } else {
        // The streamed part is evaluated only when the check fails, which means the list has a
        // first line to show.
        EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    }
}

// The cases are named by index because gtest allows only letters, digits and underscores in test
// names, and these file names contain dots or are empty.
INSTANTIATE_TEST_SUITE_P(
    Names, TextureReaderChoice,
    ::testing::Values(ReaderCase{"a.png", "png", 4, 4, ""}, ReaderCase{"a.PNG", "png", 4, 4, ""},
                      ReaderCase{"a.bmp", "bmp", 8, 3, ""}, ReaderCase{"a.BMP", "bmp", 8, 3, ""},
                      ReaderCase{"a.raw", "raw", 4, 3, ""}, ReaderCase{"a.RAW", "raw", 4, 3, ""},
                      // Any name ending in those letters goes to the same reader.
                      ReaderCase{"a.jpg", "png", 4, 4, ""}, ReaderCase{"cap", "bmp", 8, 3, ""},
                      ReaderCase{"b.jpg", "bmp", 0, 0, ".error: not a png file: "},
                      ReaderCase{"a.tga", "png", 0, 0, ".warning: textureContainer doesnt know "},
                      ReaderCase{"", "none", 0, 0, ".warning: textureContainer doesnt know "},
                      ReaderCase{"gone.png", "none", 0, 0, ".error: i didnt find "}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(TextureContainerTest, FiltersAndWrapsFollowTheOptionsAndVersion) {
    data.write("t.png", rgbaPng());
    struct Case {
        int32_t options;
        float version;
        GLint minFilter;
        GLint generate;
        bool complete;  // a full chain exists, so the minified draw shows texels
    };
    // With mipmaps asked for, version 1.1 sets GL_GENERATE_MIPMAP on the texture. At 1.0 that
    // parameter stays 0, yet the smaller levels must exist all the same, which the draw below
    // proves.
    const Case cases[] = {
        {0, 1.1f, GL_LINEAR, 0, true},
        {SCENE_LIGHTING, 1.0f, GL_LINEAR, 0, true},
        {SCENE_MIPMAPS, 1.1f, GL_LINEAR_MIPMAP_LINEAR, 1, true},
        {SCENE_MIPMAPS | SCENE_SHADOWS, 1.0f, GL_LINEAR_MIPMAP_LINEAR, 0, true},
    };
    testing::RgbaTarget target;
    ASSERT_TRUE(target.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        scene.options = c.options;
        scene.caps.glVersion = c.version;
        // The two wrap modes differ so that mixing up S and T would show.
        Texture* texture = load("t.png", 1, GL_CLAMP_TO_EDGE, GL_REPEAT);
        EXPECT_EQ(parameter(texture->glName, GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(parameter(texture->glName, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(parameter(texture->glName, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(texture->glName, GL_TEXTURE_WRAP_T), GL_REPEAT);
        EXPECT_EQ(parameter(texture->glName, GL_GENERATE_MIPMAP), c.generate);
        // A 4 x 4 image has levels of 4, 2 and 1 pixels, and a mipmap filter needs them all for
        // the texture to count as complete. Cases with GL_LINEAR use the base level alone and are
        // not drawn.
        if (c.minFilter != GL_LINEAR) {
            // Drawn at 1 x 1 the smallest level is sampled: the image's colour, not (1, 2, 3, 4).
            const auto pixel = testing::drawTexture(texture->glName, 1, 1);
            EXPECT_EQ(pixel, (std::vector<uint8_t>{200, 200, 200, 200}));
        }
    }
    // GL holds an error until it is read, so one check after the loop covers all the cases.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureContainerTest, RecordsAreKeptInLoadOrderAndTheLastMatchWins) {
    data.write("t.png", rgbaPng());
    EXPECT_EQ(textureContainerFind(scene.textures, 5), nullptr);
    Texture* first = load("t.png", 5);
    Texture* other = load("t.png", 6);
    // Loading the same id and file again makes a new record with its own GL object; nothing is
    // shared with or replaced in the first.
    Texture* second = load("t.png", 5);
    std::vector<const Texture*> order;
    for (const auto& texture : scene.textures.entries)
        order.push_back(texture.get());
    // Comparing pointers also shows that earlier records keep their address while the list grows.
    EXPECT_EQ(order, (std::vector<const Texture*>{first, other, second}));
    EXPECT_NE(first->glName, second->glName);

    EXPECT_EQ(textureContainerFind(scene.textures, 5), second);
    EXPECT_EQ(textureContainerFind(scene.textures, 6), other);
    EXPECT_EQ(textureContainerFind(scene.textures, 7), nullptr);

    // This container did not go through textureContainerInit; a lookup in it must still answer
    // null.
    TextureContainer never;
    EXPECT_EQ(textureContainerFind(never, 5), nullptr);
}

TEST_F(TextureContainerTest, LongPathsAreNotCut) {
    // Folder and name together are far beyond 256 characters.
    std::string folder = data.folder();
    for (int i = 0; i < 4; ++i)
        folder += std::string(100, 'd') + "/";
    std::filesystem::create_directories(folder);
    // With ".png" the name has 204 characters and each folder has 100, all within the usual limit
    // of 255 for one path component; only the joined path is long.
    const std::string name(200, 'n');
    {
        // The inner block closes the stream, so the file is complete before it is loaded.
        std::ofstream out(folder + name + ".png", std::ios::binary);
        const auto png = rgbaPng();
        out.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
    }
    scene.config->environment->dataFolder = folder;
    Texture* texture = load(name + ".png");
    // A depth of 4 can only come from the PNG; a path cut short would leave it at 0.
    EXPECT_EQ(texture->image.bytesPerPixel, 4);
}

TEST_F(TextureContainerTest, ClearDeletesTheObjectsAndReleasesTheCountedBuckets) {
    data.write("t.png", rgbaPng());
    // The GL names are copied out because the records themselves are gone after the clear.
    const GLuint a = load("t.png", 1)->glName;
    const GLuint b = load("t.png", 2)->glName;
    // Row 1 is counted by the first entry: one of its two buckets is released.
    scene.bucketRows[1].resize(2);
    scene.bucketRows[1][0].nodes.resize(3);
    scene.bucketRows[1][1].nodes.resize(3);
    scene.bucketRows[0].resize(1);
    scene.bucketRows[0][0].nodes.resize(2);  // counted as zero buckets: kept
    // Rows 6 and 7 have no count set in this test and are still released in full.
    scene.bucketRows[6].resize(1);
    scene.bucketRows[6][0].nodes.resize(4);
    scene.bucketRows[7].resize(1);
    scene.bucketRows[7][0].nodes.resize(1);
    // The first count belongs to row 1, not row 0. With the value 1, bucket [1][0] loses its nodes
    // and [1][1] keeps its three.
    scene.textures.bucketCount = {1, 0, 0, 0, 0, 0};

    textureContainerClear(scene.textures);
    EXPECT_FALSE(glIsTexture(a));
    EXPECT_FALSE(glIsTexture(b));
    EXPECT_TRUE(scene.textures.entries.empty());
    // The counts go back to zero together with the buckets they described.
    EXPECT_EQ(scene.textures.bucketCount, (std::array<int32_t, TEXTURE_BUCKET_ROWS>{}));
    EXPECT_EQ(textureContainerFind(scene.textures, 1), nullptr);
    // The bucket itself stays in its row and only its nodes are dropped, so it can still be
    // indexed here.
    EXPECT_TRUE(scene.bucketRows[1][0].nodes.empty());
    EXPECT_EQ(scene.bucketRows[1][1].nodes.size(), 3u);
    EXPECT_EQ(scene.bucketRows[0][0].nodes.size(), 2u);
    EXPECT_TRUE(scene.bucketRows[6][0].nodes.empty());
    EXPECT_TRUE(scene.bucketRows[7][0].nodes.empty());
    // The cleared container takes new textures for the same scene.
    Texture* again = load("t.png", 1);
    // No second textureContainerInit is needed, as the container still knows its scene.
    EXPECT_EQ(textureContainerFind(scene.textures, 1), again);
    EXPECT_EQ(again->image.bytesPerPixel, 4);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With no entries and no counts set, row 6 must still be emptied. TearDown then clears the
// container a third time, so repeated clears have to be harmless.
TEST_F(TextureContainerTest, ClearingAnEmptyContainerReleasesOnlyTheFixedRows) {
    scene.bucketRows[6].resize(1);
    scene.bucketRows[6][0].nodes.resize(2);
    textureContainerClear(scene.textures);
    EXPECT_TRUE(scene.textures.entries.empty());
    EXPECT_TRUE(scene.bucketRows[6][0].nodes.empty());
    textureContainerClear(scene.textures);  // a second clear finds nothing to free
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace brisquel
