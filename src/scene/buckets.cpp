// Mesh linking, buffer objects and the bucket rows, in the order the set-up calls them.
#include "scene/buckets.h"

#include <GLES/gl.h>

#include <array>

#include "scene/hierarchy.h"
#include "scene/skinning.h"
#include "scene/transform.h"

namespace brisquel {
namespace {

// Row of each kind (index MeshKind) for RGB and RGBA textures.
constexpr int kRgbRow[3] = {ROW_STATIC_RGB, ROW_MOVING_RGB, ROW_SKINNED_RGB};
constexpr int kRgbaRow[3] = {ROW_STATIC_RGBA, ROW_MOVING_RGBA, ROW_SKINNED_RGBA};

// The row a mesh of this kind with this texture lands in, or -1 (unknown format or kind).
int rowFor(const Texture& texture, uint8_t kind) {
    // The kind is unsigned, so this one comparison keeps it from indexing past the end of either
    // table.
    if (kind > MESH_SKINNED) {
        return -1;
    }
    if (texture.image.bytesPerPixel == 3) {
        return kRgbRow[kind];
    }
    if (texture.image.bytesPerPixel == 4) {
        return kRgbaRow[kind];
    }
    return -1;
}

RenderBucket makeBucket(SceneContext* scene, Texture* texture) {
    RenderBucket bucket;
    bucket.scene = scene;
    bucket.texture = texture;
    return bucket;
}

}  // namespace

// The textures and transforms of the scene must be loaded first, because both are searched by id
// here. Run it before sceneBuildBuckets, which sorts by the mesh.texture set here and passes over
// meshes where it is null.
void meshListLink(MeshList& list) {
    SceneContext& scene = *list.scene;
    for (const auto& owned : list.meshes) {
        Mesh& mesh = *owned;
        mesh.texture = textureContainerFind(scene.textures, static_cast<uint32_t>(mesh.textureId));
        mesh.node = transformListFind(scene.transforms, mesh.id);
        if (mesh.node != nullptr) {
            // The link goes both ways, so the mesh can be reached from its node as well.
            mesh.node->mesh = &mesh;
        }
        if (mesh.kind != MESH_SKINNED) {
            bboxFromPoints(mesh.positions.data(), mesh.vertexCount, mesh.box);
        } else {
            skinSetup(mesh, scene);
        }
    }
}

// Needs a current GL context, unlike the linking step.
void meshListPrepareBuffers(MeshList& list) {
    for (const auto& owned : list.meshes) {
        Mesh& mesh = *owned;
        if (mesh.kind == MESH_SKINNED) {
            continue;
        }
        bboxFromPoints(mesh.positions.data(), mesh.vertexCount, mesh.box);
        meshUploadBuffers(mesh);
    }
}

// Blocks follow each other without padding, at 12 bytes a position, 8 a texture coordinate, 12 a
// normal and 4 a colour. For 100 vertices with texture coordinates and colours but no normals,
// texCoords is 1200, colors 2000, normals stays -1 and size is 2400. Positions start at 0 and so
// have no field.
VertexBufferLayout meshVertexBufferLayout(const Mesh& mesh) {
    const int32_t n = mesh.vertexCount;
    VertexBufferLayout layout;
    int32_t offset = 12 * n;
    if (!mesh.texCoords.empty()) {
        layout.texCoords = offset;
        offset += 8 * n;
    }
    if (!mesh.normals.empty()) {
        layout.normals = offset;
        offset += 12 * n;
    }
    if (!mesh.colors.empty()) {
        layout.colors = offset;
        offset += 4 * n;
    }
    layout.size = offset;
    return layout;
}

// Meant for one call per mesh: the stored buffer names are overwritten without deleting the
// buffers they named.
void meshUploadBuffers(Mesh& mesh) {
    const VertexBufferLayout layout = meshVertexBufferLayout(mesh);
    const int32_t n = mesh.vertexCount;
    glGenBuffers(1, &mesh.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    // Reserves the whole buffer without data; the calls below then fill one block each at the
    // offsets from the layout.
    glBufferData(GL_ARRAY_BUFFER, layout.size, nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, 12 * n, mesh.positions.data());
    if (layout.texCoords >= 0) {
        glBufferSubData(GL_ARRAY_BUFFER, layout.texCoords, 8 * n, mesh.texCoords.data());
    }
    if (layout.normals >= 0) {
        glBufferSubData(GL_ARRAY_BUFFER, layout.normals, 12 * n, mesh.normals.data());
    }
    if (layout.colors >= 0) {
        glBufferSubData(GL_ARRAY_BUFFER, layout.colors, 4 * n, mesh.colors.data());
    }
    // While a buffer is bound, GL takes the pointer of a gl*Pointer call as an offset into it, so
    // a binding left here would break drawing from client arrays.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &mesh.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    // Indices take two bytes each, so a mesh can address vertices 0 to 65535 at most.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 2 * mesh.indexCount, mesh.indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Works in two passes: first it creates the buckets that will be needed, then it files the meshes
// into them. Buckets hold plain pointers to textures and meshes, so both must outlive the rows.
void sceneBuildBuckets(TextureContainer& textures) {
    SceneContext& scene = *textures.scene;
    std::vector<Texture*> list;
    for (const auto& texture : textures.entries) {
        list.push_back(texture.get());
    }

    // Meshes of each kind per texture; a mesh uses a texture when its texture has that id.
    std::vector<std::array<int32_t, 3>> uses(list.size(), {0, 0, 0});
    // Counting compares ids while the filling loop below compares pointers. If two entries share
    // an id, both get a bucket, but a mesh goes only into the one for the texture it points to.
    for (size_t i = 0; i < list.size(); ++i) {
        for (const auto& mesh : scene.meshes.meshes) {
            if (mesh->texture != nullptr && mesh->texture->id == list[i]->id &&
                mesh->kind <= MESH_SKINNED) {
                ++uses[i][mesh->kind];
            }
        }
    }

    // Makes a repeated call rebuild the rows instead of appending, and ensures that index 0 of
    // rows 6 and 7 is the bucket pushed below.
    for (int r = 0; r < 8; ++r) {
        scene.bucketRows[static_cast<size_t>(r)].clear();
    }
    // Texture order within each row; per texture its moving, static and skinned buckets.
    for (size_t i = 0; i < list.size(); ++i) {
        // Each kind has a row of its own, so the order of kinds here does not affect the order
        // inside a row; the texture loop does.
        for (uint8_t kind : {MESH_MOVING, MESH_STATIC, MESH_SKINNED}) {
            const int row = uses[i][kind] > 0 ? rowFor(*list[i], kind) : -1;
            if (row >= 0) {
                scene.bucketRows[static_cast<size_t>(row)].push_back(makeBucket(&scene, list[i]));
            }
        }
    }
    // The counter index is not the row number: entry 0 counts ROW_STATIC_RGB, which is row 1. The
    // sizes are final here, since the mesh loop adds nodes but no buckets.
    for (int c = 0; c < TEXTURE_BUCKET_ROWS; ++c) {
        textures.bucketCount[static_cast<size_t>(c)] = static_cast<int32_t>(
            scene.bucketRows[static_cast<size_t>(BUCKET_COUNTED_ROWS[static_cast<size_t>(c)])]
                .size());
    }

    auto& unlit = scene.bucketRows[ROW_UNLIT];
    auto& first = scene.bucketRows[ROW_FIRST];
    // Both rows get exactly one bucket without a texture, even when the scene has no light bit and
    // its node list stays empty.
    unlit.push_back(makeBucket(&scene, nullptr));
    first.push_back(makeBucket(&scene, nullptr));
    if ((scene.content & CONTENT_LIGHT_BIT) != 0) {
        unlit[0].nodes.push_back({meshListFind(scene.meshes, SCENE_UNLIT_MESH_ID)});
        first[0].nodes.push_back({meshListFind(scene.meshes, SCENE_FIRST_MESH_ID)});
    }

    // The meshes of rows 6 and 7 are not skipped, so one with a texture of a known format is also
    // listed in its ordinary row.
    for (const auto& owned : scene.meshes.meshes) {
        Mesh* mesh = owned.get();
        if (mesh->texture == nullptr) {
            continue;
        }
        const int row = rowFor(*mesh->texture, mesh->kind);
        if (row < 0) {
            continue;
        }
        for (RenderBucket& bucket : scene.bucketRows[static_cast<size_t>(row)]) {
            if (bucket.texture == mesh->texture) {
                bucket.nodes.push_back({mesh});
            }
        }
    }
}

}  // namespace brisquel
