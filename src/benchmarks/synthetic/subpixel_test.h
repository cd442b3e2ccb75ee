// Test 404: sub-pixel precision. A nearest-filtered random texture, magnified unevenly onto a
// 128 x 128 viewport, is read back and compared with the texel exact sub-pixel rasterisation
// and texture addressing select for every pixel. Depends on quality_common and OpenGL ES.
#pragma once

#include <cstdint>
#include <vector>

#include "benchmarks/synthetic/quality_common.h"

namespace brisquel {

inline constexpr int32_t SUB_PIXEL_VIEWPORT = 128;

struct TexelPosition {
    int32_t row;
    int32_t column;
    bool operator==(const TexelPosition&) const = default;
};

class SubPixelTest : public QualityTest {
  public:
    using QualityTest::QualityTest;
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
};

// The texel that read-back pixel (row, column) must show; row 0 is the bottom.
TexelPosition subPixelTexel(int32_t row, int32_t column);

// Sums pixelError of every read-back pixel against its texel.
float subPixelCompare(const RgbaImage& readBack, const RgbaImage& texture, float tolerance,
                      QualityDetail* detail = nullptr);

extern const TestOperations SubPixelTestOperations;  // 404

}  // namespace brisquel
