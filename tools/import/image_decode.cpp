// PNG through libpng's simplified reader, JPEG through libjpeg with an error handler that
// jumps back instead of exiting, TGA (uncompressed and run-length, 8/24/32 bits) by hand.
#include "image_decode.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cmath>

namespace brisquel::importer {
namespace {

// Both limits are inclusive, so sides of 1 and 8192 pass while 0 and 8193 fail. The cap also keeps
// the later arithmetic small: the largest RGBA image needs 8192 * 8192 * 4 = 268435456 bytes, and
// each side fits an int.
bool sizeAllowed(std::uint64_t width, std::uint64_t height, std::string& error) {
    if (width == 0 || height == 0 || width > DECODE_MAX_SIDE || height > DECODE_MAX_SIDE) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels (sides from 1 to " + std::to_string(DECODE_MAX_SIDE) + " are read)";
        return false;
    }
    return true;
}

ImportImage decodePng(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    png_image png;
    // The simplified reader needs a zeroed struct with the version set before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // This reads only the header, so the size can be checked before pixel memory is allocated. On
    // failure libpng has already released its own state and left the reason in png.message.
    if (png_image_begin_read_from_memory(&png, bytes, size) == 0) {
        error = std::string("damaged PNG: ") + png.message;
        return {};
    }
    if (!sizeAllowed(png.width, png.height, error)) {
        png_image_free(&png);
        return {};
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0 || png.colormap_entries > 0;
    // The format set here is what the finishing call converts to, so 16-bit, grey and palette
    // sources all arrive as 8-bit samples. It must be set before PNG_IMAGE_SIZE, which computes
    // the buffer size from it.
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    ImportImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.channels = alpha ? 4 : 3;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    // A stride of 0 means tightly packed rows, the layout the other functions here index by.
    // Success also releases libpng's state, so the normal path needs no free call.
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        error = std::string("damaged PNG: ") + png.message;
        png_image_free(&png);
        return {};
    }
    return image;
}

struct JpegError {
    // Must stay the first member: libjpeg only knows the address of the manager, and jpegFail
    // casts that address back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit never returns. The text is formatted into the struct before the
// jump because the failing call's frames are gone afterwards.
void jpegFail(j_common_ptr info) {
    auto* self = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, self->message);
    std::longjmp(self->jump, 1);
}

// Replaces the handler that prints to stderr. Warnings about corrupt data come through here too,
// so they do not stop the decoding; only errors that reach jpegFail do.
void jpegQuiet(j_common_ptr, int) {}

// Kept free of C++ objects with destructors between setjmp and longjmp.
bool decodeJpegInto(const std::uint8_t* bytes, std::size_t size, ImportImage& image,
                    std::string& error) {
    jpeg_decompress_struct info;
    JpegError jerr;
    // jpeg_std_error fills in every handler, so the two replacements must be assigned after it.
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = jpegFail;
    jerr.manager.emit_message = jpegQuiet;
    jerr.message[0] = '\0';
    // The direct call returns 0 and goes on; a jump from jpegFail returns here with 1. It has to
    // be armed before the first libjpeg call that can fail, otherwise the jump would have no valid
    // target.
    if (setjmp(jerr.jump) != 0) {
        jpeg_destroy_decompress(&info);
        error = std::string("damaged JPEG: ") + jerr.message;
        // The failure may come in the middle of the scanlines, when the buffer is already sized
        // and partly filled.
        image.pixels.clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    // TRUE makes a stream that holds only tables and no image an error, so the dimensions are set
    // once this returns.
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > DECODE_MAX_SIDE ||
        info.image_height > DECODE_MAX_SIDE) {
        const unsigned width = info.image_width;
        const unsigned height = info.image_height;
        jpeg_destroy_decompress(&info);
        // Called only for its message: the test above has already failed by the same limits.
        sizeAllowed(width, height, error);
        return false;
    }
    // Must be set between reading the header and starting decompression. Grey files are expanded
    // to three equal samples, which is why the channel count is fixed at 3.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output sizes are valid only after jpeg_start_decompress.
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.channels = 3;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    // libjpeg advances output_scanline itself as rows are delivered, so the row pointer is
    // recomputed from it on each pass.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<std::size_t>(info.output_scanline) *
                                                 static_cast<std::size_t>(image.width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Owns the image outside the frame that setjmp and longjmp work in, so its pixel buffer is
// destroyed normally. On failure a fresh empty image is returned, since the width and height may
// already have been set.
ImportImage decodeJpeg(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    ImportImage image;
    if (!decodeJpegInto(bytes, size, image, error)) {
        return {};
    }
    return image;
}

// TGA: image types 2 (true colour), 3 (grey), 10 and 11 (the same, run-length encoded).
ImportImage decodeTga(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    if (size < 18) {
        error = "damaged TGA: shorter than its header";
        return {};
    }
    const unsigned idLength = bytes[0];
    const unsigned colorMapType = bytes[1];
    const unsigned type = bytes[2];
    // The 16-bit header fields are little-endian: bytes 0x00, 0x02 give 512.
    const unsigned mapLength = bytes[5] | (bytes[6] << 8);
    const unsigned mapEntryBits = bytes[7];
    const unsigned width = bytes[12] | (bytes[13] << 8);
    const unsigned height = bytes[14] | (bytes[15] << 8);
    const unsigned bits = bytes[16];
    // These flags are applied after decoding; the pixel loop stores everything in file order.
    const bool topFirst = (bytes[17] & 0x20) != 0;
    const bool rightFirst = (bytes[17] & 0x10) != 0;
    const bool grey = type == 3 || type == 11;
    if (type != 2 && type != 3 && type != 10 && type != 11) {
        error = "TGA image type " + std::to_string(type) + " (true colour and grey are read)";
        return {};
    }
    if ((grey && bits != 8) || (!grey && bits != 24 && bits != 32)) {
        error = "TGA of " + std::to_string(bits) + " bits per pixel";
        return {};
    }
    if (!sizeAllowed(width, height, error)) {
        return {};
    }
    // Pixels follow the 18-byte header, the ID field and the colour map. A true-colour file may
    // carry a map too, and it is skipped: 256 entries of 24 bits take 768 bytes. The offset is not
    // compared with size here; the loop below does that before each read.
    std::size_t at = 18 + idLength;
    if (colorMapType != 0) {
        at += (static_cast<std::size_t>(mapLength) * mapEntryBits + 7) / 8;
    }
    // Bytes per pixel in the file, which can differ from the channels stored: grey reads 1 byte
    // and writes 3.
    const unsigned in = bits / 8;
    ImportImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.channels = bits == 32 ? 4 : 3;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    image.pixels.resize(count * static_cast<std::size_t>(image.channels));
    auto put = [&](std::size_t index, const std::uint8_t* p) {
        std::uint8_t* out = &image.pixels[index * static_cast<std::size_t>(image.channels)];
        if (grey) {
            out[0] = out[1] = out[2] = p[0];
        } else {
            out[0] = p[2];  // stored as B, G, R (, A)
            out[1] = p[1];
            out[2] = p[0];
            if (image.channels == 4) {
                out[3] = p[3];
            }
        }
    };
    const bool rle = type == 10 || type == 11;
    std::size_t done = 0;
    // Each pass handles one packet; without run-length encoding a packet is a single raw pixel
    // with no head byte.
    while (done < count) {
        std::size_t run = 1;
        bool repeat = false;
        if (rle) {
            if (at >= size) {
                break;
            }
            const std::uint8_t head = bytes[at++];
            // The low seven bits hold the length minus one and the top bit marks a repeat. 0x83 is
            // one pixel value used 4 times; 0x02 is 3 separate pixels.
            run = (head & 0x7Fu) + 1u;
            repeat = (head & 0x80u) != 0;
        }
        // A last packet that claims more pixels than remain is cut, so put never writes past the
        // buffer.
        run = std::min(run, count - done);
        for (std::size_t k = 0; k < run; ++k) {
            if (at + in > size) {
                error = "damaged TGA: the pixels end early";
                return {};
            }
            put(done + k, bytes + at);
            if (!repeat) {
                at += in;
            }
        }
        // A repeated pixel is read from the same offset throughout the run, so it is stepped over
        // once, at the end.
        if (repeat) {
            at += in;
        }
        done += run;
    }
    if (done < count) {
        error = "damaged TGA: the pixels end early";
        return {};
    }
    // Rows are stored bottom first unless the descriptor says otherwise.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * image.channels;
    if (!topFirst) {
        // Stopping at half the height swaps each pair once; with 5 rows, 0 swaps with 4 and 1 with
        // 3, and row 2 stays.
        for (unsigned y = 0; y < height / 2; ++y) {
            std::swap_ranges(
                image.pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                image.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes),
                image.pixels.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * rowBytes));
        }
    }
    if (rightFirst) {
        const int c = image.channels;
        for (unsigned y = 0; y < height; ++y) {
            std::uint8_t* row = &image.pixels[y * rowBytes];
            for (unsigned x = 0; x < width / 2; ++x) {
                std::swap_ranges(row + x * c, row + x * c + c, row + (width - 1 - x) * c);
            }
        }
    }
    return image;
}

// Colour-mapped types 1 and 9 are accepted here although decodeTga refuses them, so the error
// names the image type instead of calling the file unknown.
bool looksLikeTga(const std::uint8_t* bytes, std::size_t size) {
    // TGA has no signature: trust the header fields a TGA must have.
    if (size < 18) {
        return false;
    }
    const unsigned type = bytes[2];
    return bytes[1] <= 1 &&
           (type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11);
}

}  // namespace

