// Mesh, SkinnedMesh, VertexBuffer, VertexArray, TriangleStripArray, Appearance, Texture2D and
// External Reference. Counts read from the file are limited to what the object's bytes can
// hold before anything is allocated.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "m3g/m3g_decoders.h"
#include "m3g/m3g_values.h"
#include "platform/log.h"

namespace brisquel {
namespace {

// More indices than this in one mesh are not taken: far beyond any drawable 16-bit mesh.
constexpr size_t MESH_MAX_INDICES = size_t{1} << 22;

// Moves the cursor past the Object3D header to the fields of the class itself. The header varies
// in length, so it has to be parsed, and whatever it would store in a node lands in a scratch
// transform that is thrown away on return.
void discardObject3D(M3gObjectEntry& entry, M3gObjectTable& table) {
    auto scratch = transformNew();
    readObject3D(entry, table, *scratch);
}

// Resizes an optional per-vertex array to vertexCount vertices of `per` values, so that no
// reader of the mesh runs past it; empty arrays stay empty.
template <typename T>
void fitToVertices(M3gObjectTable& table, std::vector<T>& values, int32_t vertexCount, size_t per) {
    // For 10 vertices and `per` 3 the target is 30 values: an array of 24 is padded with six
    // zeros, one of 36 is cut to 30. A vertexCount of 0 empties the array.
    const size_t wanted = static_cast<size_t>(vertexCount) * per;
    if (values.empty() || values.size() == wanted) {
        return;
    }
    // Growth is charged, shrinking is not. When the budget refuses, the array is emptied rather
    // than left short, so the rule "full length or empty" still holds and the mesh goes without
    // this attribute.
    if (wanted > values.size() && !objectTableCharge(table, (wanted - values.size()) * sizeof(T))) {
        values.clear();
        return;
    }
    values.resize(wanted);
}

}  // namespace

// Decodes one array for the given role and returns the number of vertices it got, which can be
// fewer than the file declares. Colours go to colorsOut, the other roles to out; the pointer the
// role does not use may be null. A refused charge returns 0 before either vector is touched.
int32_t readVertexArray(M3gObjectEntry& entry, M3gObjectTable& table, std::vector<Fixed>* out,
                        std::vector<uint8_t>* colorsOut, const VertexScaleBias& scaleBias,
                        VertexRole role) {
    discardObject3D(entry, table);
    const uint8_t componentSize = entryReadByte(entry);
    const size_t components = entryReadByte(entry);
    entryReadByte(entry);  // encoding: values are taken as stored
    size_t vertexCount = entryReadUInt16(entry);
    // A component size of 1 means bytes; any other value is read as 16 bits.
    const size_t valueBytes = componentSize == 1 ? 1 : 2;
    // Zero components would divide by zero in the other branch and leave raw[0] without an
    // element, so such an array counts as having no vertices.
    if (components == 0) {
        vertexCount = 0;
    } else {
        // With 20 bytes left and three 16-bit components per vertex, a declared count of 10
        // becomes 20 / 6 = 3.
        vertexCount = std::min(vertexCount, entryRemaining(entry) / (components * valueBytes));
    }
    auto readComponent = [&]() -> float {
        return valueBytes == 1 ? static_cast<float>(entryReadInt8(entry))
                               : static_cast<float>(entryReadInt16(entry));
    };
    // Every decoded array is charged to the file, so meshes sharing one vertex buffer cannot
    // multiply its size past the budget.
    const size_t decodedBytes =
        role == ROLE_COLOR
            ? vertexCount * 4
            : vertexCount * (role == ROLE_TEXCOORD ? std::max<size_t>(components, 2) : 3) *
                  sizeof(Fixed);
    if (!objectTableCharge(table, decodedBytes)) {
        return 0;
    }
    if (role == ROLE_COLOR) {
        colorsOut->assign(vertexCount * 4, 0);
        for (size_t v = 0; v < vertexCount; ++v) {
            for (size_t j = 0; j < components; ++j) {
                if (valueBytes == 1) {
                    const uint8_t byte = entryReadByte(entry);
                    // A fifth or later component is read but not stored: the cursor must still
                    // reach the next vertex, while the output has four bytes per vertex.
                    if (j < 4) {
                        (*colorsOut)[v * 4 + j] = byte;
                    }
                } else {
                    entryReadUInt16(entry);
                }
            }
        }
        return static_cast<int32_t>(vertexCount);
    }
    // The renderer reads 3 values per position and normal and 2 per texture coordinate.
    const size_t per = role == ROLE_TEXCOORD ? std::max<size_t>(components, 2) : 3;
    // The zero fill stands in for components the file leaves out: two-component positions get z =
    // 0, and a lone texture coordinate gets 0 as its second value.
    out->assign(vertexCount * per, 0);
    // A whole vertex is read before it is converted, so a fourth position component is consumed
    // although the output has no place for it.
    std::vector<float> raw(components);
    for (size_t v = 0; v < vertexCount; ++v) {
        for (float& value : raw) {
            value = readComponent();
        }
        Fixed* vertex = out->data() + v * per;
        if (role == ROLE_NORMAL) {
            const float x = raw[0];
            const float y = components > 1 ? raw[1] : 0.0f;
            const float z = components > 2 ? raw[2] : 0.0f;
            // Normals are brought to unit length, and scaleBias plays no part: (0, 0, 64) gives k
            // = 1/64 and a stored z of 65536. A zero normal makes k infinite and the products NaN,
            // which m3gFloatToFixed turns into 0.
            const double length = std::sqrt(static_cast<double>(z * z + y * y) + x * x);
            const float k = 1.0f / static_cast<float>(length);
            vertex[0] = m3gFloatToFixed(k * x);
            vertex[1] = m3gFloatToFixed(k * y);
            vertex[2] = m3gFloatToFixed(k * z);
            continue;
        }
        for (size_t j = 0; j < components && j < per; ++j) {
            // Scale and bias come first, then the change to scene units for positions: a stored
            // 200 with scale 0.5 and bias 0 is 100 file units, 1.0 in the scene, kept as 65536.
            // There are three bias values, so a fourth component is only scaled.
            float value = raw[j] * scaleBias.scale + (j < 3 ? scaleBias.bias[j] : 0.0f);
            if (role == ROLE_POSITION) {
                value *= M3G_FILE_TO_SCENE;
            }
            vertex[j] = m3gFloatToFixed(value);
        }
    }
    return static_cast<int32_t>(vertexCount);
}

// Reads the references and scales first and decodes the arrays afterwards, positions in the lead,
// because their count becomes mesh.vertexCount and the other arrays are fitted to it. A buffer
// shared by several meshes is decoded again for each, into that mesh's own vectors.
void readVertexBuffer(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh) {
    discardObject3D(entry, table);
    entrySkip(entry, 4);  // default colour
    M3gObjectEntry* positions = objectTableRef(table, entry, entryReadUInt32(entry));
    VertexScaleBias positionScaleBias;
    for (float& bias : positionScaleBias.bias) {
        bias = entryReadFloat(entry);
    }
    positionScaleBias.scale = entryReadFloat(entry);
    M3gObjectEntry* normals = objectTableRef(table, entry, entryReadUInt32(entry));
    M3gObjectEntry* colors = objectTableRef(table, entry, entryReadUInt32(entry));
    const uint32_t unitCount = entryReadUInt32(entry);
    M3gObjectEntry* texCoords = nullptr;
    VertexScaleBias texScaleBias;
    // Units after the first are read and dropped. The test on the remaining bytes ends the loop
    // when unitCount promises more than the object holds.
    for (uint32_t unit = 0; unit < unitCount && entryRemaining(entry) > 0; ++unit) {
        M3gObjectEntry* array = objectTableRef(table, entry, entryReadUInt32(entry));
        VertexScaleBias scaleBias;
        for (float& bias : scaleBias.bias) {
            bias = entryReadFloat(entry);
        }
        scaleBias.scale = entryReadFloat(entry);
        if (unit == 0) {
            texCoords = array;
            texScaleBias = scaleBias;
        }
    }
    // Without a position array the mesh stays at 0 vertices: the fitting at the end then empties
    // the other arrays, and readMesh drops whatever triangles follow.
    mesh.vertexCount = 0;
    mesh.positions.clear();
    if (positions != nullptr) {
        mesh.vertexCount = readVertexArray(*positions, table, &mesh.positions, nullptr,
                                           positionScaleBias, ROLE_POSITION);
    }
    size_t texPer = 2;
    if (normals != nullptr) {
        readVertexArray(*normals, table, &mesh.normals, nullptr, VertexScaleBias{}, ROLE_NORMAL);
    }
    if (colors != nullptr) {
        readVertexArray(*colors, table, nullptr, &mesh.colors, VertexScaleBias{}, ROLE_COLOR);
    }
    if (texCoords != nullptr) {
        const int32_t count = readVertexArray(*texCoords, table, &mesh.texCoords, nullptr,
                                              texScaleBias, ROLE_TEXCOORD);
        // Recovers the values per vertex that readVertexArray chose: 30 values for 10 vertices
        // give 3. Fitting that array with 2 would cut it to 20 values and lose the last vertices.
        texPer = count > 0 ? mesh.texCoords.size() / static_cast<size_t>(count) : 2;
    }
    // Arrays shorter than the positions would be read past their end when drawn.
    fitToVertices(table, mesh.normals, mesh.vertexCount, 3);
    fitToVertices(table, mesh.colors, mesh.vertexCount, 4);
    fitToVertices(table, mesh.texCoords, mesh.vertexCount, texPer);
}

// Turns the strips into a plain triangle list and puts it in front of the indices the mesh already
// has. The mesh is changed after the last check, so an early return leaves the triangles of
// earlier submeshes as they were.
void readTriangleStripArray(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh) {
    discardObject3D(entry, table);
    const uint8_t encoding = entryReadByte(entry);
    uint64_t start = 0;
    std::vector<uint32_t> explicitIndices;
    bool explicitList = false;
    switch (encoding) {
        // Encodings 0 to 2 give just a first index, in 4, 1 or 2 bytes; the strips then use
        // consecutive vertices from there. Encodings 128 to 130 list the indices in the same three
        // widths.
        case 0:
            start = entryReadUInt32(entry);
            break;
        case 1:
            start = entryReadByte(entry);
            break;
        case 2:
            start = entryReadUInt16(entry);
            break;
        case 128:
        case 129:
        case 130: {
            explicitList = true;
            const size_t size = encoding == 128 ? 4 : encoding == 129 ? 1 : 2;
            const size_t count =
                std::min<size_t>(entryReadUInt32(entry), entryRemaining(entry) / size);
            if (!objectTableCharge(table, count * sizeof(uint32_t))) {
                return;
            }
            explicitIndices.resize(count);
            for (uint32_t& index : explicitIndices) {
                index = size == 4   ? entryReadUInt32(entry)
                        : size == 1 ? entryReadByte(entry)
                                    : entryReadUInt16(entry);
            }
            break;
        }
        default:
            sceneLog(".warning: %u strip array has unknown encoding %u.\n", entry.index, encoding);
            return;
    }
    const size_t stripCount = std::min<size_t>(entryReadUInt32(entry), entryRemaining(entry) / 4);
    if (!objectTableCharge(table, stripCount * sizeof(uint32_t))) {
        return;
    }
    std::vector<uint32_t> lengths(stripCount);
    // Both sums are 64 bits wide, since a few 32-bit lengths could wrap a narrower one and pass
    // the checks. A strip of 5 vertices adds 3 triangles, one of 2 adds none.
    uint64_t used = 0;
    uint64_t triangles = 0;
    for (uint32_t& length : lengths) {
        length = entryReadUInt32(entry);
        used += length;
        triangles += length >= 3 ? length - 2 : 0;
    }
    // Implicit strips may use the indices from start to 65535: a start of 65530 leaves 6. Capping
    // start at 65536 makes a larger one leave 0 instead of wrapping round.
    const uint64_t available =
        explicitList ? explicitIndices.size() : 65536 - std::min<uint64_t>(start, 65536);
    // vertex() narrows to 16 bits, where an index of 65536 would turn into 0 and pick the wrong
    // vertex.
    const bool indexTooLarge = std::any_of(explicitIndices.begin(), explicitIndices.end(),
                                           [](uint32_t index) { return index > 0xFFFF; });
    if (used > available || indexTooLarge ||
        mesh.indices.size() + 3 * triangles > MESH_MAX_INDICES) {
        sceneLog(".warning: %u strip array does not fit 16-bit indices; skipped.\n", entry.index);
        return;
    }
    if (!objectTableCharge(table, 3 * triangles * sizeof(uint16_t))) {
        return;
    }
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<size_t>(3 * triangles) + mesh.indices.size());
    // Position of the current strip in the explicit list. Implicit strips advance start instead.
    size_t next = 0;
    for (uint32_t length : lengths) {
        auto vertex = [&](size_t k) {
            return static_cast<uint16_t>(explicitList ? explicitIndices[next + k] : start + k);
        };
        // Odd triangles swap their first two vertices so that all of a strip face the same way:
        // vertices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3).
        for (size_t k = 2; k < length; ++k) {
            if (k % 2 == 0) {
                indices.insert(indices.end(), {vertex(k - 2), vertex(k - 1), vertex(k)});
            } else {
                indices.insert(indices.end(), {vertex(k - 1), vertex(k - 2), vertex(k)});
            }
        }
        // Strips too short for a triangle still use up their indices, so the advance does not
        // depend on what was drawn from them.
        if (explicitList) {
            next += length;
        } else {
            start += length;
        }
    }
    // The new triangles go before the older ones, so a mesh ends with its last submesh first in
    // the list.
    indices.insert(indices.end(), mesh.indices.begin(), mesh.indices.end());
    mesh.indices = std::move(indices);
    mesh.indexCount = static_cast<int32_t>(mesh.indices.size());
    mesh.primitive = GL_TRIANGLES;
}

