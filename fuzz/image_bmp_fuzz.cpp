// BMP reader: header fields, sizes and offsets from arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "texture/image.h"

namespace brisquel {
int fuzzImageReader(int32_t (*reader)(const char*, Image&), const uint8_t* data, size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return brisquel::fuzzImageReader(brisquel::imageReadBmp, data, size);
}
