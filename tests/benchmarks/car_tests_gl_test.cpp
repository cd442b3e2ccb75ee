// The lighting, triangle and texture tests on Mesa with the generated car scene, on the fake
// clock: the rates they report, the lights they set and move, and properties of the frames
// they draw (which shading, which texture, which lights).
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "benchmarks/scene/lighting_test.h"
#include "benchmarks/synthetic/texture_test.h"
#include "core/run_environment.h"
#include "core/test_result.h"
#include "png_writer.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "test_driver.h"

namespace brisquel {
namespace {

std::string dataFolder() {
    const char* binary = std::getenv("BRISQUEL_BINARY_DIR");
    return std::string(binary != nullptr ? binary : CAR_TESTS_BINARY_DIR) + "/data/";
}

std::unique_ptr<RunEnvironment> environment(int width, int height) {
    return runEnvironmentCreate(dataFolder(), "/prog/", width, height, 0);
}

class CarTestsGl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(dataFolder() + "texturedcar2n.m3g"))
            << "the build generates the scene files into " << dataFolder();
    }
};

// Frames 0 .. n-2 at 0, 1, 2 ... ms, frame n-1 exactly at the duration: n frames drawn.
std::function<uint32_t(int)> framesInTenSeconds(int n) {
    return [n](int frame) { return frame < n - 2 ? 1u : 10000u - static_cast<uint32_t>(n - 2); };
}

TEST_F(CarTestsGl, RateIsFramesTimesTrianglesOverTenSeconds) {
    struct Case {
        TestId id;
        int frames;
        int32_t rate;
    };
    std::vector<Case> cases = {{600, 620, 633392}, {800, 150, 153240}, {700, 120, 122592}};
    for (TestId id : {601, 602, 603, 604, 605, 606, 701, 702, 703, 704, 705, 706, 707, 708, 709,
                      710, 801, 802, 803}) {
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
        const auto env = environment(gl.width(), gl.height());
        testing::DriveOutcome outcome =
            testing::driveTest(c.id, *env, gl.graphics(), clock, options);
        ASSERT_EQ(outcome.initCode, 0) << c.id;
        ASSERT_NE(outcome.result, nullptr) << c.id;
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
    const std::string empty = ::testing::TempDir() + "brisquel_no_car/";
    std::filesystem::create_directories(empty);
    const auto env = runEnvironmentCreate(empty, "/prog/", 64, 64, 0);
    for (TestId id : {600, 603, 700, 705, 710, 800, 802, 803}) {
        testing::FakeClock clock;
        EXPECT_EQ(testing::driveTest(id, *env, gl.graphics(), clock).initCode, 1) << id;
    }
}

std::array<Fixed, 4> lightValue(int light, GLenum what) {
    std::array<Fixed, 4> v{};
    glGetLightxv(static_cast<GLenum>(GL_LIGHT0 + light), what, v.data());
    return v;
}

void expectColor(const std::array<Fixed, 4>& got, const std::array<Fixed, 4>& want,
                 const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], 2) << what << " channel " << c;
    }
}

TEST_F(CarTestsGl, LightSetUpsAfterInit) {
    const std::array<Fixed, 4> black = {0, 0, 0, FIXED_ONE};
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
            const auto& test = *static_cast<const LightTest*>(instance);
            ASSERT_NE(test.meshA, nullptr);
            ASSERT_NE(test.meshB, nullptr);
            EXPECT_EQ(test.meshA->id, 13);
            EXPECT_EQ(test.meshB->id, 21);
            EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << id;
            EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL)) << id;
            EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << id;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << id;
            EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << id;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << id;
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(glIsEnabled(static_cast<GLenum>(GL_LIGHT0 + i)) == GL_TRUE,
                          i < test.lightCount)
                    << id << " light " << i;
            }
            const std::string what = std::to_string(id);
            if (id >= 603 && id <= 605) {
                for (int i = 0; i < test.lightCount; ++i) {
                    expectColor(lightValue(i, GL_DIFFUSE), multi[i], what + " diffuse");
                    expectColor(lightValue(i, GL_SPECULAR), multi[i], what + " specular");
                }
                return;
            }
            const Fixed cutoff = lightValue(0, GL_SPOT_CUTOFF)[0];
            EXPECT_EQ(cutoff, id == 606 ? 3 * FIXED_ONE : 180 * FIXED_ONE) << id;
            if (id == 600) {
                expectColor(lightValue(0, GL_DIFFUSE), black, what + " diffuse");
                expectColor(lightValue(0, GL_SPECULAR), black, what + " specular");
            } else {
                expectColor(lightValue(0, GL_AMBIENT), black, what + " ambient");
            }
        };
        const auto env = environment(gl.width(), gl.height());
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
        options.advance = [&c](int frame) { return frame == 0 ? c.atMs : 20000u; };
        bool seen = false;
        options.afterRender = [&](TestInstance, int, uint32_t elapsed) {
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
        const auto env = environment(gl.width(), gl.height());
        ASSERT_EQ(testing::driveTest(c.id, *env, gl.graphics(), clock, options).initCode, 0);
        EXPECT_TRUE(seen) << c.id;
    }
}