// Takes the first texture reference and nothing else. textureId is the object's number in the
// file, or 0 when the reference does not resolve; an appearance without textures leaves it
// unchanged.
void readAppearance(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh) {
    discardObject3D(entry, table);
    entrySkip(entry, 1 + 4 * 4);  // layer, compositing mode, fog, polygon mode, material
    const uint32_t textureCount = entryReadUInt32(entry);
    if (textureCount > 0) {
        const uint32_t reference = entryReadUInt32(entry);
        mesh.textureId = objectTableRef(table, entry, reference) != nullptr
                             ? static_cast<int32_t>(reference)
                             : 0;
    }
}

// The vertex buffer comes before the submeshes in the file, and its vertexCount is what the index
// check at the end compares with. The submeshes are merged into one index list.
void readMesh(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh, Transform& node) {
    readNode(entry, table, node);
    M3gObjectEntry* vertexBuffer = objectTableRef(table, entry, entryReadUInt32(entry));
    if (vertexBuffer != nullptr) {
        readVertexBuffer(*vertexBuffer, table, mesh);
    }
    const uint32_t submeshCount = entryReadUInt32(entry);
    for (uint32_t i = 0; i < submeshCount && entryRemaining(entry) > 0; ++i) {
        M3gObjectEntry* strips = objectTableRef(table, entry, entryReadUInt32(entry));
        if (strips != nullptr) {
            readTriangleStripArray(*strips, table, mesh);
        }
        M3gObjectEntry* appearance = objectTableRef(table, entry, entryReadUInt32(entry));
        // A mesh has one textureId, so the first submesh's appearance decides it for all. Later
        // references are still read to reach the next submesh.
        if (i == 0 && appearance != nullptr) {
            readAppearance(*appearance, table, mesh);
        }
    }
    // An index past the vertices would make GL read outside the arrays.
    const bool outside = std::any_of(mesh.indices.begin(), mesh.indices.end(),
                                     [&](uint16_t i) { return i >= mesh.vertexCount; });
    // The merged list no longer tells submeshes apart, so one bad index, such as 100 in a mesh of
    // 100 vertices, costs the mesh all its triangles.
    if (outside) {
        sceneLog(".warning: %u mesh has indices beyond its %d vertices; triangles dropped.\n",
                 entry.index, mesh.vertexCount);
        mesh.indices.clear();
        mesh.indexCount = 0;
    }
}

