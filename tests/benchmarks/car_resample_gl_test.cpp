// Resampled textures on Mesa, drawn and read back at 8 bits a channel: which texels a smaller
// or larger copy holds, the alpha it loses, the black texture of a file gone missing; and the
// size tests refused with code 4 under a forced GL_MAX_TEXTURE_SIZE, by init and by the runner.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/factory.h"
#include "benchmarks/synthetic/texture_resample.h"
#include "benchmarks/synthetic/texture_test.h"
#include "configured_gl.h"
#include "core/results_store.h"
#include "core/runner.h"
#include "platform/window_system.h"
#include "scene/scene_context.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "support/temp_folder.h"
#include "test_driver.h"
#include "texture/image_files.h"

namespace brisquel {
namespace {

// Texel (x, y) of the fixture: (16 x + 5, 16 y + 3, 200 - 8 x - 8 y), alpha 255.
uint8_t channel(int x, int y, int c) {
    const int values[3] = {16 * x + 5, 16 * y + 3, 200 - 8 * x - 8 * y};
    return static_cast<uint8_t>(values[c]);
}

// The fixture as an RGBA PNG of side x side texels.
bool writeRgbaPng(const std::string& path, int side) {
    testing::PngLayout layout;
    layout.width = side;
    layout.height = side;
    layout.colourType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < side; ++y) {
        std::vector<uint8_t>& row = layout.rows.emplace_back();
        for (int x = 0; x < side; ++x) {
            row.insert(row.end(), {channel(x, y, 0), channel(x, y, 1), channel(x, y, 2), 255});
        }
    }
    const std::vector<uint8_t> bytes = testing::makePng(layout);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

class TextureResampleGl : public ::testing::Test {
  protected:
    static constexpr int kView = 32;

    void SetUp() override {
        // One folder per test: ctest runs them side by side, and one of them removes its file.
        folder_ = temp_.folder();
        ASSERT_TRUE(gl_.ok());
        load();
    }
    void TearDown() override { sceneContextFree(std::move(scene_)); }

    // A scene context whose container holds the 8 x 8 file, loaded as the scene loader would.
    void load() {
        sceneContextFree(std::move(scene_));
        ASSERT_TRUE(writeRgbaPng(folder_ + "ramp.png", 8));
        auto config =
            sceneTestConfigNew(0x28, folder_, "none.m3g", "/prog/", 10000, kView, kView, 0);
        scene_ = sceneContextNew(*config);
        sceneTestConfigFree(std::move(config));
        auto texture = textureNew();
        std::snprintf(texture->fileName, sizeof texture->fileName, "ramp.png");
        texture->wrapS = GL_REPEAT;
        texture->wrapT = GL_REPEAT;
        texture_ = textureContainerLoad(scene_->textures, std::move(texture));
    }

    // The texture over the whole view, one texel per 32 / side pixels, alpha as the texture's.
    std::vector<uint8_t> draw() {
        static const GLfixed corners[8] = {-FIXED_ONE, -FIXED_ONE, FIXED_ONE,  -FIXED_ONE,
                                           FIXED_ONE,  FIXED_ONE,  -FIXED_ONE, FIXED_ONE};
        static const GLfixed texCoords[8] = {0,         0,         FIXED_ONE, 0,
                                             FIXED_ONE, FIXED_ONE, 0,         FIXED_ONE};
        static const GLushort indices[6] = {0, 1, 2, 0, 2, 3};
        glViewport(0, 0, kView, kView);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_->glName);
        glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FIXED, 0, corners);
        glTexCoordPointer(2, GL_FIXED, 0, texCoords);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
        return gl_.readPixels();
    }

    // Counts the pixels whose colour is not texel (x * num / den, y * num / den) of the file
    // at the drawn side, or whose alpha is not the one expected.
    int wrongPixels(const std::vector<uint8_t>& pixels, int side, int num, int den, int alpha) {
        int wrong = 0;
        for (int y = 0; y < kView; ++y) {
            for (int x = 0; x < kView; ++x) {
                const int tx = x * side / kView * num / den;
                const int ty = y * side / kView * num / den;
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * kView + x) * 4];
                bool right = p[3] == alpha;
                for (int c = 0; c < 3; ++c) {
                    right = right && p[c] == channel(tx, ty, c);
                }
                wrong += right ? 0 : 1;
            }
        }
        return wrong;
    }

    testing::ConfiguredGl gl_{
        kView,
        kView,
        {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE}};
    testing::TempFolder temp_;
    std::string folder_;
    std::unique_ptr<SceneContext> scene_;
    Texture* texture_ = nullptr;
};

