// The lighting, triangle and texture tests on Mesa with the generated car scene, on the fake
// clock: the rates they report, their failures, and the lights they set and move.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/scene/lighting_test.h"
#include "core/catalogue.h"
#include "core/run_environment.h"
#include "core/test_result.h"
#include "platform/log.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "support/temp_folder.h"
#include "test_driver.h"

namespace brisquel {
namespace {

// Drives the lighting, triangle and texture tests through init, frames and result with scripted
// clock steps, so rates and light states have exact expected values. The checks read either the
// outcome that driveTest returns or, from the afterInit and afterRender hooks, the test instance
// and the live GL state. Those hooks run while the test still exists, which is why the light
// checks sit inside them. SetUp stops a test before its body when the generated scene is absent. A
// headless context is made first, and the environment passed to driveTest uses the same view size.
class CarTestsGl : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::generatedFilePresent("texturedcar2n.m3g")); }
};

// Frames 0 .. n-2 at 0, 1, 2 ... ms, frame n-1 exactly at the duration: n frames drawn.
std::function<uint32_t(int)> framesInTenSeconds(int n) {
    // The index is that of the frame just drawn, and the result is the time until the next one.
    // For n = 3 the steps are 1 and 9999, so frames fall at 0, 1 and 10000 ms. n must be at least
    // 2: with n = 1 the subtraction wraps and the first step becomes 10001.
    return [n](int frame) { return frame < n - 2 ? 1u : 10000u - static_cast<uint32_t>(n - 2); };
}

TEST_F(CarTestsGl, RateIsFramesTimesTrianglesOverTenSeconds) {
    struct Case {
        TestId id;
        int frames;
        int32_t rate;
    };
    // The rates correspond to 10216 triangles a frame: 620 * 10216 / 10 s = 633392, 150 frames
    // give 153240 and 120 give 122592. A different triangle count in the generated scene changes
    // all of these numbers.
    std::vector<Case> cases = {{600, 620, 633392}, {800, 150, 153240}, {700, 120, 122592}};
    for (TestId id : {601, 602, 603, 604, 605, 606, 701, 702, 703, 704, 705, 706, 707, 708, 709,
                      710, 801, 802, 803}) {
        // Three frames keep the remaining ids quick. 3 * 10216 / 10 is 3064.8, so the expected
        // 3064 also pins that the rate is cut down, not rounded.
        cases.push_back({id, 3, 3064});
    }
    testing::HeadlessGl gl(96, 128);
    ASSERT_TRUE(gl.ok());
    for (const Case& c : cases) {
        testing::FakeClock clock(5000);
        testing::DriveOptions options;
        options.advance = framesInTenSeconds(c.frames);
        int renders = 0;
        options.afterRender = [&renders](TestInstance, int, uint32_t) { ++renders; };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        testing::DriveOutcome outcome =
            testing::driveTest(c.id, *env, gl.graphics(), clock, options);
        // The assertions end the whole test at the first id without a result, since the lines
        // below dereference it; the expectations only record a failure and go on to the next id.
        ASSERT_EQ(outcome.initCode, 0) << c.id;
        ASSERT_NE(outcome.result, nullptr) << c.id;
        // Checks the schedule itself: the frame that lands exactly on 10000 ms is still drawn and
        // belongs to the count behind the rate.
        EXPECT_EQ(renders, c.frames) << c.id;
        EXPECT_EQ(outcome.result->kind, RESULT_TRIANGLES_PER_SECOND) << c.id;
        EXPECT_EQ(outcome.result->durationMs, 10000) << c.id;
        EXPECT_EQ(outcome.result->value, c.rate) << c.id;
        EXPECT_EQ(outcome.result->errorCode, 0) << c.id;
    }
}

TEST_F(CarTestsGl, MissingSceneFileFailsInitWithItsCode) {
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    const testing::TempFolder empty;
    const auto env = runEnvironmentCreate(empty.folder(), "/prog/", 64, 64, 0);
    // 710 reaches the file, and so code 1, only where GL's texture limit allows its size; that
    // limit is checked before the scene is read and gives code 4 instead.
    for (TestId id : {600, 603, 700, 705, 710, 800, 802, 803}) {
        testing::FakeClock clock;
        EXPECT_EQ(testing::driveTest(id, *env, gl.graphics(), clock).initCode, 1) << id;
    }
}