// Reads the mesh part first, then the skeleton reference and the bone records that follow it in
// the object. A refused charge ends the decoding there and keeps what was read before.
void readSkinnedMesh(M3gObjectEntry& entry, M3gObjectTable& table, Mesh& mesh, Transform& node) {
    mesh.kind = MESH_SKINNED;
    readMesh(entry, table, mesh, node);
    if (!objectTableCharge(table, (mesh.positions.size() + mesh.normals.size()) * sizeof(Fixed))) {
        return;
    }
    mesh.restPositions = mesh.positions;
    if (!mesh.normals.empty()) {
        mesh.restNormals = mesh.normals;
    }
    const uint32_t skeleton = entryReadUInt32(entry);
    mesh.skeletonId =
        objectTableRef(table, entry, skeleton) != nullptr ? static_cast<int32_t>(skeleton) : 0;
    transformSetChildIds(node, {mesh.skeletonId});
    // A record is four 32-bit values, 16 bytes in the file, which bounds the count by the bytes
    // left.
    const size_t count = std::min<size_t>(entryReadUInt32(entry), entryRemaining(entry) / 16);
    if (!objectTableCharge(table, count * 4 * sizeof(int32_t))) {
        return;
    }
    mesh.boneCount = static_cast<int32_t>(count);
    mesh.boneRecords.assign(count * 4, 0);
    bool thousandths = false;
    for (size_t i = 0; i < count; ++i) {
        int32_t* record = mesh.boneRecords.data() + 4 * i;
        record[0] = static_cast<int32_t>(entryReadUInt32(entry));
        record[1] = static_cast<int32_t>(entryReadUInt32(entry));
        record[2] = static_cast<int32_t>(entryReadUInt32(entry));
        const uint32_t weight = entryReadUInt32(entry);
        // A single weight above 2 marks the weights of the whole mesh as parts of 1024, so the
        // scaling has to wait until the last record is read.
        thousandths = thousandths || weight > 2;
        // The records are integers, so the weight is kept as the bit pattern of a float; readers
        // must cast it back, not convert it.
        record[3] = std::bit_cast<int32_t>(static_cast<float>(weight));
    }
    if (thousandths) {
        for (size_t i = 0; i < count; ++i) {
            int32_t& bits = mesh.boneRecords[4 * i + 3];
            // Weights of 512 and 256 become 0.5 and 0.25. If no weight exceeds 2 this pass is
            // skipped and a weight of 1 stays 1.0.
            const double scaled = static_cast<double>(std::bit_cast<float>(bits)) * (1.0 / 1024.0);
            bits = std::bit_cast<int32_t>(static_cast<float>(scaled));
        }
    }
}