// TGA is tried last because its test is weak and the other two have real signatures. The length
// tests come first in each condition, so short input is never read past its end.
ImportImage decodeImage(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    error.clear();
    static const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, pngSignature, 8) == 0) {
        return decodePng(bytes, size, error);
    }
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return decodeJpeg(bytes, size, error);
    }
    if (looksLikeTga(bytes, size)) {
        return decodeTga(bytes, size, error);
    }
    error = "not a PNG, JPEG or TGA image";
    return {};
}

int powerOfTwoSide(int side, int maxSide) {
    int p = 1;
    while (p < side && p < maxSide) {
        p *= 2;
    }
    // p is the first power of two not below side (or the limit); take the lower one when the
    // side is nearer to it.
    if (p > side && p / 2 >= 1 && side - p / 2 < p - side) {
        p /= 2;
    }
    return std::max(1, std::min(p, maxSide));
}

namespace {

// One axis of a separable resample: `count` lines of `from` samples become `to` samples.
// Shrinking averages the source samples each output sample covers (a box); growing
// interpolates between the two nearest (bilinear).
std::vector<float> resampleAxis(const std::vector<float>& in, int from, int to, int count,
                                int stride, int channels, bool alongRows) {
    // In the row pass stride is the input row width and output rows are `to` wide. In the column
    // pass stride is the row width of both input and output, because the width no longer changes.
    std::vector<float> out(static_cast<std::size_t>(to) * count * channels);
    const double scale = static_cast<double>(from) / to;
    for (int line = 0; line < count; ++line) {
        for (int o = 0; o < to; ++o) {
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                if (scale > 1.0) {
                    const double x0 = o * scale;
                    const double x1 = x0 + scale;
                    for (int s = static_cast<int>(x0); s < from && s < x1; ++s) {
                        // The share of source sample s that lies inside the output sample. Going
                        // from 5 to 4 the scale is 1.25, so output 1 spans 1.25 to 2.5 and takes
                        // 0.75 of sample 1 and 0.5 of sample 2; dividing by 1.25 makes the weights
                        // add up to 1.
                        const double cover = std::min<double>(s + 1, x1) - std::max<double>(s, x0);
                        const std::size_t idx =
                            alongRows
                                ? (static_cast<std::size_t>(line) * stride + s) * channels + c
                                : (static_cast<std::size_t>(s) * stride + line) * channels + c;
                        sum += in[idx] * cover;
                    }
                    sum /= scale;
                } else {
                    // The halves align sample centres. Going from 3 to 4, output 1 lands at 0.625
                    // and mixes samples 0 and 1, while output 0 would land at -0.125 and is held
                    // at the edge. With equal sizes x is exactly o, so an unchanged axis is
                    // copied.
                    const double x = std::max(0.0, (o + 0.5) * scale - 0.5);
                    const int s0 = std::min(static_cast<int>(x), from - 1);
                    const int s1 = std::min(s0 + 1, from - 1);
                    const double f = x - s0;
                    auto at = [&](int s) {
                        return alongRows
                                   ? in[(static_cast<std::size_t>(line) * stride + s) * channels +
                                        c]
                                   : in[(static_cast<std::size_t>(s) * stride + line) * channels +
                                        c];
                    };
                    sum = at(s0) * (1.0 - f) + at(s1) * f;
                }
                const std::size_t outIdx =
                    alongRows ? (static_cast<std::size_t>(line) * to + o) * channels + c
                              : (static_cast<std::size_t>(o) * stride + line) * channels + c;
                out[outIdx] = static_cast<float>(sum);
            }
        }
    }
    return out;
}

}  // namespace