// Without a catalogue row's scene file the test cannot run; with the scene but none of its
// pictures, every missing picture is named with its reason and the test still measures.
TEST_F(CarTestsGl, TheRowsNameTheSceneFileAndMissingPicturesAreNamed) {
    for (TestId id : {600, 606, 700, 710, 800, 803}) {
        const CatalogueEntry* entry = catalogueFind(id);
        ASSERT_NE(entry, nullptr) << id;
        ASSERT_NE(entry->sceneFile, nullptr) << id;
        EXPECT_STREQ(entry->sceneFile, "texturedcar2n.m3g") << id;
    }
    EXPECT_EQ(catalogueFind(100)->sceneFile, nullptr);
    EXPECT_EQ(catalogueFind(900)->sceneFile, nullptr);

    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    const testing::TempFolder data;
    // Copies the scene alone, so init finds its geometry while the pictures it refers to cannot be
    // opened.
    std::filesystem::copy_file(testing::generatedDataFolder() + "texturedcar2n.m3g",
                               data.path("texturedcar2n.m3g"));
    std::vector<std::pair<std::string, std::string>> problems;
    // The listener is set outside the environment and holds a reference to the local list, so it
    // has to be in place before driveTest loads the scene and gone before this function returns.
    setSceneDataListener(
        [&](const std::string& path, const std::string& why) { problems.emplace_back(path, why); });
    const auto env = runEnvironmentCreate(data.folder(), "/prog/", 64, 64, 0);
    testing::FakeClock clock;
    testing::DriveOptions options;
    // Steps of 5000 ms put frames at 0, 5000 and 10000, enough to reach the end of the
    // measurement.
    options.advance = [](int) { return 5000u; };
    const testing::DriveOutcome outcome =
        testing::driveTest(600, *env, gl.graphics(), clock, options);
    // Cleared ahead of the assertions below, because a failing one returns at once and would leave
    // a listener pointing at a dead local.
    setSceneDataListener({});
    EXPECT_EQ(outcome.initCode, 0);
    ASSERT_NE(outcome.result, nullptr);
    EXPECT_NE(outcome.result->kind, RESULT_FAILED);
    ASSERT_FALSE(problems.empty()) << "the car's pictures are not named";
    for (const auto& [path, why] : problems) {
        // rfind with position 0 can match only at the start, so this tests that the reported path
        // begins with the data folder.
        EXPECT_EQ(path.rfind(data.folder(), 0), 0u) << path;
        // This is the system's text for ENOENT, so the reason must come from the failed open and
        // not be a general message.
        EXPECT_EQ(why, "No such file or directory") << path;
    }
}

// The instance the factory made for a lighting test, as the class its variant derives from.
const LightTest& lightTestOf(TestInstance instance, TestId id) {
    // static_cast checks nothing at run time, so the light count has to select the same class the
    // factory built. The conversion to the common LightTest base happens only afterwards, on
    // return.
    if (lightTestLightCount(id) > 1) {
        return *static_cast<const LightMultiTest*>(instance);
    }
    return *static_cast<const LightSingleTest*>(instance);
}

std::array<Fixed, 4> lightValue(int light, GLenum what) {
    // Zeroed because GL writes as many values as the parameter has: four for a colour or position,
    // but one for GL_SPOT_CUTOFF, where the other three stay 0.
    std::array<Fixed, 4> v{};
    glGetLightxv(static_cast<GLenum>(GL_LIGHT0 + light), what, v.data());
    return v;
}

void expectColor(const std::array<Fixed, 4>& got, const std::array<Fixed, 4>& want,
                 const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        // Values are 16.16 fixed point, and the tolerance of 2 units absorbs rounding in GL as
        // well as the gap between 0xFFFF and 65536, two ways of writing full intensity.
        EXPECT_NEAR(got[c], want[c], 2) << what << " channel " << c;
    }
}

