// Links the flat node list into a hierarchy, computes world matrices, bakes meshes that can
// never move into world space, and animates the key-frame tracks frame by frame.
// Depends on scene/transform.h, scene/mesh.h and math/. Warnings go to sceneLog.
#pragma once

#include <cstdint>

#include "math/fixed.h"
#include "math/mat4.h"
#include "scene/mesh.h"
#include "scene/transform.h"

namespace brisquel {

// Resolves every node's children by id, finds the roots and computes the world matrices.
// A child slot that would close a cycle (the child is an ancestor) stays null, with a warning.
void transformListLink(TransformList& list);
void transformInitWorld(Transform& node);

// Turns meshes with no animated node on their root path into MESH_STATIC in world space.
void transformListBakeStatic(TransformList& list);
void transformBakeStatic(Transform& node, const Mat4& parent);

void meshTransformVertices(Mesh& mesh, const Mat4& m);
// Box of pointCount points (x, y, z each); no points give an all-zero box.
void bboxFromPoints(const Fixed* points, int32_t pointCount, BoundingBox& box);

// Evaluates every track at clock ms, then rebuilds the world matrices that changed.
void transformListUpdate(TransformList& list, uint32_t clockMs);
void transformAnimate(Transform& node, uint32_t clockMs);
void transformUpdateWorld(Transform& node);

}  // namespace brisquel
