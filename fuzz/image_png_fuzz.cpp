// PNG reader: libpng decoding and its error recovery on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "texture/texture_container.h"

namespace brisquel {
int fuzzImageReader(int32_t (*reader)(const char*, Image&, SceneContext*), const uint8_t* data,
                    size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return brisquel::fuzzImageReader(brisquel::imageReadPng, data, size);
}
