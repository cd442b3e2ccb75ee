// Plane extraction from the combined matrix and the per-plane corner and centre tests.
#include "scene/culling.h"

#include <algorithm>

#include "math/fixed.h"

namespace brisquel {
namespace {

// Evaluates ax + by + cz + d, positive on the inner side. It is a true distance only for a plane
// scaled to unit length.
Fixed planeDistance(const std::array<Fixed, 4>& plane, Fixed x, Fixed y, Fixed z) {
    return fixedAdd(
        fixedAdd(fixedAdd(fixedMul(plane[0], x), fixedMul(plane[1], y)), fixedMul(plane[2], z)),
        plane[3]);
}

}  // namespace

// A point is inside when its clip coordinates satisfy -w <= x, y, z <= w, and each plane is one of
// these inequalities. For x <= w that is row 3 minus row 0, so a point with x = 2 and w = 1 yields
// -1, outside.
void frustumFromMatrices(Frustum& frustum, const Mat4& view, const Mat4& projection) {
    Mat4 m{};
    mat4Multiply(projection, view, m);
    // Row r of the column-major m is m[4c + r].
    auto row = [&m](int r, int c) { return m[static_cast<size_t>(4 * c + r)]; };
    struct Combination {
        int r;
        int sign;  // row 3 + sign * row r
    };
    // Listed in the order of FrustumPlane, whose values index the planes.
    static const Combination combinations[6] = {{0, -1}, {0, 1}, {1, 1}, {1, -1}, {2, -1}, {2, 1}};
    for (size_t p = 0; p < 6; ++p) {
        auto& plane = frustum.planes[p];
        const Combination& k = combinations[p];
        for (int c = 0; c < 4; ++c) {
            plane[static_cast<size_t>(c)] =
                k.sign > 0 ? fixedAdd(row(3, c), row(k.r, c)) : fixedSub(row(3, c), row(k.r, c));
        }
        const Fixed length =
            fixedSqrt(fixedAdd(fixedAdd(fixedMul(plane[0], plane[0]), fixedMul(plane[1], plane[1])),
                               fixedMul(plane[2], plane[2])));
        // fixedSqrt gives 0 only for a sum wrapped negative; such a plane stays unscaled
        // rather than dividing by zero.
        if (length == 0) {
            continue;
        }
        // The offset d is divided too, which keeps distances comparable with a sphere radius: (0,
        // 0, 2, 6) becomes (0, 0, 1, 3).
        for (Fixed& value : plane) {
            value = fixedDiv(value, length);
        }
    }
}

// A rotation can swap the corners, hence the new minimum and maximum per axis. Both corners are
// copied first, so out may be the same object as box.
void bboxTransform(const BoundingBox& box, const Mat4& m, BoundingBox& out) {
    Vec3 a = box.min;
    Vec3 b = box.max;
    mat4TransformPoint(m, a);
    mat4TransformPoint(m, b);
    out.min = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    out.max = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// A box beyond an edge of the frustum can lie partly inside every single plane and still give 1,
// so 1 means possibly visible.
int32_t frustumTestBox(const Frustum& frustum, const BoundingBox& box, const Mat4* m,
                       int32_t inWorld) {
    BoundingBox moved = box;
    if (inWorld != 1 && m != nullptr) {
        bboxTransform(box, *m, moved);
    }
    const Fixed xs[2] = {moved.min.x, moved.max.x};
    const Fixed ys[2] = {moved.min.y, moved.max.y};
    const Fixed zs[2] = {moved.min.z, moved.max.z};
    for (const auto& plane : frustum.planes) {
        bool anyInside = false;
        // The bits of corner pick the x, y and z ends: 5 is binary 101, so max x, min y, max z.
        // One inner corner settles the plane.
        for (int corner = 0; corner < 8 && !anyInside; ++corner) {
            anyInside = planeDistance(plane, xs[corner & 1], ys[(corner >> 1) & 1],
                                      zs[(corner >> 2) & 1]) > 0;
        }
        if (!anyInside) {
            return 0;
        }
    }
    return 1;
}

int32_t frustumTestSphere(const Frustum& frustum, const BoundingSphere& sphere) {
    Fixed x = 0;
    Fixed y = 0;
    Fixed z = 0;
    if (sphere.centre != nullptr) {
        // Elements 12 to 14 are the translation of the column-major matrix, read at each call so
        // the sphere follows it; without a matrix the centre is the origin.
        x = (*sphere.centre)[12];
        y = (*sphere.centre)[13];
        z = (*sphere.centre)[14];
    }
    for (const auto& plane : frustum.planes) {
        // With radius 2, a centre at -2 is rejected and one at -1.5 is kept.
        if (planeDistance(plane, x, y, z) <= fixedNeg(sphere.radius)) {
            return 0;
        }
    }
    return 1;
}

}  // namespace brisquel
