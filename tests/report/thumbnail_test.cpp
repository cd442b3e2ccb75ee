/*
 * Runs makeThumbnail and loadScreenshots on real PNG files in a temporary folder. The fixture
 * makes a new folder before a test and removes it afterwards, writePng fills it through libpng,
 * and decode turns a thumbnail's bytes back into pixels, so that size and colour are checked on
 * the finished picture. The last case takes the longer way over a whole run with several pictures,
 * one of them damaged, under a limit on their total bytes.
 */
#include "report/thumbnail.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/test_result.h"
#include "report/html_format.h"
#include "report/html_report.h"

namespace brisquel {
namespace {

class ThumbnailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "thumbnail-XXXXXX";
        // mkdtemp writes the real name over the X's in place, so the pattern must end in them and
        // holds the folder's path from here on.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // An RGB picture: left half red, right half blue, or noise.
    std::string writePng(const std::string& name, int width, int height, bool noise = false) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
        // A fixed seed gives the same noise, and so much the same file sizes, on each run.
        std::mt19937 random(7);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
                // Noise hardly compresses, which makes the files and thumbnails large enough to
                // test cut files and the byte budget.
                if (noise) {
                    p[0] = static_cast<uint8_t>(random());
                    p[1] = static_cast<uint8_t>(random());
                    p[2] = static_cast<uint8_t>(random());
                } else {
                    p[0] = x < width / 2 ? 255 : 0;
                    p[1] = 0;
                    p[2] = x < width / 2 ? 0 : 255;
                }
            }
        }
        png_image image{};
        // libpng's simplified interface wants a zeroed structure with this version set and refuses
        // it otherwise.
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGB;
        const std::string path = folder_ + name;
        EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
        return path;
    }

    std::string folder_;
};

// Decodes a thumbnail's PNG bytes back to RGB.
std::vector<uint8_t> decode(const Thumbnail& thumbnail) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(
        png_image_begin_read_from_memory(&image, thumbnail.png.data(), thumbnail.png.size()));
    // Set between the two read calls: the first fills in the format of the file, and both the
    // buffer size below and the conversion in the second follow the format set here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(static_cast<int>(image.width), thumbnail.width);
    EXPECT_EQ(static_cast<int>(image.height), thumbnail.height);
    return pixels;
}

TEST_F(ThumbnailTest, ShrinksToTheSideKeepingShapeAndColour) {
    Thumbnail portrait;
    std::string error;
    ASSERT_TRUE(makeThumbnail(writePng("p.png", 480, 640), 128, portrait, error)) << error;
    // The longer side goes from 640 to 128, a fifth, so the width becomes 480 / 5 = 96.
    EXPECT_EQ(portrait.width, 96);
    EXPECT_EQ(portrait.height, 128);
    EXPECT_EQ(portrait.sourceWidth, 480);
    EXPECT_EQ(portrait.sourceHeight, 640);
    const std::vector<uint8_t> pixels = decode(portrait);
    // Row 64 is halfway down, and columns 10 and 85 lie far from the colour edge at column 48, so
    // blending at the edge cannot reach them.
    const uint8_t* left = &pixels[(64 * 96 + 10) * 3];
    const uint8_t* right = &pixels[(64 * 96 + 85) * 3];
    EXPECT_GE(left[0], 248);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_GE(right[2], 248);

    Thumbnail landscape;
    ASSERT_TRUE(makeThumbnail(writePng("l.png", 641, 480), 128, landscape, error)) << error;
    EXPECT_EQ(landscape.width, 128);
    // 480 * 128 / 641 is 95.85, so the shorter side has to be rounded and not cut off.
    EXPECT_EQ(landscape.height, 96);
    // A picture already small keeps its size.
    Thumbnail small;
    ASSERT_TRUE(makeThumbnail(writePng("s.png", 40, 30), 128, small, error)) << error;
    EXPECT_EQ(small.width, 40);
    EXPECT_EQ(small.height, 30);
}

TEST_F(ThumbnailTest, MissingOrDamagedFilesAreRefusedWithTheirPath) {
    Thumbnail thumbnail;
    std::string error;
    EXPECT_FALSE(makeThumbnail(folder_ + "none.png", 128, thumbnail, error));
    EXPECT_NE(error.find("none.png"), std::string::npos) << error;
    // The unnamed stream closes at the end of the statement, so the text is in the file before it
    // is read.
    std::ofstream(folder_ + "text.png") << "not a picture";
    EXPECT_FALSE(makeThumbnail(folder_ + "text.png", 128, thumbnail, error));
    EXPECT_NE(error.find("text.png"), std::string::npos) << error;
    // A PNG cut short after its header.
    const std::string whole = writePng("whole.png", 64, 64, true);
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The noise keeps the file long, so half of it still holds the whole header and the cut falls
    // in the pixel data.
    std::ofstream(folder_ + "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_FALSE(makeThumbnail(folder_ + "cut.png", 128, thumbnail, error));
}

TEST_F(ThumbnailTest, PicturesOfAPageShrinkUntilTheyFitTheBudget) {
    HtmlRun run;
    for (TestId id : {100, 200, 201, 300, 301, 900}) {
        appendResult(run.store, makeResult(id, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 1000));
        // Test 900 gets no picture, and a picture that is simply not there must not count as a
        // problem.
        if (id != 900) {
            writePng(std::to_string(id) + ".png", 480, 640, true);
        }
    }
    // Overwrites a good picture: of the five written, four are left to load and one is reported.
    std::ofstream(folder_ + "300.png") << "damaged";
    std::vector<HtmlRun> runs;
    runs.push_back(std::move(run));
    const std::vector<std::string> folders = {folder_};
    std::vector<std::string> problems;
    // Four noisy 96 x 128 thumbnails take about 150 KB; allow a third of that.
    constexpr size_t BUDGET = 50 * 1024;
    loadScreenshots(runs, folders, problems, BUDGET);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("300.png"), std::string::npos);
    size_t total = 0;
    int shots = 0;
    for (const auto& [id, record] : runs[0].tests) {
        if (record.screenshot) {
            ++shots;
            total += record.screenshot->png.size();
            // A height below the usual side shows that the pictures were shrunk further, while the
            // source size stays that of the file.
            EXPECT_LT(record.screenshot->height, THUMBNAIL_SIDE);
            EXPECT_EQ(record.screenshot->sourceHeight, 640);
        }
    }
    EXPECT_EQ(shots, 4);
    EXPECT_LE(total, BUDGET);
    EXPECT_GT(total, BUDGET / 3);  // shrunk to fit, not to nothing
}

}  // namespace
}  // namespace brisquel
