// The scene's texture list: loads each image through the reader its file name ends with,
// creates and fills the GL texture object (mip-mapped when the test asks), and finds and
// releases the records. Depends on the scene context for the data folder, options and GL version.
#include "scene/texture_container.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/log.h"
#include "scene/buckets.h"
#include "scene/scene_context.h"

namespace brisquel {

std::string textureFileName(const Texture& texture) {
    return std::string(texture.fileName, strnlen(texture.fileName, sizeof texture.fileName));
}

std::string texturePath(const Texture& texture, const SceneContext* scene) {
    std::string path;
    if (scene && scene->config && scene->config->environment) {
        path = scene->config->environment->dataFolder;
    }
    return path + textureFileName(texture);
}

std::unique_ptr<Texture> textureNew() {
    return std::make_unique<Texture>();
}

void textureContainerInit(TextureContainer& container, SceneContext* scene) {
    container.scene = scene;
    container.entries.clear();
    container.bucketCount.fill(0);
}

Texture* textureContainerLoad(TextureContainer& container, std::unique_ptr<Texture> owned) {
    if (!owned)
        return nullptr;
    Texture* texture = owned.get();
    SceneContext* scene = container.scene;

    const std::string name = textureFileName(*texture);
    const std::string path = texturePath(*texture, scene);
    const ImageReader reader = imageReaderFor(name.c_str(), name.size());
    if (reader) {
        if (reader(path.c_str(), texture->image) != 0) {
            // The reader has logged its own reason; the person running the test hears which
            // file it was and, when it could not even be opened, why.
            const bool opens = access(path.c_str(), R_OK) == 0;
            sceneDataProblem(path, opens ? std::string("not an image this program reads")
                                         : std::string(std::strerror(errno)));
        }
    } else if (!name.empty()) {
        sceneLog(".warning: textureContainer doesnt know %s image.\n", path.c_str());
        sceneDataProblem(path, "not a .png, .bmp or .raw image");
    } else {
        sceneLog(".warning: textureContainer doesnt know %s image.\n", path.c_str());
    }

    Image& image = texture->image;
    MipmapSource mipmaps = MipmapSource::None;
    if (scene && (scene->options & SCENE_MIPMAPS) != 0) {
        mipmaps = scene->caps.glVersion <= 1.0f ? MipmapSource::Cpu : MipmapSource::Generated;
    }
    texture->glName = imageCreateTexture(image, texture->wrapS, texture->wrapT, mipmaps);

    image.pixels.reset();
    container.entries.push_back(std::move(owned));
    return texture;
}

Texture* textureContainerFind(const TextureContainer& container, uint32_t id) {
    const auto last = std::find_if(container.entries.rbegin(), container.entries.rend(),
                                   [id](const auto& texture) { return texture->id == id; });
    return last != container.entries.rend() ? last->get() : nullptr;
}

void textureContainerClear(TextureContainer& container) {
    for (const auto& texture : container.entries)
        glDeleteTextures(1, &texture->glName);
    container.entries.clear();

    if (SceneContext* scene = container.scene) {
        for (int i = 0; i < TEXTURE_BUCKET_ROWS; ++i) {
            auto& row =
                scene->bucketRows[static_cast<size_t>(BUCKET_COUNTED_ROWS[static_cast<size_t>(i)])];
            const auto buckets = static_cast<size_t>(std::max(container.bucketCount[i], 0));
            for (size_t b = 0; b < buckets && b < row.size(); ++b)
                row[b].nodes = {};
        }
        for (size_t r = 6; r <= 7; ++r) {
            if (!scene->bucketRows[r].empty())
                scene->bucketRows[r][0].nodes = {};
        }
    }
    container.bucketCount.fill(0);
}

}  // namespace brisquel
