// The lighting, triangle and texture tests without GL: what create configures, the colour
// cycle, the orbit, the triangle rate, the size refusal and the pixel resampling.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "benchmarks/scene/lighting_test.h"
#include "benchmarks/synthetic/car_scene.h"
#include "benchmarks/synthetic/texture_resample.h"
#include "benchmarks/synthetic/texture_test.h"
#include "benchmarks/synthetic/triangle_test.h"
#include "core/run_environment.h"

namespace brisquel {
namespace {

std::unique_ptr<RunEnvironment> portraitScreen() {
    return runEnvironmentCreate("/data/", "/prog/", 240, 320, 0);
}

void expectCarScene(const SceneContext& scene, int32_t options, const std::string& what) {
    EXPECT_EQ(scene.config->fileName, "texturedcar2n.m3g") << what;
    EXPECT_EQ(scene.options, options) << what;
    EXPECT_EQ(scene.config->durationMs, 10000) << what;
    EXPECT_EQ(scene.portrait, 0) << what << ": never turned, even on a portrait screen";
    EXPECT_EQ(scene.es11, 0) << what;
    EXPECT_EQ(scene.config->environment->dataFolder, "/data/") << what;
}

TEST(CarTestsCreate, CarSceneWithEachFamilysOptionWord) {
    const auto env = portraitScreen();
    for (TestId id = 600; id <= 606; ++id) {
        const LightTest test(id, env.get());
        EXPECT_EQ(test.id(), id);
        expectCarScene(test.scene(), 0x28, std::to_string(id));
    }
    for (TestId id = 800; id <= 803; ++id) {
        const TriangleTest test(id, env.get());
        EXPECT_EQ(test.id(), id);
        expectCarScene(test.scene(), 0x28, std::to_string(id));
    }
    for (TestId id = 700; id <= 710; ++id) {
        const TextureTest test(id, env.get());
        // Only the mip-mapped filters load their textures with mip-maps.
        const bool mipmapped = id >= 702 && id <= 705;
        expectCarScene(test.scene(), mipmapped ? 0x29 : 0x28, std::to_string(id));
    }
}

TEST(LightTestCreate, LightCountByIdAndZeroOutsideTheFamily) {
    const std::pair<TestId, int32_t> cases[] = {{600, 1}, {601, 1}, {602, 1}, {603, 2},
                                                {604, 4}, {605, 8}, {606, 1}, {599, 0},
                                                {607, 0}, {0, 0},   {800, 0}, {-603, 0}};
    const auto env = portraitScreen();
    for (const auto& [id, count] : cases) {
        const LightTest test(id, env.get());
        EXPECT_EQ(test.lightCount(), count) << id;
        EXPECT_EQ(test.id(), id);
    }
}

TEST(LightColorCycle, BlendsBlueYellowRedMagentaEveryTwoSeconds) {
    struct Case {
        uint32_t elapsedMs;
        std::array<Fixed, 3> rgb;
    };
    const Case cases[] = {
        {0, {0, 0, 65536}},                // blue
        {250, {32768, 32768, 32768}},      // half blue, half yellow
        {500, {65536, 65536, 0}},          // yellow (t = 1.0, k = 1)
        {1000, {65536, 0, 0}},             // red
        {1250, {65536, 0, 32768}},         // half red, half magenta
        {1500, {65535, 0, 65536}},         // magenta: t rounds to just above 3.0
        {1999, {131, 0, 65536}},           // nearly blue again: magenta x 0.002
        {2000, {0, 0, 65536}},             // blue again
        {4250, {32768, 32768, 32768}},     // the cycle repeats
        {4294967295u, {65536, 0, 38666}},  // 2^32 - 1 mod 2000 = 1295: red to magenta
    };
    for (const Case& c : cases) {
        std::array<Fixed, 4> color{};
        lightColorCycle(c.elapsedMs, color);
        EXPECT_EQ(color[0], c.rgb[0]) << c.elapsedMs;
        EXPECT_EQ(color[1], c.rgb[1]) << c.elapsedMs;
        EXPECT_EQ(color[2], c.rgb[2]) << c.elapsedMs;
        EXPECT_EQ(color[3], 65536) << c.elapsedMs;
    }
}

TEST(LightOrbit, CirclesAtFiveHundredthsAroundTheCamera) {
    Mat4 identity;
    mat4Identity(identity);
    Mat4 camera;  // at (1, 2, 3), looking along -x: camera x is world z
    mat4Identity(camera);
    mat4Translate(camera, FIXED_ONE, 2 * FIXED_ONE, 3 * FIXED_ONE);
    mat4Rotate(camera, FIXED_DEG_90, 0, FIXED_ONE, 0);
    struct Case {
        const Mat4* base;
        Fixed angle;
        Vec3 expected;
    };
    const Case cases[] = {
        {&identity, 0, {0, 3276, 0}},
        {&identity, FIXED_DEG_90, {-3276, 0, 0}},
        {&identity, FIXED_DEG_180, {0, -3276, 0}},
        {&identity, FIXED_DEG_360 + FIXED_DEG_90, {-3276, 0, 0}},
        {&camera, 0, {FIXED_ONE, 2 * FIXED_ONE + 3276, 3 * FIXED_ONE}},
        {&camera, FIXED_DEG_90, {FIXED_ONE, 2 * FIXED_ONE, 3 * FIXED_ONE + 3276}},
    };
    for (const Case& c : cases) {
        const Vec3 p = lightOrbitPosition(*c.base, c.angle);
        EXPECT_NEAR(p.x, c.expected.x, 2) << c.angle;
        EXPECT_NEAR(p.y, c.expected.y, 2) << c.angle;
        EXPECT_NEAR(p.z, c.expected.z, 2) << c.angle;
    }
}

TEST(LightOrbit, AngleIsTheShareOfTheDurationInFixedDegrees) {
    const std::pair<uint32_t, Fixed> cases[] = {
        {0, 0},
        {2500, 90 * FIXED_ONE},
        {5000, 180 * FIXED_ONE},
        {10000, 360 * FIXED_ONE},
        {1, 2359},  // 0.036 degrees, truncated
        {15000, 540 * FIXED_ONE},
    };
    for (const auto& [elapsed, angle] : cases) {
        EXPECT_EQ(lightOrbitAngle(elapsed, 10000), angle) << elapsed;
    }
}

TEST(CarTriangleRate, FixedTrianglesPerFrameOverWholeSeconds) {
    struct Case {
        int32_t frames;
        int32_t durationMs;
        int32_t rate;
    };
    const Case cases[] = {
        {620, 10000, 633392},  // 620 x 10216 / 10
        {150, 10000, 153240},
        {120, 10000, 122592},
        {0, 10000, 0},
        {1, 10000, 1021},  // truncated
        {7, 10999, 7151},  // whole seconds only: / 10
        // Past 2^32 the product must not wrap; past INT32_MAX the rate stays there.
        {500000, 10000, 510800000},
        {2100000000, 10000, INT32_MAX},
        {3, 999, 0},  // no whole second to divide by
    };
    for (const Case& c : cases) {
        EXPECT_EQ(carTriangleRate(c.frames, c.durationMs), c.rate) << c.frames;
    }
}

TEST(TextureTestSizeCheck, RefusesOnlyTheLargeSizesBeyondTheLimit) {
    struct Case {
        TestId id;
        int32_t maxTextureSize;
        int32_t code;
    };
    const Case cases[] = {
        {709, 511, 4},   {709, 512, 0}, {710, 512, 4}, {710, 1023, 4}, {710, 1024, 0},
        {710, 16384, 0}, {708, 64, 0},  {706, 0, 0},   {700, 0, 0},    {705, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textureTestSizeCheck(c.id, c.maxTextureSize), c.code)
            << c.id << " with " << c.maxTextureSize;
    }
}

// Pixel (x, y) of the source holds (x, y, x ^ y) (alpha 255 in the four-byte form).
Image rampImage(int32_t side, int32_t bytesPerPixel) {
    Image image;
    image.width = side;
    image.height = side;
    image.bytesPerPixel = bytesPerPixel;
    image.pixels = std::make_unique<uint8_t[]>(static_cast<size_t>(side) * side * bytesPerPixel);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            uint8_t* p = image.pixels.get() + (static_cast<size_t>(y) * side + x) * bytesPerPixel;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x ^ y);
            if (bytesPerPixel == 4) {
                p[3] = 255;
            }
        }
    }
    return image;
}

