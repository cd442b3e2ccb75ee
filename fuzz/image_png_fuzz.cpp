// PNG reader: libpng decoding and its error recovery on arbitrary bytes. libpng itself is not
// instrumented, so coverage cannot steer past its CRC checks; the mutator therefore rewrites
// every chunk's CRC after mutating, letting damaged headers and data reach the decoder.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "texture/image.h"

namespace brisquel {
int fuzzImageReader(int32_t (*reader)(const char*, Image&), const uint8_t* data, size_t size);
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return brisquel::fuzzImageReader(brisquel::imageReadPng, data, size);
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    // Chunks after the 8-byte signature: length, type, data, CRC over type and data.
    size_t at = 8;
    while (at + 12 <= size) {
        const uint32_t length = static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 |
                                data[at + 2] << 8 | data[at + 3];
        if (length > size - at - 12)
            break;
        const uLong crc = crc32(0, data + at + 4, static_cast<uInt>(length + 4));
        uint8_t* out = data + at + 8 + length;
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return size;
}
