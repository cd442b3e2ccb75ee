// Frames of the lighting, triangle and texture tests on Mesa with the generated car scene, on
// the fake clock, judged by what they must show: the car in view, flat or shaded light, the
// narrow spot, flat against smooth colours, texture alone or modulated, sizes and filters.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_environment.h"
#include "png_writer.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "support/temp_folder.h"
#include "test_driver.h"

namespace brisquel {
namespace {

class CarDataGl : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::generatedFilePresent("texturedcar2n.m3g")); }
};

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

class CarFrames : public CarDataGl {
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
        const auto env = testing::generatedDataEnvironment(kWidth, kHeight);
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
        const std::string path =
            testing::keptOutputFolder() + "car_frame_" + std::to_string(id) + ".png";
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