TEST_F(CarTestsGl, LightSetUpsAfterInit) {
    const std::array<Fixed, 4> black = {0, 0, 0, FIXED_ONE};
    // Row i belongs to light i, and a test with fewer lights uses only the first rows. Alpha is 0
    // throughout, unlike the black above, and expectColor compares it too.
    const std::array<std::array<Fixed, 4>, 8> multi = {{{0xFFFF, 0xFFFF, 0, 0},
                                                        {0xFFFF, 0, 0, 0},
                                                        {0xFFFF, 0, 0xFFFF, 0},
                                                        {0, 0xFFFF, 0, 0},
                                                        {0xFFFF, 0x8000, 0, 0},
                                                        {0, 0xFFFF, 0xFFFF, 0},
                                                        {0xFFFF, 0x6666, 0, 0},
                                                        {0x3333, 0x3333, 0xFFFF, 0}}};
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    for (TestId id = 600; id <= 606; ++id) {
        testing::FakeClock clock;
        testing::DriveOptions options;
        options.advance = [](int) { return 20000u; };
        options.afterInit = [&](TestInstance instance) {
            const auto& test = lightTestOf(instance, id);
            // Inside this lambda a failed assertion leaves only the callback; the drive and the
            // loop over the ids carry on.
            ASSERT_NE(test.meshA(), nullptr);
            ASSERT_NE(test.meshB(), nullptr);
            EXPECT_EQ(test.meshA()->id, 13);
            EXPECT_EQ(test.meshB()->id, 21);
            EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << id;
            EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL)) << id;
            EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << id;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << id;
            EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << id;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << id;
            for (int i = 0; i < 8; ++i) {
                // Enabled lights must be exactly the first lightCount() ones. The ids share one GL
                // context, so a light left on by the eight-light 605 would show up here in 606.
                EXPECT_EQ(glIsEnabled(static_cast<GLenum>(GL_LIGHT0 + i)) == GL_TRUE,
                          i < test.lightCount())
                    << id << " light " << i;
            }
            const std::string what = std::to_string(id);
            if (id >= 603 && id <= 605) {
                for (int i = 0; i < test.lightCount(); ++i) {
                    expectColor(lightValue(i, GL_DIFFUSE), multi[i], what + " diffuse");
                    expectColor(lightValue(i, GL_SPECULAR), multi[i], what + " specular");
                }
                // The checks below concern tests with one light, whose changing colour is left to
                // the cycle test; only the parts that stay black are compared here.
                return;
            }
            const Fixed cutoff = lightValue(0, GL_SPOT_CUTOFF)[0];
            // 180 degrees is GL's special value for a light without a cone; 606 narrows it to 3
            // degrees on each side of the axis.
            EXPECT_EQ(cutoff, id == 606 ? 3 * FIXED_ONE : 180 * FIXED_ONE) << id;
            if (id == 600) {
                expectColor(lightValue(0, GL_DIFFUSE), black, what + " diffuse");
                expectColor(lightValue(0, GL_SPECULAR), black, what + " specular");
            } else {
                expectColor(lightValue(0, GL_AMBIENT), black, what + " ambient");
            }
        };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        ASSERT_EQ(testing::driveTest(id, *env, gl.graphics(), clock, options).initCode, 0) << id;
    }
}

// The colour of the frame's update reaches the light: ambient for 600, diffuse and specular
// for the others.
TEST_F(CarTestsGl, CycleColourOfTheFrameIsTheLightsColour) {
    struct Case {
        TestId id;
        uint32_t atMs;
        std::array<Fixed, 4> color;
    };
    const Case cases[] = {
        {600, 500, {65536, 65536, 0, 65536}},
        {601, 250, {32768, 32768, 32768, 65536}},
        {602, 1000, {65536, 0, 0, 65536}},
        {606, 2000, {0, 0, 65536, 65536}},
    };
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    for (const Case& c : cases) {
        testing::FakeClock clock;
        testing::DriveOptions options;
        // Frame 0 is drawn at 0 ms and frame 1 at atMs; the next step of 20000 ms runs past the
        // ten seconds and ends the drive.
        options.advance = [&c](int frame) { return frame == 0 ? c.atMs : 20000u; };
        bool seen = false;
        options.afterRender = [&](TestInstance, int, uint32_t elapsed) {
            // The colour changes with time, so only the frame at atMs can be compared with the
            // case.
            if (elapsed != c.atMs) {
                return;
            }
            seen = true;
            const std::string what = std::to_string(c.id);
            if (c.id == 600) {
                expectColor(lightValue(0, GL_AMBIENT), c.color, what + " ambient");
            } else {
                expectColor(lightValue(0, GL_DIFFUSE), c.color, what + " diffuse");
                expectColor(lightValue(0, GL_SPECULAR), c.color, what + " specular");
            }
        };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        ASSERT_EQ(testing::driveTest(c.id, *env, gl.graphics(), clock, options).initCode, 0);
        // Without this flag a drive that never drew a frame at atMs would pass with nothing
        // compared.
        EXPECT_TRUE(seen) << c.id;
    }
}

// view x p in doubles: where the camera sees a world point.
std::array<double, 3> eyeOf(const Mat4& view, const std::array<Fixed, 4>& p) {
    std::array<double, 3> eye{};
    for (int r = 0; r < 3; ++r) {
        // Matrices are stored by columns, so elements 12 to 14 are the translation. It is added
        // whatever p[3] holds: a directional light with w = 0 is treated as a point here too.
        double sum = view[12 + r] / 65536.0;
        for (int c = 0; c < 3; ++c) {
            sum += view[4 * c + r] / 65536.0 * (p[c] / 65536.0);
        }
        eye[r] = sum;
    }
    return eye;
}

