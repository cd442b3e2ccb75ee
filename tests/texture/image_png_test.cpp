// PNG reader on files written by libpng in the test: the result format of every colour type,
// pixel values after the transformations, top row first, and refusals that leave no pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "texture/image.h"
#include "texture/image_files.h"
#include "texture/log_capture.h"

namespace brisquel {
namespace {

using testing::LogCapture;
using testing::PngLayout;
using testing::TempFolder;

// A 2 x 2 image of the given kind; rows as each case lists them.
struct PngKind {
    const char* name;
    PngLayout layout;
    int32_t bytesPerPixel;
    std::vector<uint8_t> pixels;  // expected, top row first
};

void PrintTo(const PngKind& c, std::ostream* out) {
    *out << c.name;
}

PngLayout twoByTwo(int colourType, int bitDepth, std::vector<std::vector<uint8_t>> rows,
                   std::vector<uint8_t> palette = {}, std::vector<uint8_t> transparency = {}) {
    PngLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.colourType = colourType;
    layout.bitDepth = bitDepth;
    layout.rows = std::move(rows);
    layout.palette = std::move(palette);
    layout.transparency = std::move(transparency);
    return layout;
}

class ImageReadPngKinds : public ::testing::TestWithParam<PngKind> {};

TEST_P(ImageReadPngKinds, GivesEightBitRgbOrRgba) {
    const PngKind& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("k.png", testing::makePng(c.layout));
    Image image;
    ASSERT_EQ(imageReadPng(path.c_str(), image), 0);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
    ASSERT_NE(image.pixels, nullptr);
    std::vector<uint8_t> got(image.pixels.get(), image.pixels.get() + c.pixels.size());
    EXPECT_EQ(got, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageReadPngKinds,
    ::testing::Values(
        // 1-bit grey: bits 1,0 / 0,1 in the high bits of each row byte.
        PngKind{"grey1",
                twoByTwo(PNG_COLOR_TYPE_GRAY, 1, {{0x80}, {0x40}}),
                3,
                {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
        PngKind{"grey4",
                twoByTwo(PNG_COLOR_TYPE_GRAY, 4, {{0x1F}, {0x80}}),
                3,
                {17, 17, 17, 255, 255, 255, 136, 136, 136, 0, 0, 0}},
        PngKind{"grey16",
                twoByTwo(PNG_COLOR_TYPE_GRAY, 16, {{0x12, 0x34, 0xFF, 0x00}, {0, 0, 0xAB, 0xCD}}),
                3,
                {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xAB, 0xAB, 0xAB}},
        PngKind{"greyAlpha",
                twoByTwo(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{10, 20, 30, 40}, {50, 60, 70, 80}}),
                4,
                {10, 10, 10, 20, 30, 30, 30, 40, 50, 50, 50, 60, 70, 70, 70, 80}},
        PngKind{"greyKey",
                twoByTwo(PNG_COLOR_TYPE_GRAY, 8, {{5, 9}, {9, 5}}, {}, {9}),
                4,
                {5, 5, 5, 255, 9, 9, 9, 0, 9, 9, 9, 0, 5, 5, 5, 255}},
        PngKind{"rgb",
                twoByTwo(PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}),
                3,
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        PngKind{"rgb16",
                twoByTwo(PNG_COLOR_TYPE_RGB, 16,
                         {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0},
                          {7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12, 0}}),
                3,
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        PngKind{"rgbKey",
                twoByTwo(PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 1, 2, 4}}, {},
                         {1, 2, 3}),
                4,
                {1, 2, 3, 0, 4, 5, 6, 255, 1, 2, 3, 0, 1, 2, 4, 255}},
        PngKind{"rgba",
                twoByTwo(PNG_COLOR_TYPE_RGBA, 8,
                         {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}),
                4,
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        PngKind{"palette",
                twoByTwo(PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}, {1, 0}}, {10, 20, 30, 40, 50, 60}),
                3,
                {10, 20, 30, 40, 50, 60, 40, 50, 60, 10, 20, 30}},
        PngKind{"palette2",
                twoByTwo(PNG_COLOR_TYPE_PALETTE, 2, {{0x1C}, {0x80}},
                         {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}),
                3,
                {1, 1, 1, 2, 2, 2, 3, 3, 3, 1, 1, 1}},
        // Entries beyond the tRNS list are opaque.
        PngKind{
            "paletteTrns",
            twoByTwo(PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}, {1, 0}}, {10, 20, 30, 40, 50, 60}, {128}),
            4,
            {10, 20, 30, 128, 40, 50, 60, 255, 40, 50, 60, 255, 10, 20, 30, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageReadPng, BitmapNamedLikeAPngIsNotAPng) {
    TempFolder folder;
    const std::string path =
        folder.write("fake.png", testing::makeBmp(testing::BmpFields{}, std::vector<uint8_t>(48)));
    LogCapture log;
    Image image;
    EXPECT_EQ(imageReadPng(path.c_str(), image), 1);
    EXPECT_TRUE(log.contains(".error: not a png file: " + path + ".\n"));
    EXPECT_EQ(image.bytesPerPixel, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

PngLayout grey(int width, int height) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colourType = PNG_COLOR_TYPE_GRAY;
    layout.rows.assign(static_cast<size_t>(height),
                       std::vector<uint8_t>(static_cast<size_t>(width), 77));
    return layout;
}

// Damaged files fail inside libpng; the reader recovers, keeps no pixels and the scene goes on.
TEST(ImageReadPng, DamagedFilesReturnOneWithoutPixels) {
    TempFolder folder;
    const auto good = testing::makePng(grey(64, 64));
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back({"signatureOnly", {good.begin(), good.begin() + 8}});
    cases.push_back({"cutInHeader", {good.begin(), good.begin() + 20}});
    cases.push_back({"cutInData", {good.begin(), good.end() - 20}});
    auto crc = good;
    crc[29] ^= 0xFF;  // inside the IHDR CRC
    cases.push_back({"headerCrc", crc});
    auto wide = testing::makePng(grey(1, 1));
    wide[16] = 0;  // width 20000: beyond the largest side
    wide[17] = 0;
    wide[18] = 0x4E;
    wide[19] = 0x20;
    const uLong crc32Value = crc32(0, wide.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        wide[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc32Value >> (24 - 8 * i));
    cases.push_back({"tooWide", wide});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(std::string(c.name) + ".png", c.bytes);
        LogCapture log;
        Image image;
        EXPECT_EQ(imageReadPng(path.c_str(), image), 1);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(log.contains(".error: libpng: ")) << (log.lines.empty() ? "" : log.lines[0]);
    }
}

TEST(ImageReadPng, LargestSideIsAccepted) {
    TempFolder folder;
    const std::string path = folder.write("wide.png", testing::makePng(grey(16384, 1)));
    Image image;
    EXPECT_EQ(imageReadPng(path.c_str(), image), 0);
    EXPECT_EQ(image.width, 16384);
    EXPECT_EQ(image.pixels[3 * 16383], 77);
}

}  // namespace
}  // namespace brisquel