// The fixture itself: nearest-sampled, the loaded texture is the file, alpha included.
TEST_F(TextureResampleGl, LoadedTextureDrawsTheFileWithItsAlpha) {
    ASSERT_NE(texture_, nullptr);
    glBindTexture(GL_TEXTURE_2D, texture_->glName);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EXPECT_EQ(wrongPixels(draw(), 8, 1, 1, 255), 0);
}

TEST_F(TextureResampleGl, ScaledCopiesKeepWhichTexelsAndLoseAlpha) {
    struct Case {
        float scale;
        int side;
        int num, den;  // drawn texel t comes from file texel t * num / den
    };
    const Case cases[] = {{0.25f, 2, 4, 1}, {0.5f, 4, 2, 1}, {2.0f, 16, 1, 2}, {4.0f, 32, 1, 4}};
    for (const Case& c : cases) {
        load();
        ASSERT_EQ(textureReloadScaled(*texture_, c.scale, *scene_), 0);
        EXPECT_EQ(texture_->image.width, 8) << c.scale;
        EXPECT_EQ(texture_->image.height, 8) << c.scale;
        EXPECT_EQ(texture_->image.pixels, nullptr) << c.scale;
        ASSERT_EQ(scene_->textures.entries.size(), 1u) << c.scale;
        EXPECT_EQ(scene_->textures.entries[0].get(), texture_) << c.scale;
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, texture_->glName);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST) << c.scale;
        EXPECT_EQ(wrongPixels(draw(), c.side, c.num, c.den, 0), 0) << c.scale;
    }
}

TEST_F(TextureResampleGl, FileGoneGivesABlackTextureOfTheNewSize) {
    std::filesystem::remove(folder_ + "ramp.png");
    ASSERT_EQ(textureReloadScaled(*texture_, 2.0f, *scene_), 0);
    const std::vector<uint8_t> pixels = draw();
    int black = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        black += pixels[i] + pixels[i + 1] + pixels[i + 2] + pixels[i + 3] == 0 ? 1 : 0;
    }
    EXPECT_EQ(black, kView * kView);
    EXPECT_EQ(texture_->image.width, 8);
}

// ---- GL_MAX_TEXTURE_SIZE below what 709 and 710 need ----

int32_t limit512() {
    return 512;
}

class ForcedTextureLimit : public ::testing::Test {
  protected:
    void SetUp() override { textureTestSetMaxSizeSource(limit512); }
    void TearDown() override { textureTestSetMaxSizeSource(nullptr); }
};

TEST_F(ForcedTextureLimit, InitRefusesOnlyTheTooLargeSizeBeforeLoading) {
    testing::HeadlessGl gl(64, 64);
    ASSERT_TRUE(gl.ok());
    const auto env = testing::generatedDataEnvironment(64, 64);
    for (const auto& [id, code] : {std::pair{709, 0}, std::pair{710, 4}}) {
        std::unique_ptr<TestDescriptor> descriptor = makeTestDescriptor(id);
        ASSERT_NE(descriptor, nullptr);
        descriptor->instance = descriptor->create(id, env.get());
        EXPECT_EQ(descriptor->init(descriptor->instance, &gl.graphics()), code) << id;
        const auto& test = *static_cast<const TextureTest*>(descriptor->instance);
        // Refused before the scene is read: no meshes, no textures.
        EXPECT_EQ(test.scene().meshes.meshes.empty(), code != 0) << id;
        EXPECT_EQ(test.scene().textures.entries.empty(), code != 0) << id;
        descriptor->destroy(descriptor->instance);
    }
}

TEST_F(ForcedTextureLimit, RunnerRecordsFailedWithCode4) {
    WindowSystemOptions windowOptions;
    windowOptions.width = 64;
    windowOptions.height = 64;
    windowOptions.terminalTap = false;
    std::unique_ptr<WindowSystem> windowSystem = findWindowSystem("headless")->make(windowOptions);
    ASSERT_NE(windowSystem, nullptr);
    testing::FakeClock clock(0, 1000);  // a second per read: 709 ends after a few frames
    SelectionList selection;
    const TestId ids[] = {709, 710};
    selectionListFill(selection, ids);
    RunSettings settings;
    settings.windowSystem = windowSystem.get();
    settings.makeDescriptor = makeTestDescriptor;
    settings.dataFolder = testing::generatedDataFolder();
    ASSERT_EQ(runBenchmark(selection, settings), 1);
    const ResultsStore* store = programResultsStore().get();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->resultCount, 2);
    EXPECT_EQ(store->results[0]->testId, 709);
    EXPECT_EQ(store->results[0]->kind, RESULT_TRIANGLES_PER_SECOND);
    EXPECT_EQ(store->results[1]->testId, 710);
    EXPECT_EQ(store->results[1]->kind, RESULT_FAILED);
    EXPECT_EQ(store->results[1]->errorCode, 4);
    programResultsStore().reset();
}

}  // namespace
}  // namespace brisquel
