/*
 * Decodes a PNG with libpng's simplified API, averages it down to RGB that fits the asked side and
 * encodes the result into a string. makeThumbnail runs these stages in order, and shrink does the
 * pixel work between them on plain vectors, without touching libpng. Each png_image sits in an
 * ImageGuard, so an early return releases it too. The caller's Thumbnail is assigned only after
 * the last encoding step has succeeded, so a failed call leaves it as it was.
 */
#include "report/thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brisquel {
namespace {

// Larger pictures are refused before any pixel memory is taken.
constexpr png_uint_32 SOURCE_SIDE_LIMIT = 16384;

// Each channel keeps its top six bits: invisible at thumbnail size, and it lets PNG's
// filters and deflate shrink a noisy 3D frame by about a third.
constexpr uint8_t CHANNEL_MASK = 0xFC;

// png_image_free does nothing when the image holds no libpng state, so the destructor may run
// after a failed, finished or never started operation.
struct ImageGuard {
    png_image image{};
    ~ImageGuard() { png_image_free(&image); }
};

// Box filter: each output pixel averages the source block [x0, x1) by [y0, y1). Shrinking 10
// columns to 4 gives the blocks 0-1, 2-4, 5-6 and 7-9, which meet without gap or overlap. Both
// output sides must be at least 1.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& rgb, int width, int height, int outWidth,
                            int outHeight) {
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight * 3);
    for (int oy = 0; oy < outHeight; ++oy) {
        const int y0 = static_cast<int>(static_cast<int64_t>(oy) * height / outHeight);
        const int y1 =
            std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(oy + 1) * height / outHeight));
        for (int ox = 0; ox < outWidth; ++ox) {
            const int x0 = static_cast<int>(static_cast<int64_t>(ox) * width / outWidth);
            const int x1 =
                std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(ox + 1) * width / outWidth));
            uint64_t sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* row = rgb.data() + (static_cast<size_t>(y) * width + x0) * 3;
                for (int x = x0; x < x1; ++x, row += 3) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                }
            }
            const uint64_t count = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
            uint8_t* pixel = out.data() + (static_cast<size_t>(oy) * outWidth + ox) * 3;
            for (int c = 0; c < 3; ++c) {
                // Half the count rounds to nearest before the mask drops the low bits: four
                // samples summing to 1021 give 255, stored as 252.
                pixel[c] = static_cast<uint8_t>((sum[c] + count / 2) / count) & CHANNEL_MASK;
            }
        }
    }
    return out;
}

}  // namespace

bool makeThumbnail(const std::string& path, int side, Thumbnail& thumbnail, std::string& error) {
    ImageGuard read;
    read.image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&read.image, path.c_str())) {
        error = path + ": " + read.image.message;
        return false;
    }
    if (read.image.width == 0 || read.image.height == 0 || read.image.width > SOURCE_SIDE_LIMIT ||
        read.image.height > SOURCE_SIDE_LIMIT) {
        error = path + ": picture size out of range";
        return false;
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    read.image.format = PNG_FORMAT_RGB;
    const int width = static_cast<int>(read.image.width);
    const int height = static_cast<int>(read.image.height);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(read.image));
    if (!png_image_finish_read(&read.image, nullptr, rgb.data(), 0, nullptr)) {
        error = path + ": " + read.image.message;
        return false;
    }

    side = std::max(side, 1);
    int outWidth = width;
    int outHeight = height;
    if (width > side || height > side) {
        if (width >= height) {
            outWidth = side;
            // Rounds to nearest but never to 0: a 1000 x 3 picture at side 128 gives 884 / 1000 =
            // 0, raised to 1.
            outHeight = std::max(
                1, static_cast<int>((static_cast<int64_t>(height) * side + width / 2) / width));
        } else {
            outHeight = side;
            outWidth = std::max(
                1, static_cast<int>((static_cast<int64_t>(width) * side + height / 2) / height));
        }
    }
    const std::vector<uint8_t> small = shrink(rgb, width, height, outWidth, outHeight);

    ImageGuard write;
    write.image.version = PNG_IMAGE_VERSION;
    write.image.width = static_cast<png_uint_32>(outWidth);
    write.image.height = static_cast<png_uint_32>(outHeight);
    write.image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call fills the string.
    if (!png_image_write_to_memory(&write.image, nullptr, &size, 0, small.data(), 0, nullptr)) {
        error = path + ": cannot encode the thumbnail: " + write.image.message;
        return false;
    }
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&write.image, png.data(), &size, 0, small.data(), 0, nullptr)) {
        error = path + ": cannot encode the thumbnail: " + write.image.message;
        return false;
    }
    png.resize(size);
    thumbnail = Thumbnail{outWidth, outHeight, width, height, std::move(png)};
    return true;
}

}  // namespace brisquel
