// PNG reader on the system libpng: palette, low-depth grey and tRNS are expanded, 16-bit
// channels stripped and grey turned into RGB, so every image comes out as 8-bit RGB or RGBA.
// libpng's fatal errors land on a recovery point that frees everything and returns 1.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/file_io.h"
#include "platform/log.h"
#include "texture/image.h"

namespace brisquel {
namespace {

// libpng's own texts go to the diagnostic hook rather than straight to stderr.
void pngError(png_structp png, png_const_charp message) {
    sceneLog(".error: libpng: %s.\n", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message) {
    sceneLog(".warning: libpng: %s.\n", message);
}

enum class Decode { ok, outOfMemory, failed };

// Only trivially destructible locals here: a libpng error leaves through longjmp.
Decode decode(std::FILE* file, Image& image, uint8_t** pixelsOut) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return Decode::outOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Decode::outOfMemory;
    }
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        delete[] pixels;
        png_destroy_read_struct(&png, &info, nullptr);
        return Decode::failed;
    }
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    int colourType = png_get_color_type(png, info);

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Interlaced files are combined into whole rows by png_read_image.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    image.bytesPerPixel = png_get_channels(png, info);

    pixels = new (std::nothrow) uint8_t[static_cast<size_t>(height) * rowBytes]();
    if (!pixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Decode::outOfMemory;
    }
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!rows) {
        delete[] pixels;
        png_destroy_read_struct(&png, &info, nullptr);
        return Decode::outOfMemory;
    }
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = pixels + i * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    *pixelsOut = pixels;
    return Decode::ok;
}

}  // namespace

int32_t imageReadPng(const char* path, Image& image) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        sceneLog(".error: i didnt find %s.\n", path);
        return 1;
    }
    png_byte signature[8] = {};
    const size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        sceneLog(".error: not a png file: %s.\n", path);
        return 1;
    }
    uint8_t* pixels = nullptr;
    switch (decode(file.get(), image, &pixels)) {
        case Decode::ok: {
            image.pixels.reset(pixels);
            return 0;
        }
        case Decode::outOfMemory:
            image.pixels.reset();
            sceneLog(".error: out of memory: %s.\n", path);
            return 1;
        case Decode::failed:
            image.pixels.reset();
            return 1;
    }
    return 1;
}

}  // namespace brisquel
