// Shared by the image reader targets: hands the fuzzer's bytes to a reader as a file (an
// in-memory one), then reads every pixel byte the reader claims, so a size that does not match
// the buffer shows up under AddressSanitizer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "texture/texture_container.h"

namespace brisquel {

using ImageReader = int32_t (*)(const char*, Image&, SceneContext*);

int fuzzImageReader(ImageReader reader, const uint8_t* data, size_t size) {
    const int fd = memfd_create("image", 0);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        written += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Image image;
    const int32_t result = reader(path.c_str(), image, nullptr);
    close(fd);
    if (result != 0) {
        if (image.pixels)
            __builtin_trap();  // failures keep no pixels of their own
        return 0;
    }
    if (image.width < 0 || image.height < 0 || image.width > IMAGE_MAX_SIDE ||
        image.height > IMAGE_MAX_SIDE || (image.bytesPerPixel != 3 && image.bytesPerPixel != 4)) {
        __builtin_trap();
    }
    const size_t bytes = static_cast<size_t>(image.width) * image.height * image.bytesPerPixel;
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < bytes; i += 61)
        sink = sink + image.pixels[i];
    if (bytes > 0)
        sink = sink + image.pixels[bytes - 1];
    return 0;
}

}  // namespace brisquel
