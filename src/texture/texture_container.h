// Decoded images, the scene's texture records and the container that loads, uploads, finds and
// releases them, plus the readers for BMP, raw RGB and PNG files. Depends on GLES 1.x, libpng
// and the scene context (data folder, option word, GL version, sceneLog).
#pragma once

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <memory>

namespace brisquel {

struct SceneContext;

// Images larger than this on either side are refused by every reader.
inline constexpr int32_t IMAGE_MAX_SIDE = 16384;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;  // 3 or 4; 0 while nothing has been read
    // height rows of width * bytesPerPixel bytes, in the file's row order; null when empty.
    std::unique_ptr<uint8_t[]> pixels;
};

struct Texture {
    uint32_t id = 0;
    Image image;  // pixels are released right after the upload
    GLuint glName = 0;
    Texture* prev = nullptr;
    Texture* next = nullptr;  // null at the tail
    char fileName[256] = {};  // relative to the data folder, NUL-terminated
    GLenum wrapS = 0;
    GLenum wrapT = 0;
};

inline constexpr int TEXTURE_BUCKET_ROWS = 6;

// Owns its records (head included); textureContainerClear releases them with their GL objects.
struct TextureContainer {
    TextureContainer() = default;
    TextureContainer(const TextureContainer&) = delete;
    TextureContainer& operator=(const TextureContainer&) = delete;
    // Frees records left behind when Clear was never called; deletes no GL objects.
    ~TextureContainer();

    SceneContext* scene = nullptr;
    Texture* head = nullptr;  // sentinel; the first texture is head->next
    Texture* tail = nullptr;
    Texture* cursor = nullptr;
    Texture* cursorNext = nullptr;
    int32_t count = 0;
    // Buckets of rows 1, 0, 2, 4, 3, 5 (static/moving/skinned RGB, then the same with RGBA).
    std::array<int32_t, TEXTURE_BUCKET_ROWS> bucketCount{};
};

// A zero-filled record; the caller hands it to textureContainerLoad, which takes ownership.
std::unique_ptr<Texture> textureNew();
void textureContainerInit(TextureContainer& container, SceneContext* scene);
// Reads the file, creates and fills the GL texture (context current) and appends the record.
Texture* textureContainerLoad(TextureContainer& container, std::unique_ptr<Texture> texture);
// The last appended record with this id, or null.
Texture* textureContainerFind(TextureContainer& container, uint32_t id);
// Deletes the GL textures (context current), frees the records and the buckets' mesh lists.
void textureContainerClear(TextureContainer& container);

// glTexImage2D of packed rows (no gap between rows) to the bound GL_TEXTURE_2D; the unpack
// alignment is left as it was found.
void imageUploadLevel(GLint level, GLenum internalFormat, int32_t width, int32_t height,
                      GLenum format, const uint8_t* pixels);
// Uploads level 0 and a CPU-built mip-map chain to the bound GL_TEXTURE_2D.
void imageUploadMipmaps(const Image& image, int32_t* levels, GLenum internalFormat, GLenum format);

// 0 success; 1 not found; 2 not 24 bpp or a size that is not positive, too large or past the
// end of the file; 3 compressed; 4 not a bitmap.
int32_t imageReadBmp(const char* path, Image& image, SceneContext* scene);
// 0 success; 1 not found; 2 length not three times a square (or the side is too large).
int32_t imageReadRaw(const char* path, Image& image, SceneContext* scene);
// 0 success; 1 any failure, with everything the reader allocated released.
int32_t imageReadPng(const char* path, Image& image, SceneContext* scene);

using ImageReader = int32_t (*)(const char* path, Image& image, SceneContext* scene);
// The reader a file name asks for by its last character: 'g' PNG, 'p' BMP, 'w' raw (either
// case); null for any other name, the empty one included.
ImageReader imageReaderFor(const char* fileName, size_t length);

}  // namespace brisquel
