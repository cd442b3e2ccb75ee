// The scene's texture list: loads each image through the reader its file name ends with,
// creates and fills the GL texture object (mip-mapped when the test asks), and finds and
// releases the records. Depends on the scene context for the data folder, options and GL version.
#include "texture/texture_container.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "scene/scene_context.h"
#include "scene/scene_log.h"

namespace brisquel {
namespace {

// Frees the records from head on without touching GL.
void freeRecords(Texture* record) {
    while (record) {
        // The link has to be read before the delete, because the record that holds it is gone
        // afterwards.
        Texture* next = record->next;
        delete record;
        record = next;
    }
}

}  // namespace

ImageReader imageReaderFor(const char* fileName, size_t length) {
    if (fileName == nullptr || length == 0) {
        return nullptr;
    }
    switch (fileName[length - 1]) {
        case 'G':
        case 'g':
            return imageReadPng;
        case 'P':
        case 'p':
            return imageReadBmp;
        case 'W':
        case 'w':
            return imageReadRaw;
        default:
            return nullptr;
    }
}

namespace {

// Row of bucketRows that each bucketCount entry counts.
constexpr int kCountedRow[TEXTURE_BUCKET_ROWS] = {1, 0, 2, 4, 3, 5};

}  // namespace

TextureContainer::~TextureContainer() {
    freeRecords(head);
}

std::unique_ptr<Texture> textureNew() {
    return std::make_unique<Texture>();
}

// Frees whatever list the container still holds, without deleting GL textures, and starts again
// with a lone sentinel. Since tail points at the sentinel too, appending needs no special case for
// an empty list.
void textureContainerInit(TextureContainer& container, SceneContext* scene) {
    freeRecords(container.head);
    container.scene = scene;
    container.head = new Texture();
    container.tail = container.head;
    container.cursor = nullptr;
    container.cursorNext = nullptr;
    container.count = 0;
    container.bucketCount.fill(0);
}

// Returns null only when given no record. An image that cannot be read is reported, but its record
// still gets a GL name and joins the list, so the result does not tell whether the pixels were
// loaded. The container keeps ownership of the returned record.
Texture* textureContainerLoad(TextureContainer& container, std::unique_ptr<Texture> owned) {
    if (!owned)
        return nullptr;
    // After textureContainerClear the head is null but the scene pointer is kept, so the container
    // can be filled again without an explicit init.
    if (!container.head)
        textureContainerInit(container, container.scene);
    Texture* texture = owned.release();
    SceneContext* scene = container.scene;

    // The search stops at the size of the array, so a name that fills all 256 bytes without a
    // terminator is not read past its end.
    const size_t nameLength = strnlen(texture->fileName, sizeof texture->fileName);
    std::string path;
    if (scene && scene->config && scene->config->environment) {
        // The name is appended directly, with no separator added between folder and file.
        path = scene->config->environment->dataFolder;
    }
    path.append(texture->fileName, nameLength);
    const ImageReader reader = imageReaderFor(texture->fileName, nameLength);
    if (reader) {
        if (reader(path.c_str(), texture->image, scene) != 0) {
            // The reader has logged its own reason; the person running the test hears which
            // file it was and, when it could not even be opened, why.
            const bool opens = access(path.c_str(), R_OK) == 0;
            // strerror describes the errno left by access just above, so no call that could change
            // errno belongs between the two.
            sceneDataProblem(path, opens ? std::string("not an image this program reads")
                                         : std::string(std::strerror(errno)));
        }
    } else if (nameLength > 0) {
        sceneLog(".warning: textureContainer doesnt know %s image.\n", path.c_str());
        sceneDataProblem(path, "not a .png, .bmp or .raw image");
    } else {
        sceneLog(".warning: textureContainer doesnt know %s image.\n", path.c_str());
    }

    Image& image = texture->image;
    // With nothing read bytesPerPixel is 0, which selects GL_RGB like 3 does.
    const GLenum format = image.bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
    glGenTextures(1, &texture->glName);
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfixed>(texture->wrapS));
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfixed>(texture->wrapT));
    const bool mipmaps = scene && scene->options && (*scene->options & SCENE_MIPMAPS) != 0;
    if (mipmaps) {
        glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // Version 1.0 takes the CPU path, 1.1 the driver's. Either way the mip-map filter set
        // above needs a complete chain of levels to sample from.
        if (scene->caps.glVersion <= 1.0f) {
            int32_t levels = 0;
            imageUploadMipmaps(image, &levels, format, format);
        } else {
            // Must be set before the upload, because it is the change to level 0 that makes the
            // driver derive the other levels.
            glTexParameterx(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
            glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
            imageUploadLevel(0, format, image.width, image.height, format, image.pixels.get());
        }
    } else {
        glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        imageUploadLevel(0, format, image.width, image.height, format, image.pixels.get());
    }

    texture->prev = container.tail;
    texture->next = nullptr;
    container.tail->next = texture;
    container.tail = texture;
    // GL has its own copy by now, so only the size and the pixel format stay in the record.
    image.pixels.reset();
    ++container.count;
    return texture;
}

// The walk does not stop at a match, so a later record replaces an earlier one: with ids 5, 7, 5 a
// search for 5 gives the third. It moves the container's shared cursor, which is null afterwards,
// so it must not be called inside another walk that uses that cursor.
Texture* textureContainerFind(TextureContainer& container, uint32_t id) {
    if (!container.head)
        return nullptr;
    Texture* found = nullptr;
    container.cursor = container.head->next;
    while (container.cursor) {
        container.cursorNext = container.cursor->next;
        if (container.cursor->id == id)
            found = container.cursor;
        container.cursor = container.cursorNext;
    }
    return found;
}

void textureContainerClear(TextureContainer& container) {
    if (container.head) {
        // The sentinel never gets a GL name, so the GL deletes start behind it and it is freed
        // separately.
        container.cursor = container.head->next;
        while (container.cursor) {
            container.cursorNext = container.cursor->next;
            glDeleteTextures(1, &container.cursor->glName);
            delete container.cursor;
            container.cursor = container.cursorNext;
        }
        delete container.head;
    }
    container.head = nullptr;
    container.tail = nullptr;
    container.cursor = nullptr;
    container.cursorNext = nullptr;
    container.count = 0;

    if (SceneContext* scene = container.scene) {
        for (int i = 0; i < TEXTURE_BUCKET_ROWS; ++i) {
            // Entry i counts the buckets of row kCountedRow[i]: entry 0 belongs to row 1 and entry
            // 3 to row 4. The loop is also bounded by the row's real size, in case the count is
            // larger.
            auto& row = scene->bucketRows[static_cast<size_t>(kCountedRow[i])];
            const auto buckets = static_cast<size_t>(std::max(container.bucketCount[i], 0));
            for (size_t b = 0; b < buckets && b < row.size(); ++b)
                row[b].nodes = {};
        }
        // Rows 6 and 7 have no entry in bucketCount; just their first bucket is emptied.
        for (size_t r = 6; r <= 7; ++r) {
            if (!scene->bucketRows[r].empty())
                scene->bucketRows[r][0].nodes = {};
        }
    }
}

}  // namespace brisquel
