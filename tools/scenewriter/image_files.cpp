// PNG through libpng's write API with setjmp error recovery; BMP and raw by hand.
#include "image_files.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace brisquel::scenewriter {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openForWriting(const std::string& path) {
    // The deleter closes the file on every early return of the writers. If fopen fails the pointer
    // is null and the deleter is not run.
    return File(std::fopen(path.c_str(), "wb"), &std::fclose);
}

std::string closeFile(File& f, const std::string& path) {
    // Buffered bytes may fail only when they reach the disk, so flush, stream error and close are
    // all tested before success is reported. release() gives up ownership first; otherwise the
    // deleter would close the same file again.
    const bool ok = std::fflush(f.get()) == 0 && !std::ferror(f.get());
    const bool closed = std::fclose(f.release()) == 0;
    return ok && closed ? std::string() : "cannot write " + path;
}

void putLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Kept outside the setjmp frame so that no object with a destructor lives across longjmp.
bool pngWriteRows(std::FILE* f, const RgbaImage& image, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // setjmp returns 0 on the first pass; a later libpng error jumps back here with a nonzero
    // value. Both structs must exist before this point, so that the cleanup can free them, and the
    // pointers must not be reassigned between here and a possible jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void RgbaImage::set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    // The alpha argument is dropped for RGB images, where p[3] would already belong to the next
    // pixel. x and y are not range-checked.
    if (channels == 4) {
        p[3] = a;
    }
}

std::string writePng(const std::string& path, const RgbaImage& image) {
    if (image.channels != 3 && image.channels != 4) {
        return "PNG images here are RGB or RGBA: " + path;
    }
    File f = openForWriting(path);
    if (!f) {
        return "cannot create " + path;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // libpng takes an array of non-const row pointers but only reads the pixels when writing.
        // The pointers refer into image.pixels, so nothing is copied.
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(&image.pixels[std::size_t(y) * image.width * image.channels]);
    }
    if (!pngWriteRows(f.get(), image, rows)) {
        return "libpng could not write " + path;
    }
    return closeFile(f, path);
}

std::string writeBmp(const std::string& path, const RgbaImage& image) {
    // BMP rows are padded to 4 bytes, and this writer adds no padding. The width must therefore be
    // a multiple of 4: 8 pixels make 24 bytes and pass, 6 make 18 and are refused.
    if (image.channels != 3 || (image.width * 3) % 4 != 0) {
        return "BMP images here are RGB with rows of a multiple of 4 bytes: " + path;
    }
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(image.pixels.size());
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header. A 64 x 64 image has 12288 pixel
    // bytes and a file size of 12342.
    putLe(out, 54 + pixelBytes, 4);  // file size
    putLe(out, 0, 4);                // reserved
    putLe(out, 54, 4);               // offset of the pixels
    putLe(out, 40, 4);               // info header size
    putLe(out, static_cast<std::uint32_t>(image.width), 4);
    putLe(out, static_cast<std::uint32_t>(image.height), 4);
    putLe(out, 1, 2);   // planes
    putLe(out, 24, 2);  // bits per pixel
    putLe(out, 0, 4);   // no compression
    putLe(out, pixelBytes, 4);
    putLe(out, 2835, 4);  // 72 dpi
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    const std::size_t row = std::size_t(image.width) * 3;
    // The positive height in the header announces rows stored bottom first, so this order must
    // match it. y has to be signed for the loop to end after row 0.
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* p = &image.pixels[std::size_t(y) * row];
        out.insert(out.end(), p, p + row);
    }
    File f = openForWriting(path);
    if (!f) {
        return "cannot create " + path;
    }
    if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size()) {
        return "cannot write " + path;
    }
    return closeFile(f, path);
}

std::string writeRaw(const std::string& path, const RgbaImage& image) {
    // The file holds no header, so the side can only be worked out from its length, which needs a
    // square image: 12288 bytes / 3 = 4096 pixels, a side of 64.
    if (image.channels != 3 || image.width != image.height) {
        return "raw images are square RGB: " + path;
    }
    File f = openForWriting(path);
    if (!f) {
        return "cannot create " + path;
    }
    if (std::fwrite(image.pixels.data(), 1, image.pixels.size(), f.get()) != image.pixels.size()) {
        return "cannot write " + path;
    }
    return closeFile(f, path);
}

std::string writeImage(const std::string& path, const RgbaImage& image) {
    const char last = path.empty() ? '\0' : path.back();
    // Only the last letter is looked at, not the whole extension. An empty path yields '\0' and
    // ends in the default error.
    switch (last) {
        case 'g':
        case 'G':
            return writePng(path, image);
        case 'p':
        case 'P':
            return writeBmp(path, image);
        case 'w':
        case 'W':
            return writeRaw(path, image);
        default:
            return "no image format ends like " + path;
    }
}

}  // namespace brisquel::scenewriter
