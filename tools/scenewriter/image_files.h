// Writes generated images in the three formats the program reads: PNG through libpng (fixed
// compression, no time stamps, so the bytes never change), 24-bit uncompressed BMP and
// headerless square RGB ("raw"). Depends on libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brisquel::scenewriter {

struct RgbaImage {
    int width = 0;
    int height = 0;
    int channels = 3;                  // 3 RGB or 4 RGBA
    std::vector<std::uint8_t> pixels;  // rows top first, `channels` bytes per pixel

    RgbaImage() = default;
    RgbaImage(int w, int h, int c)
        : width(w), height(h), channels(c), pixels(std::size_t(w) * h * c, 0) {}
    std::uint8_t* at(int x, int y) { return &pixels[(std::size_t(y) * width + x) * channels]; }
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
};

// Each returns an empty string on success, else what went wrong.
std::string writePng(const std::string& path, const RgbaImage& image);
// Only RGB images. The pixel bytes go to the file as R, G, B (the program uploads a BMP's
// bytes as they stand), rows bottom first as in every BMP.
std::string writeBmp(const std::string& path, const RgbaImage& image);
// Only square RGB images: width x width pixels of R, G, B, rows top first.
std::string writeRaw(const std::string& path, const RgbaImage& image);
// Chooses the format by the file name's ending, as the program's reader does.
std::string writeImage(const std::string& path, const RgbaImage& image);

}  // namespace brisquel::scenewriter