ImportImage resampleToPowerOfTwo(const ImportImage& image, int maxSide) {
    const int w = powerOfTwoSide(image.width, maxSide);
    const int h = powerOfTwoSide(image.height, maxSide);
    if (w == image.width && h == image.height) {
        return image;
    }
    const int ch = image.channels;
    // Both passes work in float, so rounding to bytes happens once, at the end.
    std::vector<float> src(image.pixels.begin(), image.pixels.end());
    // Rows first (width changes), then columns (height changes) over the new width.
    std::vector<float> rows =
        resampleAxis(src, image.width, w, image.height, image.width, ch, true);
    std::vector<float> both = resampleAxis(rows, image.height, h, w, w, ch, false);
    ImportImage out;
    out.width = w;
    out.height = h;
    out.channels = ch;
    out.pixels.resize(both.size());
    for (std::size_t i = 0; i < both.size(); ++i) {
        out.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(both[i]), 0L, 255L));
    }
    return out;
}

ImportImage tintImage(const ImportImage& image, const std::array<double, 4>& color) {
    // An RGBA image keeps its alpha channel whatever the colour; an RGB one gains it only when the
    // tint is translucent.
    const bool addAlpha = color[3] < 1.0 && image.channels == 3;
    ImportImage out;
    out.width = image.width;
    out.height = image.height;
    out.channels = addAlpha ? 4 : image.channels;
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    out.pixels.resize(count * static_cast<std::size_t>(out.channels));
    auto scaled = [](std::uint8_t v, double f) {
        // Factors outside 0..1 are clamped first, so a tint can only darken. Halves round up: 255
        // * 0.5 = 127.5 gives 128.
        return static_cast<std::uint8_t>(
            std::clamp(std::lround(v * std::clamp(f, 0.0, 1.0)), 0L, 255L));
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &image.pixels[i * static_cast<std::size_t>(image.channels)];
        std::uint8_t* q = &out.pixels[i * static_cast<std::size_t>(out.channels)];
        for (int c = 0; c < 3; ++c) {
            q[c] = scaled(p[c], color[static_cast<std::size_t>(c)]);
        }
        if (out.channels == 4) {
            // RGB pixels count as opaque, so their new alpha is the tint's alone.
            q[3] = scaled(image.channels == 4 ? p[3] : 255, color[3]);
        }
    }
    return out;
}

// An RGBA image whose alpha is 255 everywhere counts as opaque, so the channel count alone does
// not decide; the scan stops at the first lower value.
bool hasTransparency(const ImportImage& image) {
    if (image.channels != 4) {
        return false;
    }
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] < 255) {
            return true;
        }
    }
    return false;
}

}  // namespace brisquel::importer
