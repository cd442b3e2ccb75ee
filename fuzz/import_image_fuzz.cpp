// The importer's image decoders (PNG through libpng, JPEG through libjpeg, TGA by hand) on
// arbitrary bytes, then the power-of-two resampling and the tint of whatever decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brisquel::importer;
    std::string error;
    const ImportImage image = decodeImage(data, size, error);
    if (image.width == 0) {
        return 0;
    }
    if (image.pixels.size() !=
        static_cast<size_t>(image.width) * image.height * static_cast<size_t>(image.channels)) {
        __builtin_trap();
    }
    // Small limits keep each run quick; larger images shrink, small ones grow.
    const ImportImage pot = resampleToPowerOfTwo(image, 64);
    if ((pot.width & (pot.width - 1)) != 0 || (pot.height & (pot.height - 1)) != 0 ||
        pot.width > 64 || pot.height > 64) {
        __builtin_trap();
    }
    tintImage(pot, {0.5, 1.0, 0.25, 0.5});
    return 0;
}