void readExternalReference(M3gObjectEntry& entry, M3gObjectTable&, Texture& texture) {
    entry.cursor = 0;
    const auto* begin = reinterpret_cast<const char*>(entry.data.data());
    // The name ends at a zero byte or at the end of the data, whichever comes first, as the
    // terminator may be absent.
    const size_t length = entry.data.empty() ? 0 : strnlen(begin, entry.data.size());
    const std::string uri = length > 0 ? std::string(begin, length) : std::string();
    entry.cursor = static_cast<int32_t>(std::min(length + 1, entry.data.size()));
    // The name is opened inside the data folder: nothing may lead out of it.
    const bool escapes = uri.empty() || uri.front() == '/' || uri.find('\\') != std::string::npos ||
                         uri == ".." || uri.rfind("../", 0) == 0 ||
                         uri.find("/../") != std::string::npos ||
                         (uri.size() >= 3 && uri.compare(uri.size() - 3, 3, "/..") == 0);
    // A name as long as fileName is refused too, because the copy below needs one more byte for
    // the terminating zero.
    if (escapes || uri.size() >= sizeof(texture.fileName)) {
        sceneLog(".warning: %u external reference \"%s\" is not a file in the data folder.\n",
                 entry.index, uri.c_str());
        texture.fileName[0] = '\0';
        return;
    }
    std::memcpy(texture.fileName, uri.c_str(), uri.size() + 1);
}

