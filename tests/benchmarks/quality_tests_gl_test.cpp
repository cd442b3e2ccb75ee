// The five rendering-quality tests on real Mesa (headless EGL; GALLIUM_DRIVER picks llvmpipe or
// softpipe), frame loops on the fake clock. Each run reports its score and the config in use,
// saves a screenshot of its displayed frames and, below the pass mark, a picture of where the
// rendering and the reference differ (rendering | reference | error; every test's when
// BRISQUEL_ALL_PICTURES is set), in $BRISQUEL_PICTURE_DIR or <build>/quality-pictures.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmarks/synthetic/filter_test.h"
#include "benchmarks/synthetic/perspective_test.h"
#include "benchmarks/synthetic/quality_common.h"
#include "benchmarks/synthetic/subpixel_test.h"
#include "benchmarks/synthetic/zbuffer_test.h"
#include "configured_gl.h"
#include "core/run_environment.h"
#include "core/test_result.h"
#include "png_writer.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "test_driver.h"

namespace brisquel {
namespace {

using testing::ConfiguredGl;
using testing::DriveOptions;
using testing::DriveOutcome;
using testing::FakeClock;
using testing::HeadlessGl;

// BRISQUEL_PICTURE_DIR wins over the build folder. An empty result turns pictures off:
// savePicture() then writes nothing and checks nothing.
std::string pictureDir() {
    std::string dir;
    if (const char* chosen = std::getenv("BRISQUEL_PICTURE_DIR")) {
        dir = chosen;
    } else if (const char* build = std::getenv("BRISQUEL_BINARY_DIR")) {
        dir = std::string(build) + "/quality-pictures";
    } else {
        return {};
    }
    // A folder that can't be created is not reported here; it shows up as a failed write in
    // savePicture().
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

// Cuts GL_RENDERER at its first space, so "llvmpipe (LLVM ...)" becomes "llvmpipe"; without a
// space find() gives npos and the whole string is kept. The short form goes into file names and is
// compared with driver names in runQualityTest(). glGetString() gives null when no context is
// current, hence the fallback.
std::string rendererName() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name = renderer != nullptr ? renderer : "unknown";
    return name.substr(0, name.find(' '));
}

std::string configText(const GraphicsContext& graphics) {
    // The zeros remain for an attribute EGL fails to report. A 565 config with a 16-bit depth
    // buffer reads "R5G6B5A0 depth 16".
    EGLint id = 0, r = 0, g = 0, b = 0, a = 0, depth = 0;
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_CONFIG_ID, &id);
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_RED_SIZE, &r);
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_ALPHA_SIZE, &a);
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_DEPTH_SIZE, &depth);
    char text[96];
    std::snprintf(text, sizeof text, "config %d: R%dG%dB%dA%d depth %d", id, r, g, b, a, depth);
    return text;
}

void savePicture(const std::string& name, const RgbaImage& image) {
    const std::string dir = pictureDir();
    if (!dir.empty()) {
        EXPECT_TRUE(
            testing::writePngBottomUp(dir + "/" + name, image.width, image.height, image.pixels))
            << name;
    }
}