TEST(TextureResample, DropsOrRepeatsPixelsOfA256Texture) {
    struct Case {
        float scale;
        int32_t side;
        int32_t sourceOf;  // destination coordinate c comes from c * mul / div
        int32_t divisor;
    };
    const Case cases[] = {
        {0.25f, 64, 4, 1},  // every fourth pixel of every fourth row, from (0, 0)
        {0.5f, 128, 2, 1},
        {2.0f, 512, 1, 2},
        {4.0f, 1024, 1, 4},  // each pixel a 4 x 4 block
    };
    for (int32_t bytes : {3, 4}) {
        const Image source = rampImage(256, bytes);
        for (const Case& c : cases) {
            const std::string what = std::to_string(c.scale) + " of " + std::to_string(bytes);
            const int32_t side = textureScaledSide(256, c.scale);
            ASSERT_EQ(side, c.side) << what;
            const std::vector<uint8_t> out = textureResamplePixels(source, side, side, c.scale);
            ASSERT_EQ(out.size(), static_cast<size_t>(side) * side * bytes) << what;
            int wrong = 0;
            for (int32_t y = 0; y < side; ++y) {
                for (int32_t x = 0; x < side; ++x) {
                    const uint8_t* p = &out[(static_cast<size_t>(y) * side + x) * bytes];
                    const int32_t sx = x * c.sourceOf / c.divisor;
                    const int32_t sy = y * c.sourceOf / c.divisor;
                    const bool right = p[0] == static_cast<uint8_t>(sx) &&
                                       p[1] == static_cast<uint8_t>(sy) &&
                                       p[2] == static_cast<uint8_t>(sx ^ sy) &&
                                       (bytes == 3 || p[3] == 0);  // alpha is lost
                    wrong += right ? 0 : 1;
                }
            }
            EXPECT_EQ(wrong, 0) << what;
        }
    }
}

