// Drawing one mesh: from its buffer objects or its client arrays, with its node's world matrix
// when it moves. Depends on GLES, scene/mesh.h and the buffer layout of scene/buckets.h.
#pragma once

#include "scene/mesh.h"
#include "scene/scene_context.h"

namespace brisquel {

// The caller has bound the texture. Buffer objects are used when the mesh has them.
void meshDraw(const Mesh& mesh, const GlCapabilities& caps);

// Binds the mesh's own texture and draws it from client arrays; nothing for null.
void meshDrawSimple(const Mesh* mesh);

}  // namespace brisquel
