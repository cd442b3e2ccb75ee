// Decoded images, the readers for BMP, raw RGB and PNG files, and the upload of an image into
// the bound GL texture. Depends on GLES 1.x, libpng and the log; knows nothing of scenes.
#pragma once

#include <GLES/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brisquel {

// Images larger than this on either side are refused by every reader.
inline constexpr int32_t IMAGE_MAX_SIDE = 16384;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;  // 3 or 4; 0 while nothing has been read
    // height rows of width * bytesPerPixel bytes, in the file's row order; null when empty.
    std::unique_ptr<uint8_t[]> pixels;
};

// glTexImage2D of packed rows (no gap between rows) to the bound GL_TEXTURE_2D; the unpack
// alignment is left as it was found.
void imageUploadLevel(GLint level, GLenum internalFormat, int32_t width, int32_t height,
                      GLenum format, const uint8_t* pixels);
// Uploads level 0 and a CPU-built mip-map chain to the bound GL_TEXTURE_2D.
void imageUploadMipmaps(const Image& image, int32_t* levels, GLenum internalFormat, GLenum format);

// How an image becomes a texture object.
enum class MipmapSource {
    None,       // level 0 only, linear minification
    Cpu,        // the chain built here (ES 1.0 has no GL_GENERATE_MIPMAP)
    Generated,  // GL_GENERATE_MIPMAP builds the chain from level 0
};

// A new GL texture object (bound afterwards) holding the image, magnified linearly and wrapped
// as given; minified through the mip-map chain unless `mipmaps` is None.
GLuint imageCreateTexture(const Image& image, GLenum wrapS, GLenum wrapT, MipmapSource mipmaps);

// 0 success; 1 not found; 2 not 24 bpp or a size that is not positive, too large or past the
// end of the file; 3 compressed; 4 not a bitmap.
int32_t imageReadBmp(const char* path, Image& image);
// 0 success; 1 not found; 2 length not three times a square (or the side is too large).
int32_t imageReadRaw(const char* path, Image& image);
// 0 success; 1 any failure, with everything the reader allocated released.
int32_t imageReadPng(const char* path, Image& image);

using ImageReader = int32_t (*)(const char* path, Image& image);
// The reader a file name asks for by its last character: 'g' PNG, 'p' BMP, 'w' raw (either
// case); null for any other name, the empty one included.
ImageReader imageReaderFor(const char* fileName, size_t length);

}  // namespace brisquel
