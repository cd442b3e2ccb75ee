// BMP and raw readers on files the tests write: accepted and refused headers, sizes derived
// from the file length, bytes copied as stored, and the Image left alone on failure.
#include <gtest/gtest.h>

#include <numeric>

#include "texture/image.h"
#include "texture/image_files.h"
#include "texture/log_capture.h"

namespace brisquel {
namespace {

using testing::BmpFields;
using testing::LogCapture;
using testing::TempFolder;

std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(ImageReadBmp, SixtyFourSquareCopiesTheFileBytesBottomRowFirst) {
    TempFolder folder;
    BmpFields fields;
    fields.width = 64;
    fields.height = 64;
    const auto pixels = counting(64 * 64 * 3);
    const auto file = testing::makeBmp(fields, pixels);
    const std::string path = folder.write("a.bmp", file);

    Image image;
    ASSERT_EQ(imageReadBmp(path.c_str(), image), 0);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    EXPECT_EQ(image.bytesPerPixel, 3);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.pixels[0], file[54]);
    EXPECT_EQ(image.pixels[1], file[55]);
    EXPECT_EQ(image.pixels[2], file[56]);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image.pixels.get()));
}

TEST(ImageReadBmp, SeeksToThePixelOffsetAndKeepsRowPaddingAsPixels) {
    // Width 2: a stored row is 6 bytes plus 2 of padding; the reader does not skip them.
    TempFolder folder;
    BmpFields fields;
    fields.width = 2;
    fields.height = 2;
    fields.dataOffset = 60;
    std::vector<uint8_t> tail = {9, 9, 9,    9,    9, 9, 1, 2,  3,  4,
                                 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12};
    const std::string path = folder.write("pad.bmp", testing::makeBmp(fields, tail));

    Image image;
    ASSERT_EQ(imageReadBmp(path.c_str(), image), 0);
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.pixels.get()));
}

struct BmpRefusal {
    const char* name;
    BmpFields fields;
    size_t pixelBytes;
    int32_t result;
    const char* message;  // empty: no message expected
};

void PrintTo(const BmpRefusal& c, std::ostream* out) {
    *out << c.name;
}

class ImageReadBmpRefuses : public ::testing::TestWithParam<BmpRefusal> {};

TEST_P(ImageReadBmpRefuses, LeavesTheImageAlone) {
    const BmpRefusal& c = GetParam();
    TempFolder folder;
    const std::string path =
        folder.write("x.bmp", testing::makeBmp(c.fields, counting(c.pixelBytes)));
    LogCapture log;
    Image image;
    image.width = 7;
    EXPECT_EQ(imageReadBmp(path.c_str(), image), c.result);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.bytesPerPixel, 0);
    EXPECT_EQ(image.pixels, nullptr);
    if (*c.message) {
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    } else {
        EXPECT_TRUE(log.lines.empty());
    }
}

