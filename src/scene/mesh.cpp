// Meshes and the mesh list; the only GL calls here delete a mesh's buffer objects.
#include "scene/mesh.h"

#include <utility>

#include "scene/scene_context.h"
#include "scene/transform.h"

namespace brisquel {

std::unique_ptr<Mesh> meshNew() {
    auto mesh = std::make_unique<Mesh>();
    mesh->primitive = GL_TRIANGLES;
    return mesh;
}

void meshFree(std::unique_ptr<Mesh> mesh) {
    if (!mesh) {
        return;
    }
    // GL reserves buffer name 0 for no buffer, so a mesh drawn from client arrays makes no GL call
    // here.
    if (mesh->vertexBuffer != 0) {
        glDeleteBuffers(1, &mesh->vertexBuffer);
        mesh->vertexBuffer = 0;
    }
    if (mesh->indexBuffer != 0) {
        glDeleteBuffers(1, &mesh->indexBuffer);
        mesh->indexBuffer = 0;
    }
    mesh.reset();
}

void meshListInit(MeshList& list, SceneContext* scene) {
    list.scene = scene;
    list.skinnedCount = 0;
    list.meshes.clear();
}

// Needs meshListInit to have set the scene, whose transform list takes over the node.
Mesh* meshListAdd(MeshList& list, std::unique_ptr<Mesh> mesh, std::unique_ptr<Transform> node,
                  uint8_t kind) {
    mesh->kind = kind;
    // The mesh keeps a plain pointer, read before the move below empties node.
    mesh->node = node.get();
    transformListAdd(list.scene->transforms, std::move(node));
    list.meshes.push_back(std::move(mesh));
    return list.meshes.back().get();
}

Mesh* meshListFind(const MeshList& list, int32_t id) {
    Mesh* found = nullptr;
    for (const auto& mesh : list.meshes) {
        if (mesh->id == id) {
            found = mesh.get();
        }
    }
    return found;
}

void meshListFree(MeshList& list) {
    for (auto& mesh : list.meshes) {
        // Each move leaves a null entry in the vector, which the clear below removes. Letting the
        // vector destroy the meshes by itself would leak their GL buffers.
        meshFree(std::move(mesh));
    }
    list.meshes.clear();
}

}  // namespace brisquel
