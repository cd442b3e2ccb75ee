// Test 403: Z-buffer precision. Bisection finds the largest distance at which a near plane
// still wins the depth test against a far plane at 1000, in thousandths of the far distance.
// Depends on quality_common (read-back), the fixed-point type and OpenGL ES.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "benchmarks/synthetic/quality_common.h"
#include "math/fixed.h"

namespace brisquel {

inline constexpr int32_t DEPTH_PLANE_VALUES = 256 * 3;  // 64 tiles of 4 corners

// Finds the distance once in init; the frames then show the planes at that distance.
class DepthTest {
  public:
    DepthTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    void render();
    std::unique_ptr<TestResult> finish();

  private:
    void setNearPlane(Fixed scale);
    void drawTile(bool nearPlane, int32_t tile) const;
    void drawPlanes() const;

    TestId testId_ = 0;
    std::unique_ptr<RunEnvironment> environment_;
    std::array<Fixed, DEPTH_PLANE_VALUES> nearVertices_ = {};
    std::array<Fixed, DEPTH_PLANE_VALUES> farVertices_ = {};
    std::array<uint8_t, 256 * 4> nearColors_ = {};
    std::array<uint8_t, 256 * 4> farColors_ = {};
    std::array<GLushort, 6> indices_ = {};
    int32_t result_ = 0;  // the measured distance, at most 999
    uint32_t durationMs_ = 0;
};

// A plane of scale S: 8 x 8 tiles covering x and y from -S to S at depth -S.
void depthPlaneTiles(Fixed scale, Fixed* vertices);

// Whether every one of the 16 x 16 sample pixels of a 128 x 128 read-back shows the (blue)
// near plane.
bool nearPlaneWon(const RgbaImage& readBack);

// The bisection from 500 in halving steps from 512, asking `nearWins` at each distance; the
// last distance, capped to 999. Ends at the first loss once the step is down to 1.
int32_t depthBisect(const std::function<bool(float distance)>& nearWins);

extern const TestOperations DepthTestOperations;  // 403

}  // namespace brisquel
