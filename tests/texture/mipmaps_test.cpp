// CPU mip-maps on real Mesa: level counts and sizes, and each level's texels as the driver
// samples them, against a plain block average of the level above.
#include <gtest/gtest.h>

#include "support/headless_gl.h"
#include "texture/gl_draw.h"
#include "texture/image.h"

namespace brisquel {
namespace {

struct Level {
    int width;
    int height;
    std::vector<uint8_t> pixels;  // packed, channels bytes per texel
};

// Each texel of a level is the truncated mean of the block of the level above that it covers.
std::vector<Level> expectedChain(const Level& base, int channels) {
    std::vector<Level> chain{base};
    while (chain.back().width > 1 || chain.back().height > 1) {
        const Level& up = chain.back();
        Level next{std::max(up.width / 2, 1), std::max(up.height / 2, 1), {}};
        const int bw = up.width / next.width;
        const int bh = up.height / next.height;
        for (int y = 0; y < next.height; ++y) {
            for (int x = 0; x < next.width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    int sum = 0;
                    for (int j = 0; j < bh; ++j) {
                        for (int i = 0; i < bw; ++i) {
                            sum += up.pixels[static_cast<size_t>(
                                ((y * bh + j) * up.width + x * bw + i) * channels + c)];
                        }
                    }
                    next.pixels.push_back(static_cast<uint8_t>(sum / (bw * bh)));
                }
            }
        }
        chain.push_back(std::move(next));
    }
    return chain;
}

Image makeImage(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
    Image image;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = channels;
    image.pixels = std::make_unique<uint8_t[]>(pixels.size());
    std::copy(pixels.begin(), pixels.end(), image.pixels.get());
    return image;
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

class Mipmaps : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok());
        ASSERT_TRUE(target.ok());
    }
    void TearDown() override {
        if (name)
            glDeleteTextures(1, &name);
    }

    int32_t upload(const Image& image, GLenum format) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        int32_t levels = -1;
        imageUploadMipmaps(image, &levels, format, format);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return levels;
    }

    // The texels of one level as drawn, packed with the image's channel count.
    std::vector<uint8_t> drawn(const Level& level, int channels) {
        const auto rgba = testing::drawTexture(name, level.width, level.height);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            for (int c = 0; c < channels; ++c)
                out.push_back(rgba[i + static_cast<size_t>(c)]);
        }
        return out;
    }

    testing::HeadlessGl gl{256, 256};
    testing::RgbaTarget target;
    GLuint name = 0;
};

struct ChainCase {
    const char* name;
    int width;
    int height;
    int channels;
    std::vector<int> widths;
    std::vector<int> heights;
};

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

class MipmapChains : public Mipmaps, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MipmapChains, EveryLevelHoldsTheMeanOfTheLevelAbove) {
    const ChainCase& c = GetParam();
    const auto base = noise(static_cast<size_t>(c.width * c.height * c.channels),
                            7u + static_cast<uint32_t>(c.width));
    const GLenum format = c.channels == 4 ? GL_RGBA : GL_RGB;
    ASSERT_EQ(upload(makeImage(c.width, c.height, c.channels, base), format),
              static_cast<int32_t>(c.widths.size()));

    const auto chain = expectedChain({c.width, c.height, base}, c.channels);
    ASSERT_EQ(chain.size(), c.widths.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        EXPECT_EQ(chain[i].width, c.widths[i]);
        EXPECT_EQ(chain[i].height, c.heights[i]);
        EXPECT_EQ(drawn(chain[i], c.channels), chain[i].pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MipmapChains,
    ::testing::Values(
        ChainCase{
            "rgba128", 128, 128, 4, {128, 64, 32, 16, 8, 4, 2, 1}, {128, 64, 32, 16, 8, 4, 2, 1}},
        // RGB rows of 2 texels are 6 bytes: not a multiple of the unpack alignment.
        ChainCase{
            "rgb128", 128, 128, 3, {128, 64, 32, 16, 8, 4, 2, 1}, {128, 64, 32, 16, 8, 4, 2, 1}},
        ChainCase{"rgba256x64",
                  256,
                  64,
                  4,
                  {256, 128, 64, 32, 16, 8, 4, 2, 1},
                  {64, 32, 16, 8, 4, 2, 1, 1, 1}},
        ChainCase{"rgb64x256",
                  64,
                  256,
                  3,
                  {64, 32, 16, 8, 4, 2, 1, 1, 1},
                  {256, 128, 64, 32, 16, 8, 4, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mipmaps, SmallCasesByHand) {
    // 2 x 2 RGBA: channel 0 holds 0, 1, 1, 1 and averages to 0 (3 / 4 truncated).
    const std::vector<uint8_t> square = {0, 255, 10, 9, 1, 255, 10, 9,
                                         1, 254, 11, 9, 1, 254, 11, 10};
    ASSERT_EQ(upload(makeImage(2, 2, 4, square), GL_RGBA), 2);
    EXPECT_EQ(drawn({1, 1, {}}, 4), (std::vector<uint8_t>{0, 254, 10, 9}));
    glDeleteTextures(1, &name);

    // 4 x 2 RGB: the 2 x 1 level is (1, 0) in channel 0 and the 1 x 1 level averages only
    // that horizontal pair, giving 0; averaging the whole image at once would give 1.
    std::vector<uint8_t> wide(4 * 2 * 3, 0);
    wide[0] = 3;
    wide[3] = 4;
    wide[6] = 3;
    ASSERT_EQ(upload(makeImage(4, 2, 3, wide), GL_RGB), 3);
    EXPECT_EQ(drawn({2, 1, {}}, 3), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(drawn({1, 1, {}}, 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(Mipmaps, LevelCountsOfDegenerateSizes) {
    // An image that was never read: 0 x 0 without pixels gives one level and no GL error.
    Image empty;
    EXPECT_EQ(upload(empty, GL_RGB), 1);
    glDeleteTextures(1, &name);
    // A size whose pixels went missing still uploads its whole (zero) chain.
    Image lost;
    lost.width = 8;
    lost.height = 2;
    lost.bytesPerPixel = 3;
    EXPECT_EQ(upload(lost, GL_RGB), 4);
    EXPECT_EQ(drawn({1, 1, {}}, 3), (std::vector<uint8_t>{0, 0, 0}));
    glDeleteTextures(1, &name);
    EXPECT_EQ(upload(makeImage(1, 1, 3, {5, 6, 7}), GL_RGB), 1);
    EXPECT_EQ(drawn({1, 1, {}}, 3), (std::vector<uint8_t>{5, 6, 7}));
}

}  // namespace
}  // namespace brisquel
