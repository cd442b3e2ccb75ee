// makeThumbnail on arbitrary bytes, handed over as a file (an in-memory one): it must refuse or
// give a picture of at most the asked side that decodes again to its stated size.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "report/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const brisquel::MemoryFile file("thumbnail", data, size);
    if (file.path().empty()) {
        return 0;
    }
    const std::string& path = file.path();
    // A small side, so that large pictures go through the shrinking too.
    const int side = size > 0 ? 1 + data[0] % 64 : 16;
    brisquel::Thumbnail thumbnail;
    std::string error;
    if (brisquel::makeThumbnail(path, side, thumbnail, error)) {
        if (thumbnail.width < 1 || thumbnail.height < 1 || thumbnail.width > side ||
            thumbnail.height > side) {
            std::abort();
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, thumbnail.png.data(), thumbnail.png.size()) ||
            static_cast<int>(image.width) != thumbnail.width ||
            static_cast<int>(image.height) != thumbnail.height) {
            std::abort();
        }
        png_image_free(&image);
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