BmpFields with(void (*edit)(BmpFields&)) {
    BmpFields fields;
    edit(fields);
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageReadBmpRefuses,
    ::testing::Values(
        BmpRefusal{"bits32", with([](BmpFields& f) { f.bitsPerPixel = 32; }), 64, 2,
                   ".error: only 24 bpp bitmap supported.\n"},
        BmpRefusal{"bits8", with([](BmpFields& f) { f.bitsPerPixel = 8; }), 64, 2,
                   ".error: only 24 bpp bitmap supported.\n"},
        BmpRefusal{"rle24", with([](BmpFields& f) { f.compression = 1; }), 48, 3,
                   ".error: compression isnt supported.\n"},
        // The bit count is checked before the compression.
        BmpRefusal{"rle8", with([](BmpFields& f) {
                       f.bitsPerPixel = 8;
                       f.compression = 1;
                   }),
                   48, 2, ".error: only 24 bpp bitmap supported.\n"},
        BmpRefusal{"signatureBA", with([](BmpFields& f) { f.signature[1] = 'A'; }), 48, 4, ""},
        BmpRefusal{"signatureMB", with([](BmpFields& f) {
                       f.signature[0] = 'M';
                       f.signature[1] = 'B';
                   }),
                   48, 4, ""},
        BmpRefusal{"topDown", with([](BmpFields& f) { f.height = -4; }), 48, 2, "unsupported size"},
        BmpRefusal{"zeroWidth", with([](BmpFields& f) { f.width = 0; }), 48, 2, "unsupported size"},
        BmpRefusal{"negativeWidth", with([](BmpFields& f) { f.width = -4; }), 48, 2,
                   "unsupported size"},
        BmpRefusal{"beyondMaxSide", with([](BmpFields& f) {
                       f.width = 16385;
                       f.height = 1;
                   }),
                   16385 * 3, 2, "unsupported size"},
        BmpRefusal{"pixelsPastEnd", with([](BmpFields& f) {
                       f.width = 64;
                       f.height = 64;
                   }),
                   64 * 64 * 3 - 1, 2, "shorter than its pixel data"},
        BmpRefusal{"offsetPastEnd", with([](BmpFields& f) { f.dataOffset = 0xFFFFFFF0u; }), 48, 2,
                   "shorter than its pixel data"},
        BmpRefusal{"hugeClaim", with([](BmpFields& f) {
                       f.width = 16384;
                       f.height = 16384;
                   }),
                   48, 2, "shorter than its pixel data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageReadBmp, MaxSideIsAccepted) {
    TempFolder folder;
    BmpFields fields;
    fields.width = 16384;
    fields.height = 1;
    const std::string path =
        folder.write("wide.bmp", testing::makeBmp(fields, counting(16384 * 3)));
    Image image;
    EXPECT_EQ(imageReadBmp(path.c_str(), image), 0);
    EXPECT_EQ(image.width, 16384);
}

TEST(ImageReadBmp, HeaderCutShortIsRefusedAndTinyFilesAreNotBitmaps) {
    TempFolder folder;
    auto file = testing::makeBmp(BmpFields{}, {});
    file.resize(20);  // ends inside the width field
    const std::string cut = folder.write("cut.bmp", file);
    const std::string one = folder.write("one.bmp", {'B'});
    const std::string none = folder.write("empty.bmp", {});
    Image image;
    EXPECT_EQ(imageReadBmp(cut.c_str(), image), 2);
    EXPECT_EQ(imageReadBmp(one.c_str(), image), 4);
    EXPECT_EQ(imageReadBmp(none.c_str(), image), 4);
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(ImageReaders, MissingFileIsResultOneWithTheFullPath) {
    TempFolder folder;
    const std::string path = folder.path("absent.file");
    for (auto reader : {imageReadBmp, imageReadRaw, imageReadPng}) {
        LogCapture log;
        Image image;
        EXPECT_EQ(reader(path.c_str(), image), 1);
        EXPECT_TRUE(log.contains(".error: i didnt find " + path + ".\n"));
        EXPECT_EQ(image.pixels, nullptr);
    }
}

struct RawCase {
    size_t length;
    int32_t result;
    int32_t side;
};

void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.length;
}

class ImageReadRawSizes : public ::testing::TestWithParam<RawCase> {};

TEST_P(ImageReadRawSizes, SideComesFromTheLength) {
    const RawCase& c = GetParam();
    TempFolder folder;
    const auto bytes = counting(c.length);
    const std::string path = folder.write("x.raw", bytes);
    LogCapture log;
    Image image;
    ASSERT_EQ(imageReadRaw(path.c_str(), image), c.result);
    if (c.result != 0) {
        EXPECT_TRUE(log.contains(".error: maybe " + path + " is not a square image.\n"));
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.bytesPerPixel, 0);
        return;
    }
    EXPECT_EQ(image.width, c.side);
    EXPECT_EQ(image.height, c.side);
    EXPECT_EQ(image.bytesPerPixel, 3);
    const size_t size = static_cast<size_t>(c.side) * c.side * 3;
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.begin() + static_cast<long>(size), image.pixels.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageReadRawSizes,
                         ::testing::Values(RawCase{49152, 0, 128}, RawCase{12290, 0, 64},
                                           RawCase{49153, 0, 128}, RawCase{30000, 0, 100},
                                           RawCase{3000, 2, 0}, RawCase{0, 0, 0}, RawCase{3, 0, 1},
                                           RawCase{2, 0, 0}, RawCase{6, 2, 0},
                                           RawCase{12288 - 3, 2, 0}));

}  // namespace
}  // namespace brisquel
