// Per-mesh drawing. An array the frame has enabled but the mesh does not have is switched off
// for that one draw, so GL never reads through a pointer left by another mesh (or a null one).
#include "scene/mesh_draw.h"

#include <GLES/gl.h>

#include <cstdint>

#include "scene/buckets.h"
#include "scene/missing_array.h"
#include "scene/texture_container.h"
#include "scene/transform.h"

namespace brisquel {
namespace {

// While a buffer is bound, GL reads the pointer argument as a byte offset into it, so the offset
// is passed in pointer form.
const void* offsetPointer(int32_t offset) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

void drawClientArrays(const Mesh& mesh) {
    // These guards restore the arrays in their destructors, so they have to stay in scope until
    // after glDrawElements.
    MissingArray texCoords(GL_TEXTURE_COORD_ARRAY, !mesh.texCoords.empty());
    MissingArray colors(GL_COLOR_ARRAY, !mesh.colors.empty());
    MissingArray normals(GL_NORMAL_ARRAY, !mesh.normals.empty());
    glVertexPointer(3, GL_FIXED, 0, mesh.positions.data());
    glTexCoordPointer(2, GL_FIXED, 0, mesh.texCoords.data());
    if (!mesh.colors.empty()) {
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, mesh.colors.data());
    }
    if (!mesh.normals.empty()) {
        glNormalPointer(GL_FIXED, 0, mesh.normals.data());
    }
    glDrawElements(mesh.primitive, mesh.indexCount, GL_UNSIGNED_SHORT, mesh.indices.data());
}

void drawBuffers(const Mesh& mesh) {
    // A negative offset in the layout marks an array the mesh lacks. Positions are always at
    // offset 0.
    const VertexBufferLayout layout = meshVertexBufferLayout(mesh);
    MissingArray texCoords(GL_TEXTURE_COORD_ARRAY, layout.texCoords >= 0);
    MissingArray colors(GL_COLOR_ARRAY, layout.colors >= 0);
    MissingArray normals(GL_NORMAL_ARRAY, layout.normals >= 0);
    // Each gl*Pointer call captures the buffer bound at that moment, so this bind must come first.
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    glVertexPointer(3, GL_FIXED, 0, offsetPointer(0));
    if (layout.texCoords >= 0) {
        glTexCoordPointer(2, GL_FIXED, 0, offsetPointer(layout.texCoords));
    }
    if (layout.normals >= 0) {
        glNormalPointer(GL_FIXED, 0, offsetPointer(layout.normals));
    }
    if (layout.colors >= 0) {
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, offsetPointer(layout.colors));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    glDrawElements(mesh.primitive, mesh.indexCount, GL_UNSIGNED_SHORT, offsetPointer(0));
    // With a buffer left bound, the next client-array draw would have its memory addresses taken
    // for offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Static vertices are already in world space and skinned ones come from their bones, so only a
// moving mesh gets its node's matrix.
void multiplyModel(const Mesh& mesh) {
    if (mesh.kind == MESH_MOVING && mesh.node != nullptr) {
        glMultMatrixx(mesh.node->world.data());
    }
}

}  // namespace

void meshDraw(const Mesh& mesh, const GlCapabilities& /*caps*/) {
    // The push and pop keep this mesh's matrix from carrying over to the next draw.
    glPushMatrix();
    multiplyModel(mesh);
    if (mesh.vertexBuffer != 0) {
        drawBuffers(mesh);
    } else {
        drawClientArrays(mesh);
    }
    glPopMatrix();
}

void meshDrawSimple(const Mesh* mesh) {
    if (mesh == nullptr) {
        return;
    }
    glPushMatrix();
    multiplyModel(*mesh);
    // Binding 0 for a mesh without a texture stops it from showing the one bound for the previous
    // mesh.
    glBindTexture(GL_TEXTURE_2D, mesh->texture != nullptr ? mesh->texture->glName : 0);
    drawClientArrays(*mesh);
    glPopMatrix();
}

}  // namespace brisquel