TEST(TextureResample, OddSizesAndMissingPixels) {
    // 10 x 10 by 0.25: (int)2.5 = 2 a side, from pixels 0 and 4 of rows 0 and 4.
    const Image small = rampImage(10, 3);
    EXPECT_EQ(textureScaledSide(10, 0.25f), 2);
    const std::vector<uint8_t> quarter = textureResamplePixels(small, 2, 2, 0.25f);
    const std::vector<uint8_t> expected = {0, 0, 0, 4, 0, 4, 0, 4, 4, 4, 4, 0};
    EXPECT_EQ(quarter, expected);

    // A read that produced nothing leaves a zero image of the new size, four bytes per pixel
    // unless the image says three.
    Image empty;
    const std::vector<uint8_t> none = textureResamplePixels(empty, 8, 4, 2.0f);
    EXPECT_EQ(none, std::vector<uint8_t>(8 * 4 * 4, 0));
    empty.bytesPerPixel = 3;
    EXPECT_EQ(textureResamplePixels(empty, 4, 4, 0.5f), std::vector<uint8_t>(4 * 4 * 3, 0));

    // A file that grew since the first load is cut to the stored size, not written past it.
    const Image grown = rampImage(16, 3);
    const std::vector<uint8_t> cut = textureResamplePixels(grown, 8, 8, 2.0f);
    ASSERT_EQ(cut.size(), 8u * 8u * 3u);
    EXPECT_EQ(cut[(7 * 8 + 7) * 3], 3);  // (7, 7) is in the block of source (3, 3)
}

}  // namespace
}  // namespace brisquel
