// The swap, CPU and fill-rate tests driven through the factory on real Mesa (headless EGL),
// frame loops on the fake clock.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "core/catalogue.h"
#include "core/run_environment.h"
#include "core/test_result.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "test_driver.h"

namespace brisquel {
namespace {

using testing::DriveOptions;
using testing::DriveOutcome;
using testing::driveTest;
using testing::FakeClock;
using testing::HeadlessGl;

std::array<int, 4> pixelAt(int x, int y) {
    uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

std::unique_ptr<RunEnvironment> environmentFor(const HeadlessGl& gl) {
    return runEnvironmentCreate("/nonexistent/data/", "/nonexistent/", gl.width(), gl.height(), 0);
}

TEST(SwapTestGl, FramesAtTheEdgeOfTheTenSeconds) {
    HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    FakeClock clock(5000);
    auto env = environmentFor(gl);
    // Elapsed 0, 5000, 9999, 10000.
    const uint32_t steps[] = {5000, 4999, 1};
    DriveOptions options;
    options.advance = [&](int frame) { return steps[frame]; };
    DriveOutcome outcome = driveTest(100, *env, gl.graphics(), clock, options);
    EXPECT_EQ(outcome.initCode, 0);
    EXPECT_EQ(outcome.updateResults, (std::vector<int32_t>{1, 1, 1, 0}));
    ASSERT_NE(outcome.result, nullptr);
    EXPECT_EQ(outcome.result->kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(outcome.result->durationMs, 10000);
    EXPECT_EQ(outcome.result->value, 4);
    EXPECT_EQ(resultText(*outcome.result), "Swapbuffers: 4 Frames ( 0.4 Fps)");
}

TEST(SwapTestGl, EachFrameClearsToTheNextRandomColour) {
    HeadlessGl gl(32, 32);
    ASSERT_TRUE(gl.ok());
    FakeClock clock;
    auto env = environmentFor(gl);
    // Replays the generator the test draws from: red, green, blue per frame, alpha 0.
    std::srand(12345);
    std::vector<std::array<int, 3>> expected;
    for (int frame = 0; frame < 6; ++frame) {
        const int red = std::rand() % 65535;
        const int green = std::rand() % 65535;
        const int blue = std::rand() % 65535;
        expected.push_back({red, green, blue});
    }
    std::srand(12345);
    int checked = 0;
    DriveOptions options;
    options.advance = [](int) { return 2000u; };
    options.afterRender = [&](TestInstance, int frame, uint32_t) {
        GLfixed clear[4] = {};
        glGetFixedv(GL_COLOR_CLEAR_VALUE, clear);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(clear[c], expected[frame][c]) << "frame " << frame << " channel " << c;
            EXPECT_LT(clear[c], 65536);
        }
        EXPECT_EQ(clear[3], 0);
        // The surface may have 5 or 6 bits per channel and dithers: within one step.
        const auto pixel = pixelAt(16, 16);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixel[c], expected[frame][c] * 255.0 / 65536.0, 9.0) << "frame " << frame;
        }
        ++checked;
    };
    DriveOutcome outcome = driveTest(100, *env, gl.graphics(), clock, options);
    EXPECT_EQ(checked, 6);  // elapsed 0 ... 10000 in steps of 2000
    ASSERT_NE(outcome.result, nullptr);
    EXPECT_EQ(outcome.result->value, 6);
}

TEST(CpuTestGl, PresentsItsColourThenScoresOverTwoFrames) {
    struct Case {
        TestId id;
        std::array<int, 3> colour;
        uint32_t workMs;
        int32_t score;
    };
    const Case cases[] = {
        {900, {255, 0, 0}, 250, 8000},
        {901, {0, 0, 255}, 400, 50000},
        {901, {0, 0, 255}, 0, 20000000},  // finished within one tick
    };
    for (const Case& c : cases) {
        HeadlessGl gl(32, 32);
        ASSERT_TRUE(gl.ok());
        FakeClock clock(777);
        auto env = environmentFor(gl);
        std::array<int, 3> firstFrame{};
        DriveOptions options;
        options.advance = [&](int) { return c.workMs; };
        options.afterRender = [&](TestInstance, int frame, uint32_t) {
            if (frame == 0) {
                const auto pixel = pixelAt(5, 5);
                firstFrame = {pixel[0], pixel[1], pixel[2]};
            }
        };
        DriveOutcome outcome = driveTest(c.id, *env, gl.graphics(), clock, options);
        EXPECT_EQ(outcome.initCode, 0);
        EXPECT_EQ(outcome.updateResults, (std::vector<int32_t>{1, 0})) << c.id;
        EXPECT_EQ(firstFrame, c.colour) << c.id;
        ASSERT_NE(outcome.result, nullptr);
        EXPECT_EQ(outcome.result->kind, RESULT_SCORE);
        EXPECT_EQ(outcome.result->value, c.score) << c.id;
        EXPECT_EQ(outcome.result->durationMs, c.score) << c.id;
    }
}

TEST(FillRateTestGl, RatesOverTheNominalTenSeconds) {
    struct Case {
        TestId id;
        int32_t value;
        const char* text;
    };
    // 240 x 320, 100 frames: elapsed 0, 102, ... 9996, then 10098 ends the loop.
    const Case cases[] = {
        {500, 240 * 320 * 100 * 4 / 10, "Fill Rate: Single-textured, 4x1: 3072 kTexels/s"},
        {501, 240 * 320 * 100 * 4 / 10, "Fill Rate: Multi-Textured, 2x2: 3072 kTexels/s"},
        {502, 6144000, "Fill Rate: Multi-textured, 4x2: 6144 kTexels/s"},
    };
    for (const Case& c : cases) {
        HeadlessGl gl(240, 320);
        ASSERT_TRUE(gl.ok());
        FakeClock clock;
        auto env = environmentFor(gl);
        DriveOptions options;
        options.advance = [](int) { return 102u; };
        DriveOutcome outcome = driveTest(c.id, *env, gl.graphics(), clock, options);
        EXPECT_EQ(outcome.initCode, 0);
        EXPECT_EQ(outcome.updateResults.size(), 100u) << c.id;
        ASSERT_NE(outcome.result, nullptr);
        EXPECT_EQ(outcome.result->kind, RESULT_TEXELS_PER_SECOND);
        EXPECT_EQ(outcome.result->durationMs, 10000);
        EXPECT_EQ(outcome.result->value, c.value) << c.id;
        EXPECT_EQ(resultText(*outcome.result), c.text);
    }
}

// Near the screen centre (the texture origin) the small rotations of frame 0 move nothing:
// the pixel two to the right of and above the centre shows texel (2, 2) of every layer, which
// is blue 116 in pattern 0 and red 139 in pattern 2, summed by the additive blend.
TEST(FillRateTestGl, FirstFrameBlendsEveryLayerOneTexelPerPixel) {
    struct Case {
        TestId id;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {500, {255, 0, 232}},  // 2 x red 139 (clamped), 2 x blue 116
        {501, {255, 0, 232}},  // 2 layers of blue 116 + red 139
        {502, {255, 0, 255}},  // 4 layers
    };
    for (const Case& c : cases) {
        HeadlessGl gl(480, 640);
        ASSERT_TRUE(gl.ok());
        FakeClock clock;
        auto env = environmentFor(gl);
        std::array<int, 4> centre{};
        std::array<int, 4> cellBorder{};
        DriveOptions options;
        options.advance = [](int) { return 10000u; };
        options.afterRender = [&](TestInstance, int frame, uint32_t) {
            if (frame == 0) {
                centre = pixelAt(240 + 2, 320 + 2);
                cellBorder = pixelAt(240 - 2, 320 + 2);  // texel column 62: the next cell
            }
        };
        driveTest(c.id, *env, gl.graphics(), clock, options);
        for (int channel = 0; channel < 3; ++channel) {
            // A 5- or 6-bit surface keeps the value within one of its steps.
            EXPECT_NEAR(centre[channel], c.rgb[channel], 8) << c.id << " channel " << channel;
        }
        // Texel (62, 2): row 2 keeps c = 244, but the checker cells now match.
        EXPECT_NE(cellBorder[1], 0) << c.id;
    }
}

}  // namespace
}  // namespace brisquel