// rendering | reference | error (white: a pixel's error is 1; red: dots only the reference
// has, green: dots only the rendering has).
RgbaImage differencePicture(const RgbaImage& rendered, const QualityDetail& detail, bool dotMap) {
    // The three panels have the rendering's width, so detail.expected must be at least as large as
    // the rendering. A 128-pixel rendering gives a picture 384 wide, with the error panel starting
    // at column 256.
    const int32_t side = rendered.width;
    RgbaImage picture(3 * side, rendered.height);
    for (int32_t row = 0; row < rendered.height; ++row) {
        for (int32_t column = 0; column < side; ++column) {
            std::copy_n(rendered.at(column, row), 4, picture.at(column, row));
            std::copy_n(detail.expected.at(column, row), 4, picture.at(side + column, row));
            uint8_t* error = picture.at(2 * side + column, row);
            if (dotMap) {
                // A zero green channel marks a dot. Dots present in both images come out blue, and
                // places with no dot in either stay black. This branch does not touch
                // detail.errors, which test 400 leaves unfilled.
                const bool expectedDot = detail.expected.at(column, row)[1] == 0;
                const bool renderedDot = rendered.at(column, row)[1] == 0;
                error[0] = expectedDot && !renderedDot ? 255 : 0;
                error[1] = renderedDot && !expectedDot ? 255 : 0;
                error[2] = expectedDot && renderedDot ? 255 : 0;
            } else {
                // Errors are stored row by row, one float per pixel. Capping at 1 before scaling
                // keeps large errors within a byte: 0.5 gives 127, and 3.0 gives 255.
                const float e = detail.errors[static_cast<size_t>(row) * side + column];
                const auto level = static_cast<uint8_t>(std::min(1.0f, e) * 255.0f);
                error[0] = error[1] = error[2] = level;
            }
            error[3] = 255;
        }
    }
    return picture;
}

template <typename Gl>
RgbaImage surfaceImage(const Gl& gl) {
    // Must run before the buffer swap, since EGL does not by default guarantee the back buffer's
    // contents afterwards.
    RgbaImage image(gl.width(), gl.height());
    image.pixels = gl.readPixels();
    return image;
}

RgbaImage crop(const RgbaImage& image, int32_t x, int32_t y, int32_t side) {
    RgbaImage part(side, side);
    for (int32_t row = 0; row < side; ++row) {
        // Copied row by row because the two images have different row lengths. Nothing is clipped,
        // so the square must lie fully inside the source.
        std::copy_n(image.at(x, y + row), side * 4, part.at(0, row));
    }
    return part;
}

struct QualityCase {
    TestId id;
    int32_t kind;
    uint32_t durationMs;
    // Side of the centred square that is read back and cropped, in pixels.
    int32_t viewport;
    // Expressed in the unit of kind: 900 per mille is the same share as 90 percent.
    int32_t passMark;
};

const QualityCase QualityCases[] = {
    {400, RESULT_PERCENT, 5000, 128, 90}, {401, RESULT_PERCENT, 4000, 128, 90},
    {402, RESULT_PERCENT, 4000, 96, 90},  {403, RESULT_PER_MILLE, 4000, 128, 900},
    {404, RESULT_PERCENT, 2000, 128, 90},
};

// The config the program itself gets on Mesa headless (HeadlessGl's request: depth 16 only,
// which Mesa answers with RGB 565), and one with 8 bits per channel and a 24-bit depth buffer.
enum class QualityConfig { Default, Rgb888 };

struct QualityParam {
    QualityCase test;
    QualityConfig config;
};

// Crosses the two configs with the five cases, which makes ten parameters, the Default ones first.
std::vector<QualityParam> qualityParams() {
    std::vector<QualityParam> params;
    for (QualityConfig config : {QualityConfig::Default, QualityConfig::Rgb888}) {
        for (const QualityCase& c : QualityCases) {
            params.push_back({c, config});
        }
    }
    return params;
}

// Declared ahead because the test body calls it before its definition. It is a template so that
// HeadlessGl and ConfiguredGl can both be passed.
template <typename Gl>
void runQualityTest(const QualityCase& c, Gl& gl, const std::string& configName);

class QualityGl : public ::testing::TestWithParam<QualityParam> {};

TEST_P(QualityGl, ScoresShowsItsFramesAndAgreesWithItsReference) {
    const QualityParam& param = GetParam();
    if (param.config == QualityConfig::Default) {
        // gl is local to the branch, so its context lasts for the whole run. Lacking the default
        // config is a failure, while lacking the deeper one below only skips the test.
        HeadlessGl gl(480, 640);
        ASSERT_TRUE(gl.ok());
        runQualityTest(param.test, gl, "default");
    } else {
        ConfiguredGl gl(480, 640,
                        {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24});
        if (!gl.ok()) {
            GTEST_SKIP() << "no 8-bit RGB config with a 24-bit depth buffer";
        }
        runQualityTest(param.test, gl, "rgb888");
    }
}