// The first update uses angle 0: the light sits 0.05 above the camera in the camera's own
// axes, which GL (given it while the modelview holds the view) stores in eye space.
TEST_F(CarTestsGl, FirstLightPositionIsBaseTimesTheOrbitStart) {
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    for (TestId id : {600, 601, 602, 606}) {
        const bool positional = id == 601 || id == 606;
        testing::FakeClock clock;
        testing::DriveOptions options;
        options.advance = [](int frame) { return frame == 0 ? 3000u : 20000u; };
        options.afterRender = [&](TestInstance instance, int frame, uint32_t) {
            if (frame != 0) {
                return;
            }
            const auto& test = lightTestOf(instance, id);
            const std::array<Fixed, 4>& p = test.lightPositions()[0];
            // base x (0, 0.05, 0, 1): the camera position plus 0.05 of its y axis.
            for (int r = 0; r < 3; ++r) {
                // Elements 4 to 6 of base are the camera's y axis and 12 to 14 its position. 3276
                // is 0.05 * 65536 = 3276.8 cut to an integer, so the expected value carries the
                // same truncation as the fixed-point offset.
                const double expected = test.base()[12 + r] / 65536.0 +
                                        test.base()[4 + r] / 65536.0 * (3276.0 / 65536.0);
                EXPECT_NEAR(p[r] / 65536.0, expected, 1e-4) << id << " row " << r;
                // The direction is the position negated, so the spot aims from the light at the
                // world origin; with integers the match is exact.
                EXPECT_EQ(test.spotDirections()[0][r], -p[r]) << id;
            }
            EXPECT_EQ(p[3], positional ? FIXED_ONE : 0) << id;
            // Applying the view undoes the camera's placement and must give back about (0, 0.05,
            // 0). The tolerance is wider than above because rounding in the fixed-point view
            // matrix adds up.
            const std::array<double, 3> eye = eyeOf(test.scene().view, p);
            EXPECT_NEAR(eye[0], 0.0, 2e-3) << id;
            EXPECT_NEAR(eye[1], 0.05, 2e-3) << id;
            EXPECT_NEAR(eye[2], 0.0, 2e-3) << id;
            // With w = 0 GL's transform drops the view's translation, so the stored position of a
            // directional light would not be (0, 0.05, 0).
            if (positional) {
                const std::array<Fixed, 4> stored = lightValue(0, GL_POSITION);
                EXPECT_NEAR(stored[0] / 65536.0, 0.0, 2e-3) << id;
                EXPECT_NEAR(stored[1] / 65536.0, 0.05, 2e-3) << id;
                EXPECT_NEAR(stored[2] / 65536.0, 0.0, 2e-3) << id;
            }
        };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        ASSERT_EQ(testing::driveTest(id, *env, gl.graphics(), clock, options).initCode, 0) << id;
    }
}

// Each frame uses the angle of the previous update; light i turns at i + 1 times the speed.
TEST_F(CarTestsGl, MultipleLightsTurnAtMultiplesOfTheBaseAngle) {
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    testing::FakeClock clock;
    testing::DriveOptions options;
    // Frames at 0, 1250 (45 degrees after it) and 2500.
    options.advance = [](int frame) { return frame < 2 ? 1250u : 20000u; };
    int checked = 0;
    options.afterRender = [&](TestInstance instance, int frame, uint32_t) {
        const auto& test = lightTestOf(instance, 605);
        // The update at 1250 ms computes 45 degrees, but frame 1 still shows the angle from time
        // 0; frame 2 is the first to use it.
        const double baseDeg = frame == 2 ? 45.0 : 0.0;
        if (frame > 2) {
            return;
        }
        for (int i = 0; i < 8; ++i) {
            // At 45 degrees light 0 stands at about (-0.035, 0.035), light 3 has turned 180
            // degrees to (0, -0.05), and light 7 has made a full turn back to the start.
            const double a = baseDeg * (i + 1) * M_PI / 180.0;
            const std::array<double, 3> eye = eyeOf(test.scene().view, test.lightPositions()[i]);
            const std::string what =
                "frame " + std::to_string(frame) + " light " + std::to_string(i);
            EXPECT_NEAR(eye[0], -0.05 * std::sin(a), 2e-3) << what;
            EXPECT_NEAR(eye[1], 0.05 * std::cos(a), 2e-3) << what;
            EXPECT_NEAR(eye[2], 0.0, 2e-3) << what;
            EXPECT_EQ(test.lightPositions()[i][3], 0) << what;
            ++checked;
        }
    };
    const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
    ASSERT_EQ(testing::driveTest(605, *env, gl.graphics(), clock, options).initCode, 0);
    // Three frames of eight lights: a frame that was not drawn would otherwise go unnoticed.
    EXPECT_EQ(checked, 24);
}

}  // namespace
}  // namespace brisquel
