// Raw reader: the square side derived from arbitrary file lengths.
#include <cstddef>
#include <cstdint>

#include "texture/image.h"

namespace brisquel {
int fuzzImageReader(int32_t (*reader)(const char*, Image&), const uint8_t* data, size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return brisquel::fuzzImageReader(brisquel::imageReadRaw, data, size);
}
