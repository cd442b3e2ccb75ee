// Writers for the tests' own image files.
#include "texture/image_files.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace brisquel::testing {

namespace {

void putLe(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void appendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

}  // namespace

std::vector<uint8_t> makeBmp(const BmpFields& fields, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> bytes(54 + pixels.size(), 0);
    bytes[0] = static_cast<uint8_t>(fields.signature[0]);
    bytes[1] = static_cast<uint8_t>(fields.signature[1]);
    putLe(bytes, 2, static_cast<uint32_t>(54 + pixels.size()), 4);
    putLe(bytes, 10, fields.dataOffset, 4);
    putLe(bytes, 14, 40, 4);
    putLe(bytes, 18, static_cast<uint32_t>(fields.width), 4);
    putLe(bytes, 22, static_cast<uint32_t>(fields.height), 4);
    putLe(bytes, 26, 1, 2);
    putLe(bytes, 28, fields.bitsPerPixel, 2);
    putLe(bytes, 30, fields.compression, 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        bytes[54 + i] = pixels[i];
    return bytes;
}

std::vector<uint8_t> makePng(const PngLayout& layout) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bitDepth, layout.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    }
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!layout.transparency.empty()) {
        if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, layout.transparency.data(),
                         static_cast<int>(layout.transparency.size()), nullptr);
        } else {
            png_color_16 key{};
            key.gray = layout.transparency[0];
            key.red = layout.transparency[0];
            key.green = layout.transparency.size() > 1 ? layout.transparency[1] : 0;
            key.blue = layout.transparency.size() > 2 ? layout.transparency[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    for (const auto& row : layout.rows)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace brisquel::testing
