// Clip planes of the camera and the box and sphere tests that skip meshes wholly outside them,
// all in 16.16 fixed point. Depends on math/ and the Frustum, BoundingBox and BoundingSphere
// records of scene/mesh.h.
#pragma once

#include <cstdint>

#include "math/mat4.h"
#include "scene/mesh.h"

namespace brisquel {

enum FrustumPlane : int {
    PLANE_RIGHT = 0,
    PLANE_LEFT = 1,
    PLANE_BOTTOM = 2,
    PLANE_TOP = 3,
    PLANE_FAR = 4,
    PLANE_NEAR = 5,
};

// The six planes of projection x view, each scaled so that (a, b, c) has unit length.
void frustumFromMatrices(Frustum& frustum, const Mat4& view, const Mat4& projection);

// The box of the two transformed corners min and max (the other six are not used).
void bboxTransform(const BoundingBox& box, const Mat4& m, BoundingBox& out);

// 1 unless all eight corners lie on the outer side (<= 0) of one plane. With inWorld 1 the box
// is used as it is; otherwise it is first moved by m (bboxTransform).
int32_t frustumTestBox(const Frustum& frustum, const BoundingBox& box, const Mat4* m,
                       int32_t inWorld);

// 0 when the centre lies at -radius or further outside one plane; else 1.
int32_t frustumTestSphere(const Frustum& frustum, const BoundingSphere& sphere);

}  // namespace brisquel
