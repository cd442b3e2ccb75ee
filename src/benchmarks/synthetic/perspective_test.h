// Test 400: perspective correction. A dot-textured quad seen at a slant is drawn once, read
// back and compared, by the centroids of its dots, with a software perspective mapping.
// Depends on the shared quality pieces (quality_common) and OpenGL ES.
#pragma once

#include <cstdint>

#include "benchmarks/synthetic/quality_common.h"

namespace brisquel {

inline constexpr int32_t DOT_TEXTURE_SIZE = 128;
inline constexpr int32_t DOT_CENTROIDS_KEPT = 16;
// The mean distance that stands for "the dots do not match" and scores 0.
inline constexpr float DOT_DISTANCE_MISMATCH = 23.85f;

class PerspectiveTest : public QualityTest {
  public:
    using QualityTest::QualityTest;
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);

    // What init drew from and read back, kept until the test goes.
    const RgbaImage& dotTexture() const { return dotTexture_; }
    const RgbaImage& readBack() const { return readBack_; }

  private:
    RgbaImage dotTexture_;
    RgbaImage readBack_;
};

// White, with 16 black 3 x 3 dots on a 4 x 4 grid, each shifted by its own small offset.
RgbaImage makeDotTexture();

// What a perspective-correct implementation shows in the 128 x 128 viewport (grey 128 outside
// the quad, alpha 0), from the dot texture.
RgbaImage makePerspectiveReference(const RgbaImage& dotTexture);

struct DotCentroids {
    int32_t count = 0;  // every component found, without limit
    float column[DOT_CENTROIDS_KEPT] = {};
    float row[DOT_CENTROIDS_KEPT] = {};
};

// Components of pixels whose green byte is exactly 0, 8-connected by index (so a component
// may run on from the last column of one row into the first of the next), in scan order.
DotCentroids findDotCentroids(const RgbaImage& image);

// Mean distance of corresponding centroids; DOT_DISTANCE_MISMATCH when the counts differ or
// neither image has a dot.
float meanDotDistance(const DotCentroids& expected, const DotCentroids& rendered);

// trunc((23.85 - D) x 0.04192872 x 100), not clamped.
int32_t perspectiveScore(float meanDistance);

extern const TestOperations PerspectiveTestOperations;  // 400

}  // namespace brisquel
