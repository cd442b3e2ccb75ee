// Uploads of packed pixel rows, and the mip-map chain built on the CPU for OpenGL ES 1.0, which
// cannot generate one: each level averages blocks of the level above with integer arithmetic.
#include <algorithm>
#include <vector>

#include "texture/image.h"

namespace brisquel {
namespace {

// How many times n halves (integer) before reaching 1; 0 for n <= 1.
int32_t floorLog2(int32_t n) {
    int32_t count = 0;
    while (n > 1) {
        n /= 2;
        ++count;
    }
    return count;
}

int32_t channelsOf(GLenum format) {
    return format == GL_RGBA ? 4 : 3;
}

}  // namespace

void imageUploadLevel(GLint level, GLenum internalFormat, int32_t width, int32_t height,
                      GLenum format, const uint8_t* pixels) {
    // Rows are packed; with the default alignment of 4 the driver would read past the end of
    // a buffer whose rows are not a multiple of 4 bytes, so those go up with alignment 1.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    const int64_t rowBytes = static_cast<int64_t>(width) * channelsOf(format);
    const bool repack = height > 1 && alignment > 1 && rowBytes % alignment != 0;
    if (repack)
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(internalFormat), width, height, 0, format,
                 GL_UNSIGNED_BYTE, pixels);
    if (repack)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void imageUploadMipmaps(const Image& image, int32_t* levels, GLenum internalFormat, GLenum format) {
    const int32_t count = std::max(floorLog2(image.width), floorLog2(image.height)) + 1;
    if (levels)
        *levels = count;
    const auto bytes = static_cast<size_t>(image.bytesPerPixel > 0 ? image.bytesPerPixel : 0);
    // Room for what the upload reads even when the image and the format disagree.
    const size_t bufferBytes = std::max(bytes, static_cast<size_t>(channelsOf(format)));

    struct Level {
        int32_t width;
        int32_t height;
        std::vector<uint8_t> pixels;
    };
    std::vector<Level> chain;
    chain.reserve(static_cast<size_t>(count));
    int32_t width = std::max(image.width, 0);
    int32_t height = std::max(image.height, 0);
    chain.push_back({width, height, {}});
    for (int32_t i = 1; i < count; ++i) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        chain.push_back({width, height,
                         std::vector<uint8_t>(static_cast<size_t>(width) * height * bufferBytes)});
    }

    imageUploadLevel(0, internalFormat, image.width, image.height, format, image.pixels.get());
    for (int32_t i = 1; i < count; ++i) {
        const Level& above = chain[static_cast<size_t>(i - 1)];
        Level& level = chain[static_cast<size_t>(i)];
        const uint8_t* source = i == 1 ? image.pixels.get() : above.pixels.data();
        const int32_t fx = above.width / level.width;
        const int32_t fy = above.height / level.height;
        // A failed read leaves no pixels, or a zero side gives an empty block: the level
        // stays zero.
        if (source && fx > 0 && fy > 0) {
            const size_t aboveRow = static_cast<size_t>(above.width) * bytes;
            for (int32_t y = 0; y < level.height; ++y) {
                for (int32_t x = 0; x < level.width; ++x) {
                    uint8_t* out =
                        &level.pixels[(static_cast<size_t>(y) * level.width + x) * bytes];
                    for (size_t c = 0; c < bytes; ++c) {
                        uint32_t sum = 0;
                        for (int32_t by = 0; by < fy; ++by) {
                            const uint8_t* row =
                                source + static_cast<size_t>(y * fy + by) * aboveRow;
                            for (int32_t bx = 0; bx < fx; ++bx) {
                                sum += row[static_cast<size_t>(x * fx + bx) * bytes + c];
                            }
                        }
                        out[c] = static_cast<uint8_t>(sum / static_cast<uint32_t>(fx * fy));
                    }
                }
            }
        }
        imageUploadLevel(i, internalFormat, level.width, level.height, format, level.pixels.data());
    }
}

GLuint imageCreateTexture(const Image& image, GLenum wrapS, GLenum wrapT, MipmapSource mipmaps) {
    const GLenum format = image.bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfixed>(wrapS));
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfixed>(wrapT));
    switch (mipmaps) {
        case MipmapSource::Cpu: {
            glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            int32_t levels = 0;
            imageUploadMipmaps(image, &levels, format, format);
            break;
        }
        case MipmapSource::Generated:
            glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameterx(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
            glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
            imageUploadLevel(0, format, image.width, image.height, format, image.pixels.get());
            break;
        case MipmapSource::None:
            glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            imageUploadLevel(0, format, image.width, image.height, format, image.pixels.get());
            break;
    }
    return name;
}

}  // namespace brisquel