// view x p in doubles: where the camera sees a world point.
std::array<double, 3> eyeOf(const Mat4& view, const std::array<Fixed, 4>& p) {
    std::array<double, 3> eye{};
    for (int r = 0; r < 3; ++r) {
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
            const auto& test = *static_cast<const LightTest*>(instance);
            const std::array<Fixed, 4>& p = test.lightPositions[0];
            // base x (0, 0.05, 0, 1): the camera position plus 0.05 of its y axis.
            for (int r = 0; r < 3; ++r) {
                const double expected =
                    test.base[12 + r] / 65536.0 + test.base[4 + r] / 65536.0 * (3276.0 / 65536.0);
                EXPECT_NEAR(p[r] / 65536.0, expected, 1e-4) << id << " row " << r;
                EXPECT_EQ(test.spotDirections[0][r], -p[r]) << id;
            }
            EXPECT_EQ(p[3], positional ? FIXED_ONE : 0) << id;
            const std::array<double, 3> eye = eyeOf(test.scene->view, p);
            EXPECT_NEAR(eye[0], 0.0, 2e-3) << id;
            EXPECT_NEAR(eye[1], 0.05, 2e-3) << id;
            EXPECT_NEAR(eye[2], 0.0, 2e-3) << id;
            if (positional) {
                const std::array<Fixed, 4> stored = lightValue(0, GL_POSITION);
                EXPECT_NEAR(stored[0] / 65536.0, 0.0, 2e-3) << id;
                EXPECT_NEAR(stored[1] / 65536.0, 0.05, 2e-3) << id;
                EXPECT_NEAR(stored[2] / 65536.0, 0.0, 2e-3) << id;
            }
        };
        const auto env = environment(gl.width(), gl.height());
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
        const auto& test = *static_cast<const LightTest*>(instance);
        const double baseDeg = frame == 2 ? 45.0 : 0.0;
        if (frame > 2) {
            return;
        }
        for (int i = 0; i < 8; ++i) {
            const double a = baseDeg * (i + 1) * M_PI / 180.0;
            const std::array<double, 3> eye = eyeOf(test.scene->view, test.lightPositions[i]);
            const std::string what =
                "frame " + std::to_string(frame) + " light " + std::to_string(i);
            EXPECT_NEAR(eye[0], -0.05 * std::sin(a), 2e-3) << what;
            EXPECT_NEAR(eye[1], 0.05 * std::cos(a), 2e-3) << what;
            EXPECT_NEAR(eye[2], 0.0, 2e-3) << what;
            EXPECT_EQ(test.lightPositions[i][3], 0) << what;
            ++checked;
        }
    };
    const auto env = environment(gl.width(), gl.height());
    ASSERT_EQ(testing::driveTest(605, *env, gl.graphics(), clock, options).initCode, 0);
    EXPECT_EQ(checked, 24);
}