// The transform part is parsed into a scratch node and dropped, because its optional fields decide
// where the image reference starts.
void readTexture2D(M3gObjectEntry& entry, M3gObjectTable& table, Texture& texture) {
    auto scratch = transformNew();
    readTransformable(entry, table, *scratch);
    M3gObjectEntry* image = objectTableRef(table, entry, entryReadUInt32(entry));
    texture.fileName[0] = '\0';
    // Pixels stored in the file are not decoded: an Image2D is replaced by one fixed file name. An
    // external reference supplies its own name, and anything else leaves fileName empty.
    if (image != nullptr && image->type == M3G_IMAGE2D) {
        static constexpr char FIXED_IMAGE[] = "map_image2.png";
        std::memcpy(texture.fileName, FIXED_IMAGE, sizeof(FIXED_IMAGE));
    } else if (image != nullptr && image->type == M3G_EXTERNAL_REFERENCE) {
        // This moves the cursor of the image's entry, not that of the texture, so the reads below
        // carry on in the right place.
        readExternalReference(*image, table, texture);
    }
    entrySkip(entry, 3 + 1);  // blend colour, blending
    // 240 and 241 are the M3G constants for clamp and repeat; other values give 0.
    auto wrap = [](uint8_t mode) -> GLenum {
        return mode == 240 ? GL_CLAMP_TO_EDGE : mode == 241 ? GL_REPEAT : 0;
    };
    texture.wrapS = wrap(entryReadByte(entry));
    texture.wrapT = wrap(entryReadByte(entry));
    entrySkip(entry, 2);  // level and image filters
}

}  // namespace brisquel
