// Shared by the image reader targets: hands the fuzzer's bytes to a reader as a file (an
// in-memory one), then reads every pixel byte the reader claims, so a size that does not match
// the buffer shows up under AddressSanitizer. The system libpng carries no coverage, so each
// distinct logged message and result shape is turned into a branch of our own for the fuzzer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "memory_file.h"
#include "platform/log.h"
#include "texture/image.h"

namespace brisquel {
namespace {

volatile uint32_t hits[64];

// One function, so one coverage edge, per bucket: new buckets count as new coverage.
template <size_t N>
void bump() {
    hits[N] = hits[N] + 1;
}

template <size_t... N>
constexpr std::array<void (*)(), sizeof...(N)> bumpTable(std::index_sequence<N...>) {
    return {&bump<N>...};
}

constexpr auto kBumps = bumpTable(std::make_index_sequence<64>());

void hit(uint32_t bucket) {
    kBumps[bucket % kBumps.size()]();
}

uint32_t textHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        // Digits vary with the input (sizes, offsets); the message kind is what counts.
        if (c >= '0' && c <= '9')
            continue;
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return hash;
}

}  // namespace

using ImageReader = int32_t (*)(const char*, Image&);

int fuzzImageReader(ImageReader reader, const uint8_t* data, size_t size) {
    const MemoryFile file("image", data, size);
    if (file.path().empty()) {
        return 0;
    }
    const std::string& path = file.path();
    Image image;
    static const bool listening = [] {
        setSceneLogListener([](const std::string& text) { hit(textHash(text) >> 7); });
        return true;
    }();
    (void)listening;
    const int32_t result = reader(path.c_str(), image);
    hit(static_cast<uint32_t>(result) * 8 + static_cast<uint32_t>(image.bytesPerPixel));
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
