/*
 * Checks the buffer size, repacks the pixels as RGB, and hands libpng a table of row pointers that
 * turns the picture upright without moving any rows. Each failure it detects returns false.
 */
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace brisquel::testing {

bool writePngBottomUp(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& pixels) {
    if (pixels.size() != static_cast<size_t>(width) * height * 4) {
        return false;
    }
    // The deleter closes the file on every return path below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Alpha is dropped: read-backs of surfaces without alpha and references with alpha 0
    // should both look as they are shown.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t at = 0, to = 0; at < pixels.size(); at += 4, to += 3) {
        rgb[to] = pixels[at];
        rgb[to + 1] = pixels[at + 1];
        rgb[to + 2] = pixels[at + 2];
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // With height 4, output row 0 points at source row 3 and output row 3 at source row 0.
        rows[y] = &rgb[static_cast<size_t>(height - 1 - y) * width * 3];
    }
    // libpng reports errors by jumping back here. Both vectors are built before this point, so the
    // jump skips no destructors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng keeps these pointers rather than copying the pixels, so rows and rgb must outlive the
    // write.
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace brisquel::testing
