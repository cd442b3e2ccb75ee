// The readers on outside files (tests/fixtures/images): the PNG suite's expected channel counts
// and rejections, and every good and bad file of the BMP suite with the result its header leads
// to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "texture/image.h"
#include "texture/image_files.h"
#include "texture/log_capture.h"

namespace brisquel {
namespace {

std::string fixtures() {
    const char* source = std::getenv("BRISQUEL_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/fixtures/images/";
}

struct PngRow {
    std::string file;
    int width = 0;
    int height = 0;
    std::string channels;  // "-" for files that must be refused
    bool reject = false;
};

std::vector<PngRow> pngExpectations() {
    std::ifstream in(fixtures() + "pngsuite/EXPECT.tsv");
    std::string line;
    std::getline(in, line);  // header
    std::vector<PngRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        if (cells.size() < 12)
            continue;
        PngRow row;
        row.file = cells[0];
        row.width = cells[4].empty() ? 0 : std::stoi(cells[4]);
        row.height = cells[5].empty() ? 0 : std::stoi(cells[5]);
        row.channels = cells[10];
        row.reject = cells[11] == "yes";
        rows.push_back(row);
    }
    return rows;
}

TEST(ImageFixtures, EveryPngOfTheSuiteGivesItsExpectedChannels) {
    const auto rows = pngExpectations();
    ASSERT_GT(rows.size(), 150u) << "EXPECT.tsv not found under " << fixtures();
    int rejected = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = fixtures() + "pngsuite/" + row.file;
        ASSERT_TRUE(std::filesystem::exists(path));
        testing::LogCapture log;
        Image image;
        const int32_t result = imageReadPng(path.c_str(), image);
        if (row.reject) {
            ++rejected;
            EXPECT_EQ(result, 1);
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_FALSE(log.lines.empty());
            continue;
        }
        ASSERT_EQ(result, 0) << (log.lines.empty() ? "" : log.lines.back());
        EXPECT_EQ(std::to_string(image.bytesPerPixel), row.channels);
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        EXPECT_NE(image.pixels, nullptr);
    }
    EXPECT_EQ(rejected, 14);
}

// Only 24-bit uncompressed files with a sane size are read; everything else in the suites
// has another bit count, a compression, or (reallybig) a size larger than the file.
TEST(ImageFixtures, EveryBmpOfTheSuiteGivesItsResult) {
    const std::map<std::string, int32_t> readable = {{"g/rgb24.bmp", 0}, {"g/rgb24pal.bmp", 0}};
    int files = 0;
    for (const char* folder : {"g", "b"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(fixtures() + "bmpsuite/" + folder)) {
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(name);
            ++files;
            Image image;
            const int32_t result = imageReadBmp(entry.path().c_str(), image);
            const auto found = readable.find(name);
            if (found == readable.end()) {
                EXPECT_EQ(result, 2);
                EXPECT_EQ(image.pixels, nullptr);
                continue;
            }
            ASSERT_EQ(result, 0);
            EXPECT_EQ(image.width, 127);
            EXPECT_EQ(image.height, 64);
            EXPECT_EQ(image.bytesPerPixel, 3);
            // The pixel data starts at the offset of the header; bytes come across unchanged.
            const auto file = testing::readFile(entry.path().string());
            const uint32_t offset =
                file[10] | file[11] << 8 | file[12] << 16 | static_cast<uint32_t>(file[13]) << 24;
            EXPECT_TRUE(std::equal(file.begin() + offset, file.begin() + offset + 127 * 64 * 3,
                                   image.pixels.get()));
        }
    }
    EXPECT_EQ(files, 47);
}

}  // namespace
}  // namespace brisquel
