// The four scene benchmarks on Mesa with the generated scene files, on the fake clock: the
// frames they report, what the ES 1.0 and 1.1 forms use, and pictures at fixed times checked
// against the reference PNGs in tests/golden (BRISQUEL_UPDATE_GOLDEN=1 rewrites them).
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "benchmarks/scene/scene_test.h"
#include "core/run_environment.h"
#include "core/test_result.h"
#include "math/mat4.h"
#include "scene/frame_capture.h"
#include "scene/texture_container.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "support/temp_folder.h"
#include "test_driver.h"

namespace brisquel {
namespace {

// The environment wins; the build's own folders otherwise.
std::string goldenFolder() {
    return std::string(std::getenv("BRISQUEL_SOURCE_DIR")) + "/tests/golden/";
}

class SceneTestsGl : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::generatedFilePresent("map.m3g")); }
};

// Every render is counted, the one after the last update included.
TEST_F(SceneTestsGl, ReportExactlyTheFramesTheyDrew) {
    struct Case {
        TestId id;
        uint32_t step;
        int32_t frames;
    };
    const Case cases[] = {
        {200, 2999, 12},  // 0 .. 29990 go on, 32989 ends
        {201, 3000, 11},  // 30000 ends exactly at the duration
        {300, 7000, 9},   // 0 .. 49000 go on, 56000 ends
        {301, 12500, 5},  // 50000 ends
    };
    testing::HeadlessGl gl(96, 128);
    ASSERT_TRUE(gl.ok());
    for (const Case& c : cases) {
        testing::FakeClock clock(1000);
        testing::DriveOptions options;
        options.advance = [&c](int) { return c.step; };
        int renders = 0;
        options.afterRender = [&renders](TestInstance, int, uint32_t) { ++renders; };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        testing::DriveOutcome outcome =
            testing::driveTest(c.id, *env, gl.graphics(), clock, options);
        ASSERT_EQ(outcome.initCode, 0) << c.id;
        ASSERT_NE(outcome.result, nullptr) << c.id;
        EXPECT_EQ(renders, c.frames) << c.id;
        EXPECT_EQ(outcome.result->value, c.frames) << c.id;
        EXPECT_EQ(outcome.result->kind, RESULT_FRAMES_IN_TIME) << c.id;
        EXPECT_EQ(outcome.result->durationMs, c.id < 300 ? 30000 : 50000) << c.id;
        EXPECT_EQ(outcome.updateResults.back(), 0) << c.id;
    }
}

