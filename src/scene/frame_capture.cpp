// glReadPixels into RGBA rows and libpng output into memory, then one replacing write;
// libpng's errors come back through setjmp.
#include "scene/frame_capture.h"

#include <GLES/gl.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_io.h"

namespace brisquel {

std::vector<uint8_t> frameReadPixels(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return pixels;
}

namespace {

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// libpng's own texts would reach stderr beside ours: its errors end the encoding through
// setjmp, its warnings are dropped.
[[noreturn]] void onPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool framePngWrite(const std::string& path, int32_t width, int32_t height,
                   const std::vector<uint8_t>& rgbaBottomUp, std::string& error) {
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    if (width <= 0 || height <= 0 || rgbaBottomUp.size() != w * h * 4) {
        error = "no picture to write";
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory writing " + path;
        return false;
    }
    // Built before setjmp, so a longjmp out of libpng leaves nothing unreleased. The picture is
    // made in memory first: the file is only touched once it is complete.
    std::vector<uint8_t> row(w * 3);
    std::string encoded;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot encode the picture for " + path;
        return false;
    }
    png_set_write_fn(png, &encoded, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* source = rgbaBottomUp.data() + (h - 1 - y) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            std::memcpy(&row[x * 3], source + x * 4, 3);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return writeFileReplacing(path, encoded, error);
}

}  // namespace brisquel