// ---- Frames ----

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // bottom row first

    const uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
    static int sum(const uint8_t* p) { return p[0] + p[1] + p[2]; }
    size_t pixels() const { return static_cast<size_t>(width) * height; }
    size_t countWhere(const std::function<bool(const uint8_t*)>& keep) const {
        size_t n = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                n += keep(at(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    size_t lit() const {
        return countWhere([](const uint8_t* p) { return sum(p) > 0; });
    }
    double meanOfLit() const {
        double total = 0;
        size_t n = 0;
        for (size_t i = 0; i < pixels(); ++i) {
            const int s = sum(&rgba[i * 4]);
            if (s > 0) {
                total += s;
                ++n;
            }
        }
        return n > 0 ? total / static_cast<double>(n) : 0.0;
    }
    std::set<uint32_t> colorsOfLit() const {
        std::set<uint32_t> colors;
        for (size_t i = 0; i < pixels(); ++i) {
            const uint8_t* p = &rgba[i * 4];
            if (sum(p) > 0) {
                colors.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        }
        return colors;
    }
    // Share of horizontally neighbouring lit pixels with the same colour.
    double sameNeighbours() const {
        size_t pairs = 0;
        size_t same = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x + 1 < width; ++x) {
                const uint8_t* a = at(x, y);
                const uint8_t* b = at(x + 1, y);
                if (sum(a) > 0 && sum(b) > 0) {
                    ++pairs;
                    same += a[0] == b[0] && a[1] == b[1] && a[2] == b[2] ? 1 : 0;
                }
            }
        }
        return pairs > 0 ? static_cast<double>(same) / static_cast<double>(pairs) : 0.0;
    }
    size_t differingFrom(const Frame& other) const {
        size_t n = 0;
        for (size_t i = 0; i < pixels(); ++i) {
            bool off = false;
            for (int c = 0; c < 3; ++c) {
                off = off || rgba[i * 4 + c] != other.rgba[i * 4 + c];
            }
            n += off ? 1 : 0;
        }
        return n;
    }
};

class CarFrames : public CarTestsGl {
  protected:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 160;
    static constexpr int kFrame = 30;  // the spin has turned the car by 31 degrees

    static void SetUpTestSuite() { frames_ = new std::map<TestId, Frame>(); }
    static void TearDownTestSuite() {
        delete frames_;
        frames_ = nullptr;
    }

    // Frame 30 of the test (100 ms apart), drawn once per id and kept for the suite.
    const Frame& frameOf(TestId id) {
        auto found = frames_->find(id);
        if (found != frames_->end()) {
            return found->second;
        }
        testing::HeadlessGl gl(kWidth, kHeight);
        Frame frame{kWidth, kHeight, {}};
        EXPECT_TRUE(gl.ok());
        testing::FakeClock clock;
        testing::DriveOptions options;
        options.advance = [](int index) { return index < kFrame ? 100u : 20000u; };
        options.afterRender = [&](TestInstance, int index, uint32_t) {
            if (index == kFrame) {
                frame.rgba = gl.readPixels();
            }
        };
        const auto env = environment(kWidth, kHeight);
        EXPECT_EQ(testing::driveTest(id, *env, gl.graphics(), clock, options).initCode, 0) << id;
        EXPECT_EQ(frame.rgba.size(), frame.pixels() * 4) << id;
        if (frame.rgba.size() != frame.pixels() * 4) {
            frame.rgba.assign(frame.pixels() * 4, 0);
        }
        return frames_->emplace(id, std::move(frame)).first->second;
    }

    // Keeps the frame beside the test's output for a person to look at when a check fails.
    void keep(TestId id) {
        const Frame& f = frameOf(id);
        const std::string path = ::testing::TempDir() + "car_frame_" + std::to_string(id) + ".png";
        if (testing::writePngBottomUp(path, f.width, f.height, f.rgba)) {
            std::printf("frame of %d: %s\n", id, path.c_str());
        }
    }

    static std::map<TestId, Frame>* frames_;
};

std::map<TestId, Frame>* CarFrames::frames_ = nullptr;

TEST_F(CarFrames, EveryTestDrawsTheCarInTheMiddleOfTheScreen) {
    for (TestId id : {600, 601, 602, 603, 604, 605, 606, 700, 701, 702, 703,
                      704, 705, 706, 707, 708, 709, 710, 800, 801, 802, 803}) {
        const Frame& f = frameOf(id);
        const size_t lit = f.lit();
        EXPECT_GT(lit, f.pixels() / 10) << id;
        EXPECT_LT(lit, f.pixels() * 9 / 10) << id;
        // The border stays clear: the camera frames the whole car.
        EXPECT_EQ(Frame::sum(f.at(0, 0)) + Frame::sum(f.at(kWidth - 1, kHeight - 1)), 0) << id;
        EXPECT_GT(Frame::sum(f.at(kWidth / 2, kHeight / 2)), 0) << id;
        if (HasFailure()) {
            keep(id);
        }
    }
}

// Ambient light alone shades every face alike; diffuse lights follow the normals.
TEST_F(CarFrames, AmbientIsFlatDiffuseLightsShade) {
    EXPECT_LE(frameOf(600).colorsOfLit().size(), 3u);
    for (TestId id : {601, 602, 603, 604, 605}) {
        // The 5-6-5 surface keeps few distinct shades.
        EXPECT_GT(frameOf(id).colorsOfLit().size(), 12u) << id;
    }
    if (HasFailure()) {
        keep(600);
        keep(601);
    }
}

// The three-degree spot lights a small patch; outside it only the 0.2 ambient remains.
TEST_F(CarFrames, SpotLightsFarLessOfTheCarThanTheOmniLight) {
    auto bright = [](const uint8_t* p) { return Frame::sum(p) > 3 * 90; };
    const size_t omni = frameOf(601).countWhere(bright);
    const size_t spot = frameOf(606).countWhere(bright);
    EXPECT_GT(omni, frameOf(601).lit() / 3);
    EXPECT_LT(spot, omni / 4);
    if (HasFailure()) {
        keep(601);
        keep(606);
    }
}

// Flat shading gives each triangle one colour; smooth shading blends the same colours.
TEST_F(CarFrames, FlatShadingKeepsNeighboursAlikeSmoothBlends) {
    const double flat = frameOf(800).sameNeighbours();
    const double smooth = frameOf(801).sameNeighbours();
    // Triangles of a few pixels: even flat ones leave many neighbours on different triangles.
    EXPECT_GT(flat, 0.3);
    EXPECT_LT(smooth, flat / 4);
    if (HasFailure()) {
        keep(800);
        keep(801);
    }
}

// 802 shows the texture alone, like 700 (white current colour, nearest filters); 803 the same
// texture darkened by random colours.
TEST_F(CarFrames, TexturedIgnoresColoursTexturedAndColouredModulates) {
    EXPECT_EQ(frameOf(802).differingFrom(frameOf(700)), 0u);
    EXPECT_LT(frameOf(803).meanOfLit(), frameOf(802).meanOfLit() * 0.8);
    EXPECT_GT(frameOf(803).colorsOfLit().size(), frameOf(802).colorsOfLit().size());
    if (HasFailure()) {
        keep(700);
        keep(802);
        keep(803);
    }
}

// Nearest sampling of a texture repeated in 2 x 2 or 4 x 4 blocks picks the same texels as
// the file's own size; smaller textures lose detail; every filter shows the texture.
TEST_F(CarFrames, SizesAndFiltersShowTheSameTexture) {
    const Frame& own = frameOf(708);
    EXPECT_EQ(own.differingFrom(frameOf(700)), 0u);
    for (TestId id : {709, 710}) {
        EXPECT_LT(frameOf(id).differingFrom(own), own.pixels() / 200) << id;
    }
    for (TestId id : {706, 707}) {
        EXPECT_GT(frameOf(id).differingFrom(own), 0u) << id;
        EXPECT_NEAR(frameOf(id).meanOfLit(), own.meanOfLit(), own.meanOfLit() * 0.15) << id;
    }
    const size_t ownColors = own.colorsOfLit().size();
    for (TestId id : {701, 702, 703, 704, 705}) {
        const Frame& f = frameOf(id);
        EXPECT_GT(f.differingFrom(own), 0u) << id;
        // A texture left incomplete would draw the car plain white.
        EXPECT_GT(f.colorsOfLit().size(), ownColors / 4) << id;
        EXPECT_NEAR(f.meanOfLit(), own.meanOfLit(), own.meanOfLit() * 0.15) << id;
    }
    if (HasFailure()) {
        for (TestId id : {700, 701, 702, 703, 704, 705, 706, 707, 708, 709, 710}) {
            keep(id);
        }
    }
}

}  // namespace
}  // namespace brisquel
