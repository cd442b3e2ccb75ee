// Loads M3G bytes built with the writer through readScene on a real headless GL context, and
// collects what the loader logged and the progress fractions it reported.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "m3g/m3g_reader.h"
#include "platform/log.h"
#include "scene/scene_context.h"
#include "scenewriter/m3g_writer.h"
#include "support/headless_gl.h"

namespace brisquel::testing {

class M3gLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok());
        static int counter = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("brisquel-m3g-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        setSceneLogListener([this](const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        if (scene) {
            sceneContextFree(std::move(scene));
        }
        setSceneLogListener({});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // readScene on the bytes as "scene.m3g" in a fresh scene; the result code.
    int32_t load(const std::vector<uint8_t>& bytes, int32_t options = 0) {
        writeFile("scene.m3g", bytes);
        return loadFile("scene.m3g", options);
    }

    int32_t loadFile(const std::string& name, int32_t options = 0) {
        if (scene) {
            sceneContextFree(std::move(scene));
        }
        messages.clear();
        fractions.clear();
        auto config = sceneTestConfigNew(options, folder.string() + "/", name,
                                         folder.string() + "/", 0, 480, 640, 0);
        scene = sceneContextNew(*config);
        return readScene(
            *scene, [this](SceneContext&, float fraction) { fractions.push_back(fraction); },
            &stats);
    }

    int countMessages(const std::string& start) const {
        int count = 0;
        for (const std::string& m : messages) {
            count += m.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    HeadlessGl gl{64, 64};
    std::filesystem::path folder;
    std::unique_ptr<SceneContext> scene;
    std::vector<std::string> messages;
    std::vector<float> fractions;
    M3gReadStats stats;
};

// Objects every textured mesh needs: an external image reference (added first, as the writer
// requires), its Texture2D and an Appearance using it.
struct TexturedAppearance {
    m3gw::ObjectIndex image = 0;
    m3gw::ObjectIndex texture = 0;
    m3gw::ObjectIndex appearance = 0;
};

inline TexturedAppearance addTexturedAppearance(m3gw::Writer& w, m3gw::ObjectIndex image) {
    TexturedAppearance t;
    t.image = image;
    t.texture = w.addTexture2D({.image = image});
    t.appearance = w.addAppearance({.textures = {t.texture}});
    return t;
}

// A vertex buffer of 16-bit positions (x, y, z per vertex, file units).
inline m3gw::ObjectIndex addPositions(m3gw::Writer& w, std::vector<int32_t> xyz) {
    const auto array =
        w.addVertexArray({.componentSize = 2, .componentCount = 3, .values = std::move(xyz)});
    return w.addVertexBuffer({.positions = array});
}

inline m3gw::ObjectIndex addOneStrip(m3gw::Writer& w, uint32_t length = 3) {
    return w.addTriangleStripArray({.stripLengths = {length}});
}

}  // namespace brisquel::testing
