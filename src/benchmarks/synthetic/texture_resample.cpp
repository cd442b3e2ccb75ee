/*
 * Rebuilds a texture at a new size by re-reading its image file, picking or repeating whole pixels
 * and uploading the result under a new GL name. The reload works out the new sides, runs the
 * file's reader, passes the image to the resampler and uploads the returned buffer. The order
 * matters: the recorded size is saved before the reader can overwrite it, and the pixels are
 * released only after resampling.
 */
#include "benchmarks/synthetic/texture_resample.h"

#include <GLES/gl.h>

#include <cstring>
#include <string>

#include "platform/log.h"

namespace brisquel {
namespace {

void copyRgb(const uint8_t* from, uint8_t* to) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

}  // namespace

// Truncates toward zero: 256 at 0.25 gives 64, and 5 at 0.5 gives 2.
int32_t textureScaledSide(int32_t side, float scale) {
    return static_cast<int32_t>(static_cast<float>(side) * scale);
}

std::vector<uint8_t> textureResamplePixels(const Image& source, int32_t newWidth, int32_t newHeight,
                                           float scale) {
    const int32_t outBytes = source.bytesPerPixel == 3 ? 3 : 4;
    const int32_t w = newWidth > 0 ? newWidth : 0;
    const int32_t h = newHeight > 0 ? newHeight : 0;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * outBytes);
    const int32_t inBytes = source.bytesPerPixel;
    // The buffer is already zeroed, so a source without usable pixels gives black. Fewer than 3
    // bytes per pixel is refused because copyRgb reads three.
    if (!source.pixels || inBytes < 3 || source.width <= 0 || source.height <= 0) {
        return out;
    }
    auto sourcePixel = [&](int32_t x, int32_t y) {
        return source.pixels.get() + (static_cast<size_t>(y) * source.width + x) * inBytes;
    };
    auto destinationPixel = [&](int32_t x, int32_t y) {
        return out.data() + (static_cast<size_t>(y) * w + x) * outBytes;
    };
    if (scale < 1.0f) {
        // At 0.25 the step is 4, so destination (3, 2) takes source (12, 8).
        const int32_t step = static_cast<int32_t>(1.0 / scale);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // 64-bit products keep a large step from overflowing before the bounds test.
                const int64_t sx = static_cast<int64_t>(x) * step;
                const int64_t sy = static_cast<int64_t>(y) * step;
                if (sx < source.width && sy < source.height) {
                    copyRgb(sourcePixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)),
                            destinationPixel(x, y));
                }
            }
        }
        return out;
    }
    // At 2.0, source (3, 2) fills columns 6 and 7 of rows 4 and 5.
    const int32_t f = static_cast<int32_t>(scale);
    for (int32_t y = 0; y < source.height; ++y) {
        for (int32_t x = 0; x < source.width; ++x) {
            for (int32_t by = 0; by < f; ++by) {
                for (int32_t bx = 0; bx < f; ++bx) {
                    const int64_t dx = static_cast<int64_t>(x) * f + bx;
                    const int64_t dy = static_cast<int64_t>(y) * f + by;
                    if (dx < w && dy < h) {
                        copyRgb(sourcePixel(x, y), destinationPixel(static_cast<int32_t>(dx),
                                                                    static_cast<int32_t>(dy)));
                    }
                }
            }
        }
    }
    return out;
}

int32_t textureReloadScaled(Texture& texture, float scale, SceneContext& scene) {
    Image& image = texture.image;
    const int32_t width = image.width;
    const int32_t height = image.height;
    const int32_t newWidth = textureScaledSide(width, scale);
    const int32_t newHeight = textureScaledSide(height, scale);
    glDeleteTextures(1, &texture.glName);

    const std::string name = textureFileName(texture);
    const std::string path = texturePath(texture, &scene);
    if (const ImageReader reader = imageReaderFor(name.c_str(), name.size())) {
        reader(path.c_str(), image);
    } else {
        sceneLog(".warning: textures; error loading: %s\n", path.c_str());
    }

    // Chosen after the read, which may change bytesPerPixel; it must agree with the resampler's 3
    // or 4 output bytes.
    const GLenum format = image.bytesPerPixel == 3 ? GL_RGB : GL_RGBA;
    const std::vector<uint8_t> pixels = textureResamplePixels(image, newWidth, newHeight, scale);
    image.pixels.reset();
    // The record keeps the size it was loaded with, whatever the second read found.
    image.width = width;
    image.height = height;

    glGenTextures(1, &texture.glName);
    glBindTexture(GL_TEXTURE_2D, texture.glName);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // GL's default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    imageUploadLevel(0, format, newWidth, newHeight, format,
                     pixels.empty() ? nullptr : pixels.data());
    return 0;
}

}  // namespace brisquel
