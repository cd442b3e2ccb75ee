// Sections are read whole into one buffer at a time; every size in a section header is checked
// against the file and the limits before anything is allocated for it.
#include "m3g/m3g_reader.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "m3g/m3g_decoders.h"
#include "m3g/object_table.h"
#include "platform/file_io.h"
#include "platform/log.h"

namespace brisquel {
namespace {

// The file must begin with exactly these bytes, or readScene returns 2 before it looks at a
// section.
constexpr std::array<uint8_t, 12> M3G_IDENTIFIER = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38,
                                                    0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// 1 + 4 + 4 + 4 bytes. A section's total length includes them, so a total of 113 means 100 stored
// bytes.
constexpr size_t SECTION_OVERHEAD = 13;  // scheme, two lengths, checksum
constexpr size_t WINDOW = 1024;

// Reads a little-endian number whatever the host's byte order; value is left untouched when fewer
// than four bytes remain.
bool readUInt32(std::FILE* file, uint32_t& value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4) {
        return false;
    }
    // Each byte is widened before its shift, as a high byte shifted by 24 in a signed int could
    // reach the sign bit. Bytes 01 02 00 00 give 1 + 512 = 513.
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// Inflates exactly `compressed` bytes of the file through 1024-byte windows into out, which
// holds the expected length; output beyond it is dropped. False when the file ends first or
// the stream is broken or short.
bool inflateSection(std::FILE* file, size_t compressed, std::vector<uint8_t>& out) {
    // The zeroed fields make zlib use its default allocation functions. After inflateInit
    // succeeds, the failures below leave by break and not by return, so that inflateEnd is
    // reached.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    std::array<uint8_t, WINDOW> input{};
    std::array<uint8_t, WINDOW> overflow{};
    size_t consumed = 0;
    size_t produced = 0;
    int status = Z_OK;
    bool ok = true;
    while (consumed < compressed && status != Z_STREAM_END) {
        // Never reads past the section, so the checksum behind it stays in the file for readScene.
        const size_t want = std::min(compressed - consumed, WINDOW);
        const size_t got = std::fread(input.data(), 1, want, file);
        consumed += want;
        if (got != want) {
            ok = false;
            break;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        // One input window can inflate to many output windows. A full output window means zlib may
        // still hold output, so inflate is called again before more input is read.
        do {
            const size_t room = out.size() - produced;
            // Once out is full, the output goes to a scratch window so that inflate can still run
            // on to the stream's end. With 1500 bytes expected, the windows are 1024, then 476,
            // then scratch.
            uint8_t* window = room > 0 ? out.data() + produced : overflow.data();
            const size_t windowSize = room > 0 ? std::min(room, WINDOW) : WINDOW;
            stream.next_out = window;
            stream.avail_out = static_cast<uInt>(windowSize);
            status = inflate(&stream, Z_NO_FLUSH);
            if (room > 0) {
                produced += windowSize - stream.avail_out;
            }
            // Z_BUF_ERROR only says that no progress was possible with the present buffers. The
            // next input window may resolve it, so it does not count as damage.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                ok = false;
                break;
            }
        } while (stream.avail_out == 0 && status != Z_STREAM_END);
        if (!ok) {
            break;
        }
    }
    inflateEnd(&stream);
    // Skip whatever follows the stream's end inside the section.
    if (ok && consumed < compressed &&
        std::fseek(file, static_cast<long>(compressed - consumed), SEEK_CUR) != 0) {
        ok = false;
    }
    // A stream that gives fewer bytes than the header announced is refused, as the tail of out
    // would still hold the zeros it was filled with.
    return ok && produced == out.size();
}

// Splits a section's object data into table entries; false when the records and their
// copies of the bytes pass the file's budget.
bool splitObjects(const std::vector<uint8_t>& buffer, M3gObjectTable& table,
                  const std::string& path) {
    size_t offset = 0;
    while (offset < buffer.size()) {
        // An object starts with a type byte and a four-byte little-endian length. Fewer than five
        // bytes cannot hold that, and the objects found so far are kept.
        if (buffer.size() - offset < 5) {
            sceneLog(".warning: %zu stray bytes at the end of a section in %s.\n",
                     buffer.size() - offset, path.c_str());
            break;
        }
        const uint8_t type = buffer[offset];
        uint32_t length = static_cast<uint32_t>(buffer[offset + 1]) |
                          (static_cast<uint32_t>(buffer[offset + 2]) << 8) |
                          (static_cast<uint32_t>(buffer[offset + 3]) << 16) |
                          (static_cast<uint32_t>(buffer[offset + 4]) << 24);
        offset += 5;
        if (length > buffer.size() - offset) {
            sceneLog(".warning: object %d runs past its section in %s.\n", table.count + 1,
                     path.c_str());
            // Cut to what is left, so offset lands on the buffer's end and the loop stops: a
            // length of 40 with 15 bytes left becomes 15.
            length = static_cast<uint32_t>(buffer.size() - offset);
        }
        // Tiny objects would still let the records themselves grow many times larger than
        // the file, so each record counts as well as the copy of its bytes.
        if (!objectTableCharge(table, sizeof(M3gObjectEntry) + uint64_t{length})) {
            return false;
        }
        objectTableAppend(table, type, length, buffer.data() + offset);
        offset += length;
    }
    return true;
}

// The scene records one object of the type becomes, charged before they are made.
uint64_t recordBytes(uint8_t type) {
    switch (type) {
        case M3G_WORLD:
        case M3G_GROUP:
        case M3G_CAMERA:
            return sizeof(Transform);
        case M3G_LIGHT:
            return sizeof(Transform) + sizeof(SceneLight);
        case M3G_MESH:
        case M3G_SKINNED_MESH:
            return sizeof(Transform) + sizeof(Mesh);
        case M3G_TEXTURE2D:
            return sizeof(Texture);
        // These types get no scene record of their own in visitObject, so there is nothing to
        // charge for them here.
        default:
            return 0;
    }
}

// Turns one table entry into its scene record and hands that to the scene's lists. It relies on
// readScene's order from last to first: the world sets activeCamera before the earlier camera
// objects are visited. The charge comes first, so inactive cameras and dropped meshes count
// against the budget too.
void visitObject(SceneContext& scene, M3gObjectTable& table, M3gObjectEntry& entry,
                 int32_t& activeCamera, M3gReadStats& counts) {
    const auto index = static_cast<int32_t>(entry.index);
    if (!objectTableCharge(table, recordBytes(entry.type))) {
        // Nothing is built for an object that does not fit; readScene looks at table.overBudget
        // after each visit.
        return;
    }
    switch (entry.type) {
        case M3G_WORLD:
        case M3G_GROUP: {
            auto node = transformNew();
            if (entry.type == M3G_WORLD) {
                readWorld(entry, table, *node, activeCamera);
            } else {
                readGroup(entry, table, *node);
            }
            node->id = index;
            transformListAdd(scene.transforms, std::move(node));
            break;
        }
        case M3G_CAMERA: {
            // Only the camera the world names as active is decoded; the others leave no node in
            // the scene.
            if (index != activeCamera) {
                break;
            }
            auto node = transformNew();
            readCamera(entry, table, scene.camera, *node);
            node->id = index;
            scene.cameraId = index;
            scene.cameraNode = transformListAdd(scene.transforms, std::move(node));
            break;
        }
        case M3G_LIGHT: {
            auto node = transformNew();
            auto light = sceneLightNew();
            readLight(entry, table, *light, *node);
            node->id = index;
            light->id = index;
            lightListAdd(scene.lights, std::move(light), std::move(node));
            scene.content |= CONTENT_LIGHTS;
            break;
        }
        case M3G_MESH:
        case M3G_SKINNED_MESH: {
            auto node = transformNew();
            auto mesh = meshNew();
            const bool skinned = entry.type == M3G_SKINNED_MESH;
            if (skinned) {
                readSkinnedMesh(entry, table, *mesh, *node);
            } else {
                readMesh(entry, table, *mesh, *node);
            }
            if (mesh->textureId == 0) {
                counts.droppedMeshes += 1;
                break;  // a mesh without texture is never drawn: dropped with its node
            }
            node->id = index;
            mesh->id = index;
            // Noted before the mesh is moved into the list, because the local pointer must not be
            // used after that.
            const bool normals = !mesh->normals.empty();
            const bool colors = !mesh->colors.empty();
            // A plain pointer for the node's use; ownership of the mesh goes to the list in the
            // next call.
            node->mesh = mesh.get();
            meshListAdd(scene.meshes, std::move(mesh), std::move(node),
                        skinned ? MESH_SKINNED : MESH_MOVING);
            // Skinned meshes do not set the content flags, even when they carry normals or
            // colours.
            if (!skinned && normals) {
                scene.content |= CONTENT_NORMALS;
            }
            if (!skinned && colors) {
                scene.content |= CONTENT_COLORS;
            }
            break;
        }
        case M3G_TEXTURE2D: {
            auto texture = textureNew();
            readTexture2D(entry, table, *texture);
            texture->id = entry.index;
            textureContainerLoad(scene.textures, std::move(texture));
            break;
        }
        default:
            break;
    }
}

// Common way out for a damaged or oversized file once the table exists: logs and reports the
// reason, frees the table and gives readScene's return code for bad data.
int32_t refuse(M3gObjectTable& table, const std::string& path, const char* why) {
    sceneLog(".error: %s: %s.\n", why, path.c_str());
    sceneDataProblem(path, std::string("not a readable M3G file (") + why + ")");
    objectTableFree(table);
    return 2;
}

}  // namespace

// An absolute file name is used alone. Otherwise folder and name are joined without a separator,
// so the folder must end in one: "data/" and "a.m3g" give "data/a.m3g". Without a config the path
// is empty.
std::string scenePath(const SceneContext& scene) {
    std::string path;
    if (scene.config && !scene.config->fileName.empty() && scene.config->fileName.front() == '/') {
        return scene.config->fileName;
    }
    if (scene.config && scene.config->environment) {
        path = scene.config->environment->dataFolder;
    }
    if (scene.config) {
        path += scene.config->fileName;
    }
    return path;
}

// Works in two passes: all sections are first split into the object table, then the objects are
// decoded from last to first. Returns 0 on success, 1 when the file cannot be opened and 2 when
// its content is refused. The statistics are reset at the start, so after a refusal they hold what
// was counted up to then.
int32_t readScene(SceneContext& scene, const SceneProgress& progress, M3gReadStats* stats,
                  const M3gLimits& limits) {
    M3gReadStats localStats;
    M3gReadStats& counts = stats != nullptr ? *stats : localStats;
    counts = M3gReadStats{};
    const std::string path = scenePath(scene);
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Saved at once, since the logging call may change errno.
        const int error = errno;
        sceneLog(".error: readScene() cant open %s file.\n", path.c_str());
        sceneDataProblem(path, std::strerror(error));
        return 1;
    }
    std::array<uint8_t, 12> identifier{};
    if (std::fread(identifier.data(), 1, identifier.size(), file.get()) != identifier.size() ||
        identifier != M3G_IDENTIFIER) {
        sceneLog(".error: unknown file type: %s.\n", path.c_str());
        sceneDataProblem(path, "not an M3G file");
        return 2;
    }
    M3gObjectTable table;
    // One budget covers the section buffers, the object records with their byte copies, and the
    // scene records. An object's bytes are therefore charged twice, once in the section and once
    // as a copy.
    table.budget = limits.fileBytes;
    int scheme;
    // End of file is accepted only here, between two sections; anywhere later in a section it is a
    // refusal.
    while ((scheme = std::fgetc(file.get())) != EOF) {
        if (scheme != 0 && scheme != 1) {
            sceneLog(".error: unknown file type: %s.\n", path.c_str());
            sceneDataProblem(path, "not a readable M3G file (section compression " +
                                       std::to_string(scheme) + ")");
            objectTableFree(table);
            return 2;
        }
        uint32_t totalLength = 0;
        uint32_t uncompressedLength = 0;
        if (!readUInt32(file.get(), totalLength) || !readUInt32(file.get(), uncompressedLength)) {
            return refuse(table, path, "file ends inside a section header");
        }
        // Without this check the unsigned subtraction below would wrap round to a huge size.
        if (totalLength < SECTION_OVERHEAD) {
            return refuse(table, path, "section shorter than its header");
        }
        const size_t stored = totalLength - SECTION_OVERHEAD;
        // The stored bytes and the checksum must be in the file before anything is allocated.
        const long here = std::ftell(file.get());
        // Measures the rest of the file by going to its end and back. For 100 stored bytes at
        // least 104 must follow, the last four being the checksum.
        std::fseek(file.get(), 0, SEEK_END);
        const long end = std::ftell(file.get());
        std::fseek(file.get(), here, SEEK_SET);
        if (here < 0 || end < here || static_cast<uint64_t>(end - here) < stored + 4) {
            return refuse(table, path, "file ends inside a section");
        }
        std::vector<uint8_t> buffer;
        if (scheme == 1) {
            // The announced size is held against the stored size times the allowed ratio, in 64
            // bits so that the product does not wrap at 32. A tiny section thus cannot claim a
            // huge buffer.
            if (uncompressedLength > static_cast<uint64_t>(stored) * limits.inflateRatio ||
                !objectTableCharge(table, uncompressedLength)) {
                return refuse(table, path, "section too large");
            }
            buffer.assign(uncompressedLength, 0);
            if (!inflateSection(file.get(), stored, buffer)) {
                return refuse(table, path, "damaged compressed section");
            }
            counts.compressedSections += 1;
        } else {
            // An uncompressed section is sized by its stored bytes alone; its uncompressedLength
            // field is not consulted.
            if (!objectTableCharge(table, stored)) {
                return refuse(table, path, "section too large");
            }
            buffer.resize(stored);
            if (std::fread(buffer.data(), 1, stored, file.get()) != stored) {
                return refuse(table, path, "file ends inside a section");
            }
        }
        counts.decodedBytes += buffer.size();
        counts.sections += 1;
        if (!splitObjects(buffer, table, path)) {
            return refuse(table, path, "objects too large or too many");
        }
        uint32_t checksum = 0;
        // Still has to be read, because it moves the file on to the next section's scheme byte.
        readUInt32(file.get(), checksum);  // not verified
    }
    const int32_t n = table.count;
    counts.objects = n;
    int32_t activeCamera = 0;
    int32_t mark = n;
    // References lead only to earlier objects, so going backwards visits an object before those it
    // refers to, while their data is still in the table.
    for (int32_t i = n - 1; i >= 0; --i) {
        // Reports about every fiftieth of the objects. With n = 1000 the first call comes at i =
        // 979 with 0.021; below 50 objects the step is 0 and every object reports.
        if (i < mark - n / 50) {
            if (progress) {
                progress(scene, 1.0f - static_cast<float>(i) / static_cast<float>(n));
            }
            mark = i;
        }
        M3gObjectEntry& entry = table.entries[static_cast<size_t>(i)];
        counts.typeCounts[entry.type] += 1;
        visitObject(scene, table, entry, activeCamera, counts);
        // Frees the bytes as the pass goes on. The objects still to come have lower indices and
        // cannot refer back to this one.
        entry.data = {};
        entry.released = true;
        if (table.overBudget) {
            break;
        }
    }
    counts.chargedBytes = table.charged;
    // Checked again after the loop, because the break above also ends it with objects left
    // undecoded, and that must not return 0.
    if (table.overBudget) {
        return refuse(table, path, "the objects decode to more than a scene file may take");
    }
    objectTableFree(table);
    return 0;
}

}  // namespace brisquel
