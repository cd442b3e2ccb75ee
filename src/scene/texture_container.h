// The scene's texture records and the container that loads, uploads, finds and releases them,
// and clears the scene's buckets with them. Depends on texture/ (images, readers, upload) and
// the scene context (data folder, option word, GL version).
#pragma once

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "texture/image.h"

namespace brisquel {

struct SceneContext;

struct Texture {
    uint32_t id = 0;
    Image image;  // pixels are released right after the upload
    GLuint glName = 0;
    char fileName[256] = {};  // relative to the data folder, NUL-terminated
    GLenum wrapS = 0;
    GLenum wrapT = 0;
};

inline constexpr int TEXTURE_BUCKET_ROWS = 6;

// The scene's textures in load order. Owns its records, which stay where they are until the
// container is cleared (meshes and buckets point at them); textureContainerClear releases them
// with their GL objects, the destructor without touching GL.
struct TextureContainer {
    SceneContext* scene = nullptr;
    std::vector<std::unique_ptr<Texture>> entries;
    // Buckets of rows 1, 0, 2, 4, 3, 5 (static/moving/skinned RGB, then the same with RGBA).
    std::array<int32_t, TEXTURE_BUCKET_ROWS> bucketCount{};
};

// The texture's file name (at most its 255 characters, to the first NUL) and the path it is
// read from: the scene's data folder followed by the name.
std::string textureFileName(const Texture& texture);
std::string texturePath(const Texture& texture, const SceneContext* scene);

// A zero-filled record; the caller hands it to textureContainerLoad, which takes ownership.
std::unique_ptr<Texture> textureNew();
void textureContainerInit(TextureContainer& container, SceneContext* scene);
// Reads the file, creates and fills the GL texture (context current) and appends the record.
Texture* textureContainerLoad(TextureContainer& container, std::unique_ptr<Texture> texture);
// The last appended record with this id, or null.
Texture* textureContainerFind(const TextureContainer& container, uint32_t id);
// Deletes the GL textures (context current), frees the records and the buckets' mesh lists;
// the container keeps its scene and counts no buckets afterwards.
void textureContainerClear(TextureContainer& container);

}  // namespace brisquel
