// Clip planes and the box and sphere tests, in fixed point.
#include <gtest/gtest.h>

#include "math/mat4.h"
#include "scene/culling.h"

namespace brisquel {
namespace {

constexpr Fixed F1 = FIXED_ONE;

Mat4 identity() {
    Mat4 m{};
    mat4Identity(m);
    return m;
}

// With identity matrices the frustum is the clip cube: every plane 1 unit from the origin.
TEST(Culling, IdentityMatricesGiveTheClipCubeInPlaneOrder) {
    Frustum frustum;
    frustumFromMatrices(frustum, identity(), identity());
    const std::array<std::array<Fixed, 4>, 6> expected = {{
        {-F1, 0, 0, F1},  // right
        {F1, 0, 0, F1},   // left
        {0, F1, 0, F1},   // bottom
        {0, -F1, 0, F1},  // top
        {0, 0, -F1, F1},  // far
        {0, 0, F1, F1},   // near
    }};
    EXPECT_EQ(frustum.planes, expected);
}

// A perspective camera looking down -z from the origin.
class PerspectiveCulling : public ::testing::Test {
  protected:
    void SetUp() override {
        Mat4 projection{};
        mat4Perspective(60.0f, 1.0f, 1.0f, 100.0f, projection);
        frustumFromMatrices(frustum, identity(), projection);
    }
    Frustum frustum;
};

// The far plane's raw normal is about 0.02 long, so its unit length holds only to about 1 %.
TEST_F(PerspectiveCulling, PlanesAreNormalised) {
    for (const auto& p : frustum.planes) {
        const Fixed lengthSquared =
            fixedMul(p[0], p[0]) + fixedMul(p[1], p[1]) + fixedMul(p[2], p[2]);
        EXPECT_NEAR(lengthSquared, F1, F1 / 100);
    }
    // The near plane lies at z = -1 facing the scene.
    EXPECT_NEAR(frustum.planes[PLANE_NEAR][2], -F1, 64);
    EXPECT_NEAR(frustum.planes[PLANE_NEAR][3], -F1, 64);
}

TEST_F(PerspectiveCulling, BoxTestsAtTheEdges) {
    struct Case {
        const char* what;
        BoundingBox box;
        int32_t visible;
    };
    const Case cases[] = {
        {"wholly inside", {{-F1, -F1, -11 * F1}, {F1, F1, -9 * F1}}, 1},
        {"straddling the near plane", {{-F1, -F1, -2 * F1}, {F1, F1, F1}}, 1},
        {"wholly behind the near plane", {{-F1, -F1, -F1 / 2}, {F1, F1, 5 * F1}}, 0},
        {"beyond the far plane", {{-F1, -F1, -300 * F1}, {F1, F1, -200 * F1}}, 0},
        {"straddling the right plane", {{5 * F1, -F1, -11 * F1}, {50 * F1, F1, -9 * F1}}, 1},
        {"right of the right plane", {{20 * F1, -F1, -11 * F1}, {30 * F1, F1, -9 * F1}}, 0},
        {"below the bottom plane", {{-F1, -40 * F1, -11 * F1}, {F1, -30 * F1, -9 * F1}}, 0},
        {"a point box on the axis", {{0, 0, -10 * F1}, {0, 0, -10 * F1}}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustumTestBox(frustum, c.box, nullptr, 1), c.visible) << c.what;
    }
}

// Not in world: the box is moved by the matrix first; in world: the matrix is ignored.
TEST_F(PerspectiveCulling, BoxTestMovesTheBoxUnlessInWorld) {
    const BoundingBox box{{-F1, -F1, -12 * F1}, {F1, F1, -8 * F1}};  // visible as it is
    Mat4 behind = identity();
    mat4Translate(behind, 0, 0, 500 * F1);
    EXPECT_EQ(frustumTestBox(frustum, box, &behind, 0), 0);
    EXPECT_EQ(frustumTestBox(frustum, box, &behind, 1), 1);
    Mat4 aside = identity();
    mat4Translate(aside, 3 * F1, 0, 0);  // still inside the 60 degree view at z = -10
    EXPECT_EQ(frustumTestBox(frustum, box, &aside, 0), 1);
    mat4Translate(aside, 30 * F1, 0, 0);
    EXPECT_EQ(frustumTestBox(frustum, box, &aside, 0), 0);
}

// Only min and max are moved; a rotation that swaps them still yields an ordered box.
TEST(Culling, TransformedBoxUsesTwoCornersAndOrdersThem) {
    Mat4 turn = identity();
    mat4Rotate(turn, FIXED_DEG_180, 0, 0, F1);
    BoundingBox out;
    bboxTransform({{F1, 2 * F1, 3 * F1}, {4 * F1, 5 * F1, 6 * F1}}, turn, out);
    EXPECT_NEAR(out.min.x, -4 * F1, 8);
    EXPECT_NEAR(out.max.x, -F1, 8);
    EXPECT_NEAR(out.min.y, -5 * F1, 8);
    EXPECT_NEAR(out.max.y, -2 * F1, 8);
    EXPECT_EQ(out.min.z, 3 * F1);
    EXPECT_EQ(out.max.z, 6 * F1);
}

// The clip cube's left plane is x = -1 (inside: x + 1 > 0); a sphere whose centre is exactly
// radius outside is rejected, one raw unit closer passes.
TEST(Culling, SphereAtMinusRadiusIsRejectedOneUnitCloserPasses) {
    Frustum frustum;
    frustumFromMatrices(frustum, identity(), identity());
    const Fixed radius = F1 / 4;
    struct Case {
        Fixed centreX;
        int32_t visible;
    };
    const Case cases[] = {
        {-F1 - radius, 0}, {-F1 - radius + 1, 1}, {-F1 - radius - 1, 0}, {0, 1},
        {F1 + radius, 0},  {F1 + radius - 1, 1},
    };
    for (const Case& c : cases) {
        Mat4 centre = identity();
        centre[12] = c.centreX;
        EXPECT_EQ(frustumTestSphere(frustum, BoundingSphere{&centre, radius}), c.visible)
            << c.centreX;
    }
}

// The centre follows the matrix it points at.
TEST(Culling, SphereFollowsItsMatrix) {
    Frustum frustum;
    frustumFromMatrices(frustum, identity(), identity());
    Mat4 centre = identity();
    const BoundingSphere sphere{&centre, F1 / 2};
    EXPECT_EQ(frustumTestSphere(frustum, sphere), 1);
    centre[13] = 3 * F1;
    EXPECT_EQ(frustumTestSphere(frustum, sphere), 0);
}

}  // namespace
}  // namespace brisquel
