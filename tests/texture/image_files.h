// Small image files written by the tests themselves: a temporary folder, BMP headers with
// chosen fields, and PNGs of any colour type through libpng's writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace brisquel::testing {

struct BmpFields {
    char signature[2] = {'B', 'M'};
    uint32_t dataOffset = 54;
    int32_t width = 4;
    int32_t height = 4;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
};

// A 54-byte header with the given fields followed by the pixel bytes.
std::vector<uint8_t> makeBmp(const BmpFields& fields, const std::vector<uint8_t>& pixels);

struct PngLayout {
    int width = 4;
    int height = 4;
    int bitDepth = 8;
    int colourType = 2;                 // PNG_COLOR_TYPE_*
    std::vector<uint8_t> palette;       // RGB triples for palette images
    std::vector<uint8_t> transparency;  // tRNS bytes: palette alphas, or a grey/RGB key
    // Rows top first, each packed at bitDepth (16-bit samples big-endian).
    std::vector<std::vector<uint8_t>> rows;
};

std::vector<uint8_t> makePng(const PngLayout& layout);

std::vector<uint8_t> readFile(const std::string& path);

}  // namespace brisquel::testing