TEST_F(SceneTestsGl, MissingOrDamagedFileFailsInit) {
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    const testing::TempFolder temp;
    const std::string& folder = temp.folder();
    {
        std::FILE* f = std::fopen((folder + "map.m3g").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("JSR184 but not framed", f);
        std::fclose(f);
    }
    const auto env = runEnvironmentCreate(folder, "/prog/", 64, 64, 0);
    testing::FakeClock clock;
    EXPECT_EQ(testing::driveTest(200, *env, gl.graphics(), clock).initCode, 2);
    EXPECT_EQ(testing::driveTest(301, *env, gl.graphics(), clock).initCode, 1);
}

// The scene of the instance the factory made for a scene test.
const SceneContext& sceneOf(TestInstance instance, TestId id) {
    if (id < 300) {
        return static_cast<const HdSceneTest*>(instance)->scene();
    }
    return static_cast<const ProSceneTest*>(instance)->scene();
}

// What each form takes from Mesa's OpenGL ES 1.1 (buffer objects and point sizes, no palette).
TEST_F(SceneTestsGl, Es10FormsUseClientArraysEs11FormsBufferObjects) {
    testing::HeadlessGl gl(96, 128);
    ASSERT_TRUE(gl.ok());
    for (TestId id : {200, 201, 300, 301}) {
        const bool es11 = id % 2 == 1;
        testing::FakeClock clock;
        testing::DriveOptions options;
        options.advance = [](int) { return 60000u; };
        options.afterRender = [&](TestInstance instance, int frame, uint32_t) {
            // The factory's GL reset leaves an error for what Mesa lacks; from the second
            // frame on a whole frame must raise none.
            if (frame == 1) {
                EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << id;
            }
            if (frame != 0) {
                return;
            }
            while (glGetError() != GL_NO_ERROR) {
            }
            const SceneContext& scene = sceneOf(instance, id);
            EXPECT_EQ(scene.caps.useVbo, es11 ? 1 : 0) << id;
            EXPECT_EQ(scene.caps.hasPointSizeArray, es11 ? 1 : 0) << id;
            EXPECT_EQ(scene.caps.hasMatrixPalette, 0) << id;
            int buffered = 0;
            int meshes = 0;
            for (const auto& mesh : scene.meshes.meshes) {
                ++meshes;
                if (mesh->vertexBuffer != 0) {
                    ++buffered;
                    EXPECT_NE(mesh->kind, MESH_SKINNED) << id << " mesh " << mesh->id;
                }
            }
            EXPECT_GT(meshes, 0) << id;
            if (!es11) {
                EXPECT_EQ(buffered, 0) << id;
            } else {
                EXPECT_GT(buffered, 0) << id;
            }
        };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        EXPECT_EQ(testing::driveTest(id, *env, gl.graphics(), clock, options).initCode, 0) << id;
    }
}

// After each frame the state the rows change is back (cull face on, alpha test off, the colour
// array and GL_MODULATE as set up), and GL_LIGHT0 sits where the positional light's node is.
TEST_F(SceneTestsGl, FrameRestoresItsStateAndMovesLightZero) {
    testing::HeadlessGl gl(96, 128);
    ASSERT_TRUE(gl.ok());
    for (TestId id : {200, 301}) {
        testing::FakeClock clock;
        testing::DriveOptions options;
        options.advance = [](int) { return 7000u; };
        int checked = 0;
        options.afterRender = [&](TestInstance instance, int, uint32_t) {
            const SceneContext& scene = sceneOf(instance, id);
            const bool hd = id < 300;
            EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE) << id;
            EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), GL_FALSE) << id;
            EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE) << id;
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE) << id;
            EXPECT_EQ(glIsEnabled(GL_COLOR_ARRAY), hd ? GL_TRUE : GL_FALSE) << id;
            EXPECT_EQ(glIsEnabled(GL_LIGHTING), hd ? GL_FALSE : GL_TRUE) << id;
            GLfixed mode = 0;
            glGetTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
            EXPECT_EQ(mode, GL_MODULATE) << id;
            if (!hd) {
                ASSERT_NE(scene.lights.positionalLight, nullptr);
                const Mat4& w = scene.lights.positionalLight->node->world;
                // GL keeps the position in eye coordinates: the view applied to the world one.
                Vec3 eye{w[12], w[13], w[14]};
                mat4TransformPoint(scene.view, eye);
                std::array<GLfixed, 4> position{};
                glGetLightxv(GL_LIGHT0, GL_POSITION, position.data());
                EXPECT_NEAR(position[0], eye.x, 64) << id;
                EXPECT_NEAR(position[1], eye.y, 64) << id;
                EXPECT_NEAR(position[2], eye.z, 64) << id;
                EXPECT_NEAR(position[3], FIXED_ONE, 1) << id;
                EXPECT_EQ(scene.shadowMatrix[7], -FIXED_ONE) << id;
                EXPECT_EQ(scene.shadowMatrix[0], w[13]) << id;  // light height
            }
            ++checked;
        };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        EXPECT_EQ(testing::driveTest(id, *env, gl.graphics(), clock, options).initCode, 0) << id;
        EXPECT_GT(checked, 2) << id;
    }
}

// ---- Pictures ----

struct Picture {
    TestId id;
    int width;
    int height;
    uint32_t atMs;  // the frame drawn with this clock is compared
    const char* name;
};

void PrintTo(const Picture& picture, std::ostream* out) {
    *out << picture.name << " at " << picture.atMs << " ms";
}

std::string pictureName(const ::testing::TestParamInfo<Picture>& info) {
    return info.param.name;
}