template <typename Gl>
void runQualityTest(const QualityCase& c, Gl& gl, const std::string& configName) {
    const float tolerance = colorTolerance(&gl.graphics());
    const std::string prefix = rendererName() + "-" + configName + "-" + std::to_string(c.id);
    const int32_t x = centredOrigin(gl.width(), c.viewport);
    const int32_t y = centredOrigin(gl.height(), c.viewport);
    constexpr unsigned SEED = 2026;

    // Neither folder exists, yet init must return 0 below, so these tests have to manage without
    // data files.
    auto env =
        runEnvironmentCreate("/nonexistent/data/", "/nonexistent/", gl.width(), gl.height(), 0);
    FakeClock clock;
    RgbaImage rendered;
    QualityDetail detail;
    // Stands for "not recomputed": a test whose branch is missing below would fail the score
    // comparison. Test 403 keeps this value and is left out of that comparison.
    int32_t recomputed = -1000;
    std::vector<RgbaImage> frames;
    std::vector<uint32_t> frameTimes;

    DriveOptions options;
    // Every duration is a multiple of 500, so a frame lands exactly on it: 2000 ms gives frames at
    // 0, 500, 1000, 1500 and 2000, five in all.
    options.advance = [](int) { return 500u; };
    options.afterInit = [&](TestInstance instance) {
        // The driver calls this after init and before the first frame, so the read-back gets what
        // init left in the framebuffer; rendering would overwrite it.
        rendered = readViewport(x, y, c.viewport, c.viewport);
        // The tests draw from rand(); replaying the seed rebuilds their texture.
        std::srand(SEED);
        // The cast relies on id 400 being a PerspectiveTest. Its texture comes from the instance
        // itself, so this branch does not depend on the replayed seed.
        if (c.id == 400) {
            const auto& test = *static_cast<const PerspectiveTest*>(instance);
            detail.expected = makePerspectiveReference(test.dotTexture());
            recomputed = perspectiveScore(meanDotDistance(findDotCentroids(detail.expected),
                                                          findDotCentroids(test.readBack())));
            EXPECT_EQ(test.readBack().pixels, rendered.pixels);
        } else if (c.id == 401) {
            // The replay matches only if create and init take nothing from rand() before the
            // texture; an extra draw there would shift the sequence and change the reference. The
            // comparison gets a copy because rendered is needed unchanged for the frame check
            // further down. 16384 is 128 * 128, the pixels of the viewport.
            const RgbaImage texture = makeRandomTexture(8, 8);
            RgbaImage copy = rendered;
            recomputed = qualityScore(bilinearCompare(copy, texture, tolerance, &detail), 16384);
        } else if (c.id == 402) {
            const RgbaImage texture = makeRandomTexture(128, 128);
            // 9216 is 96 * 96, the pixels of this test's smaller viewport.
            recomputed = qualityScore(
                trilinearCompare(rendered, texture, makeLevelOne(texture), tolerance, &detail),
                9216);
        } else if (c.id == 404) {
            const RgbaImage texture = makeRandomTexture(128, 128);
            recomputed =
                qualityScore(subPixelCompare(rendered, texture, tolerance, &detail), 16384);
        }
    };
    options.afterRender = [&](TestInstance, int, uint32_t elapsed) {
        frames.push_back(surfaceImage(gl));
        frameTimes.push_back(elapsed);
    };

    // Has to come before driveTest(), which runs create and init, and use the same seed as the
    // replay in afterInit.
    std::srand(SEED);
    // The instance is already destroyed when this returns, so the checks below use only what the
    // callbacks copied out and the returned result.
    DriveOutcome outcome = testing::driveTest(c.id, *env, gl.graphics(), clock, options);
    // Returning here also protects frames.front() below, as a failed init leaves frames empty.
    ASSERT_EQ(outcome.initCode, 0);
    ASSERT_NE(outcome.result, nullptr);
    const TestResult& result = *outcome.result;
    std::printf("[quality] %s %s: %s (value %d)\n", rendererName().c_str(),
                configText(gl.graphics()).c_str(), resultText(result).c_str(), result.value);
    ::testing::Test::RecordProperty("score", result.value);

    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.durationMs, static_cast<int32_t>(c.durationMs));
    // Frames every 500 ms up to and including the one at the duration.
    EXPECT_EQ(frames.size(), c.durationMs / 500 + 1);
    if (c.id != 403) {
        EXPECT_EQ(result.value, recomputed) << "the read-back after init is what was scored";
    }
    // Mesa's software rasterisers (and zink drawing through lavapipe) pass all five; other
    // drivers are only reported. A run meant for one driver checks that it got that one, so a
    // driver that failed to load cannot hide behind the default.
    const std::string renderer = rendererName();
    if (const char* expected = std::getenv("BRISQUEL_EXPECT_RENDERER")) {
        EXPECT_EQ(renderer, expected);
    }
    if (renderer == "llvmpipe" || renderer == "softpipe" || renderer == "zink") {
        EXPECT_GE(result.value, c.passMark) << renderer;
    }

    savePicture(prefix + "-frame.png", frames.front());
    if (c.id == 401) {
        // Two seconds of the implementation's image (the same draw as the measured one),
        // then the expected image, texel for pixel (up to the surface's colour depth).
        size_t later = 0;
        // Finds the first frame at or past 2000 ms. With times 0, 500, 1000, 1500 and 2000 it
        // stops at index 4, so frame 3 is the last of the implementation's image and frame 4 the
        // first of the expected one. The first time is 0, which keeps later - 1 from going below
        // zero.
        while (later < frameTimes.size() && frameTimes[later] < 2000) {
            ++later;
        }
        ASSERT_LT(later, frames.size());
        EXPECT_EQ(crop(frames[later - 1], x, y, c.viewport).pixels, rendered.pixels);
        const RgbaImage shown = crop(frames[later], x, y, c.viewport);
        int32_t far = 0;
        for (size_t at = 0; at < shown.pixels.size(); ++at) {
            // Eight levels is about one step of a 5-bit channel (255 / 31), which leaves room for
            // rounding on a 565 surface. Every fourth byte is alpha and is not compared.
            far += std::abs(shown.pixels[at] - detail.expected.pixels[at]) > 8 && at % 4 != 3;
        }
        EXPECT_EQ(far, 0) << "pixels of the expected image shown wrongly";
        savePicture(prefix + "-frame-after-2s.png", frames[later]);
    }
    // Set to an empty string counts as unset; any other value, "0" included, asks for all
    // pictures.
    const char* all = std::getenv("BRISQUEL_ALL_PICTURES");
    if (result.value < c.passMark || (all != nullptr && *all != '\0')) {
        // Test 403 fills no detail, so there is no reference to put beside it and the cropped
        // first frame is saved instead.
        if (c.id == 403) {
            savePicture(prefix + "-diff.png", crop(frames.front(), x, y, c.viewport));
        } else {
            savePicture(prefix + "-diff.png", differencePicture(rendered, detail, c.id == 400));
        }
    }
}

// Gives names such as Test400Default and Test403Rgb888; GoogleTest needs them unique, so the
// config has to be part of the name.
INSTANTIATE_TEST_SUITE_P(Tests, QualityGl, ::testing::ValuesIn(qualityParams()),
                         [](const ::testing::TestParamInfo<QualityParam>& info) {
                             return "Test" + std::to_string(info.param.test.id) +
                                    (info.param.config == QualityConfig::Default ? "Default"
                                                                                 : "Rgb888");
                         });

}  // namespace
}  // namespace brisquel
