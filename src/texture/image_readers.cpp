// Readers for uncompressed 24-bit BMP files and headerless square RGB ("raw") files. Pixels are
// copied as stored; the only checks are the ones that keep sizes and reads in bounds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_io.h"
#include "platform/log.h"
#include "texture/image.h"

namespace brisquel {
namespace {

// A short read leaves the value zero.
uint32_t readLe(std::FILE* file, int bytes) {
    // The buffer holds four bytes, so bytes must be between 0 and 4. Starting from zero also keeps
    // any unread places harmless in the sum.
    uint8_t buffer[4] = {};
    if (std::fread(buffer, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes)) {
        return 0;
    }
    uint32_t value = 0;
    // The file stores the lowest byte first, so the loop starts at the last byte and shifts it
    // upwards. The bytes 36 01 00 00 (hex) give 0x136, which is 310, on any host byte order.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | buffer[i];
    return value;
}

// Returns the size in bytes, or -1 when it cannot be found. The read position ends at the start of
// the file, so a caller must seek again to wherever it wants to continue; imageReadRaw relies on
// the rewind and reads straight on.
long fileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return length;
}

}  // namespace

int32_t imageReadBmp(const char* path, Image& image) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        sceneLog(".error: i didnt find %s.\n", path);
        return 1;
    }
    uint8_t signature[2] = {};
    if (std::fread(signature, 1, 2, file.get()) != 2 || signature[0] != 'B' ||
        signature[1] != 'M') {
        return 4;
    }
    const long length = fileLength(file.get());
    // The header is walked in file order. The data offset sits at byte 10, the 4-byte skip lands
    // on the width at 18, the height follows at 22, the 2-byte skip passes the planes, and depth
    // and compression are at 28 and 30. Adding or dropping a read shifts every field after it.
    std::fseek(file.get(), 10, SEEK_SET);
    const uint32_t dataOffset = readLe(file.get(), 4);
    std::fseek(file.get(), 4, SEEK_CUR);
    const auto width = static_cast<int32_t>(readLe(file.get(), 4));
    const auto height = static_cast<int32_t>(readLe(file.get(), 4));
    std::fseek(file.get(), 2, SEEK_CUR);
    const uint32_t bitsPerPixel = readLe(file.get(), 2);
    const uint32_t compression = readLe(file.get(), 4);

    if (bitsPerPixel != 24) {
        sceneLog(".error: only 24 bpp bitmap supported.\n");
        return 2;
    }
    if (compression != 0) {
        sceneLog(".error: compression isnt supported.\n");
        return 3;
    }
    // Top-down (negative height) files, empty or oversized images, and pixel data that would
    // reach past the end of the file are refused before anything is allocated.
    if (width <= 0 || height <= 0 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        sceneLog(".error: %s has an unsupported size %dx%d.\n", path, width, height);
        return 2;
    }
    const auto size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // The sum is made in 64 bits, so a huge dataOffset cannot wrap round and pass. After this test
    // the offset is at most length, which is why the cast to long below keeps its value.
    if (length < 0 || static_cast<uint64_t>(dataOffset) + size > static_cast<uint64_t>(length)) {
        sceneLog(".error: %s is shorter than its pixel data.\n", path);
        return 2;
    }
    std::fseek(file.get(), static_cast<long>(dataOffset), SEEK_SET);
    auto pixels = std::make_unique<uint8_t[]>(size);
    const size_t got = std::fread(pixels.get(), 1, size, file.get());
    (void)got;  // a read error leaves the rest zero, like a short file
    // The image is written only after every check has passed, so a refused file leaves the
    // caller's image as it was.
    image.pixels = std::move(pixels);
    image.width = width;
    image.height = height;
    image.bytesPerPixel = 3;
    return 0;
}

int32_t imageReadRaw(const char* path, Image& image) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        sceneLog(".error: i didnt find %s.\n", path);
        return 1;
    }
    const long length = fileLength(file.get());
    const long q = length < 0 ? 0 : length / 3;
    // A file of 196608 bytes holds 65536 pixels and gives side 256. With 196611 bytes there are
    // 65537 pixels, the root is about 256.002 and the file is refused. The division by 3 drops one
    // or two trailing bytes.
    const double s = std::sqrt(static_cast<double>(q));
    const auto side = static_cast<int32_t>(s);
    if (static_cast<float>(side) != static_cast<float>(s)) {
        sceneLog(".error: maybe %s is not a square image.\n", path);
        return 2;
    }
    if (side > IMAGE_MAX_SIDE) {
        sceneLog(".error: %s is too large.\n", path);
        return 2;
    }
    const auto size = static_cast<size_t>(side) * static_cast<size_t>(side) * 3;
    auto pixels = std::make_unique<uint8_t[]>(size);
    const size_t got = std::fread(pixels.get(), 1, size, file.get());
    (void)got;
    image.pixels = std::move(pixels);
    image.bytesPerPixel = 3;
    image.width = side;
    image.height = side;
    return 0;
}

ImageReader imageReaderFor(const char* fileName, size_t length) {
    if (fileName == nullptr || length == 0) {
        return nullptr;
    }
    switch (fileName[length - 1]) {
        case 'G':
        case 'g':
            return imageReadPng;
        case 'P':
        case 'p':
            return imageReadBmp;
        case 'W':
        case 'w':
            return imageReadRaw;
        default:
            return nullptr;
    }
}

}  // namespace brisquel