// A pixel differs when a channel is off by more than 24; at most 1 % of them may differ, so
// small rasterisation changes between Mesa releases pass and a wrong state or a moved mesh
// does not.
constexpr int kChannelTolerance = 24;
constexpr double kDifferingShare = 0.01;

class ScenePictures : public ::testing::TestWithParam<Picture> {};

TEST_P(ScenePictures, MatchReference) {
    const Picture& p = GetParam();
    ASSERT_TRUE(testing::generatedFilePresent("map.m3g"));
    testing::HeadlessGl gl(p.width, p.height);
    ASSERT_TRUE(gl.ok());
    testing::FakeClock clock;
    testing::DriveOptions options;
    // A frame at 0, ten frames of 40 ms up to atMs (so the particles have a trail), then
    // straight to the end.
    options.advance = [&p](int index) {
        return index == 0 ? p.atMs - 400 : index <= 10 ? 40u : 60000u;
    };
    std::vector<uint8_t> frame;
    options.afterRender = [&](TestInstance, int index, uint32_t elapsed) {
        if (index == 11) {
            EXPECT_EQ(elapsed, p.atMs);
            frame = gl.readPixels();
        }
    };
    const auto env = testing::generatedDataEnvironment(p.width, p.height);
    ASSERT_EQ(testing::driveTest(p.id, *env, gl.graphics(), clock, options).initCode, 0);
    ASSERT_EQ(frame.size(), static_cast<size_t>(p.width) * p.height * 4);

    const std::string golden = goldenFolder() + p.name + ".png";
    std::string error;
    const char* update = std::getenv("BRISQUEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(goldenFolder());
        ASSERT_TRUE(framePngWrite(golden, p.width, p.height, frame, error)) << error;
        GTEST_SKIP() << "rewrote " << golden << "; look at it before committing";
    }
    Image reference;
    ASSERT_EQ(imageReadPng(golden.c_str(), reference), 0) << "no reference " << golden;
    ASSERT_EQ(reference.width, p.width);
    ASSERT_EQ(reference.height, p.height);
    ASSERT_EQ(reference.bytesPerPixel, 3);

    size_t differing = 0;
    size_t lit = 0;
    for (int y = 0; y < p.height; ++y) {
        // The reference has its top row first, the read-back its bottom row.
        const uint8_t* ref = reference.pixels.get() + static_cast<size_t>(y) * p.width * 3;
        const uint8_t* got = frame.data() + static_cast<size_t>(p.height - 1 - y) * p.width * 4;
        for (int x = 0; x < p.width; ++x) {
            bool off = false;
            for (int c = 0; c < 3; ++c) {
                off = off || std::abs(ref[x * 3 + c] - got[x * 4 + c]) > kChannelTolerance;
            }
            differing += off ? 1 : 0;
            lit += got[x * 4] + got[x * 4 + 1] + got[x * 4 + 2] > 0 ? 1 : 0;
        }
    }
    const size_t total = static_cast<size_t>(p.width) * p.height;
    EXPECT_GT(lit, total / 2) << "the frame is mostly black";
    if (differing > static_cast<size_t>(kDifferingShare * static_cast<double>(total))) {
        const std::string actual = testing::keptOutputFolder() + p.name + "_actual.png";
        framePngWrite(actual, p.width, p.height, frame, error);
        ADD_FAILURE() << differing << " of " << total << " pixels differ from " << golden
                      << "; this frame is in " << actual;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScenePictures,
                         ::testing::Values(Picture{200, 480, 640, 12000, "hd200_480x640"},
                                           Picture{200, 640, 480, 20000, "hd200_640x480"},
                                           Picture{201, 480, 640, 6000, "hd201_480x640"},
                                           Picture{201, 640, 480, 26000, "hd201_640x480"},
                                           Picture{300, 480, 640, 15000, "pro300_480x640"},
                                           Picture{300, 640, 480, 30000, "pro300_640x480"},
                                           Picture{301, 480, 640, 40000, "pro301_480x640"},
                                           Picture{301, 640, 480, 8000, "pro301_640x480"}),
                         pictureName);

}  // namespace
}  // namespace brisquel
