// Tests 401 (bilinear) and 402 (trilinear): a random texture is drawn once onto a quad that
// fills a small centred viewport, read back and compared with a software GL_LINEAR (401) or
// GL_LINEAR_MIPMAP_LINEAR (402) filter. Depends on quality_common, the texture code's mip-map
// upload and log2Approx.
#pragma once

#include <cstdint>
#include <vector>

#include "benchmarks/synthetic/quality_common.h"

namespace brisquel {

inline constexpr int32_t BILINEAR_VIEWPORT = 128;
inline constexpr int32_t TRILINEAR_VIEWPORT = 96;

class BilinearTest : public QualityTest {
  public:
    using QualityTest::QualityTest;
    int32_t init(GraphicsContext* graphics);
    // The first half shows the rendered quad, the second half the expected image.
    int32_t update(uint32_t elapsedMs);
};

class TrilinearTest : public QualityTest {
  public:
    using QualityTest::QualityTest;
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
};

// Sums pixelError of every read-back pixel against the bilinear reference of `texture` and
// turns `readBack` into the expected image. `detail` (optional) receives what was compared.
float bilinearCompare(RgbaImage& readBack, const RgbaImage& texture, float tolerance,
                      QualityDetail* detail = nullptr);

// Level 1 of a texture: 2 x 2 averages, a fraction above one half rounding up.
RgbaImage makeLevelOne(const RgbaImage& level0);

// The weight of level 1: 128 texels on 96 pixels is a level of detail of 1 - log2 1.5.
float trilinearLevelWeight();

// Sums pixelError of every read-back pixel against the blend of the bilinear samples of both
// levels (not truncated).
float trilinearCompare(const RgbaImage& readBack, const RgbaImage& level0, const RgbaImage& level1,
                       float tolerance, QualityDetail* detail = nullptr);

extern const TestOperations BilinearTestOperations;   // 401
extern const TestOperations TrilinearTestOperations;  // 402

}  // namespace brisquel
