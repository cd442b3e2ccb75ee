// Tests 700 to 710: triangles per second of the two spinning, textured car meshes with each
// texture filter (700-705) or with the textures resampled to 64 ... 1024 texels a side
// (706-710), for ten seconds. Depends on the car scene helpers, the resampling and the scene
// engine (set-up, view).
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <memory>

#include "benchmarks/owned_scene.h"
#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "scene/scene_context.h"

namespace brisquel {

// One class for all eleven: the constructor picks the id's settings row.
class TextureTest {
  public:
    TextureTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    void render();
    std::unique_ptr<TestResult> finish();

    const SceneContext& scene() const { return *scene_; }

  private:
    TestId testId_ = 0;
    OwnedScene scene_;
    Mesh* meshA_ = nullptr;  // id 13, drawn second
    Mesh* meshB_ = nullptr;  // id 21, drawn first
    int32_t frame_ = 0;
};

// Init's failure code when GL_MAX_TEXTURE_SIZE is below what 709 or 710 needs.
inline constexpr int32_t TEXTURE_SIZE_NOT_SUPPORTED = 4;

struct TextureTestSettings {
    int32_t options;  // scene option word
    GLenum minFilter;
    GLenum magFilter;
    float scale;        // 0: the textures are not resampled
    int32_t needsSize;  // the GL_MAX_TEXTURE_SIZE the test needs; 0 for none
};

// The row of an id of 700 to 710; null for any other.
const TextureTestSettings* textureTestSettings(TestId id);

// 0, or TEXTURE_SIZE_NOT_SUPPORTED when the maximum texture size is too small for the test.
int32_t textureTestSizeCheck(TestId id, int32_t maxTextureSize);

// Where init learns GL_MAX_TEXTURE_SIZE. Null (the default) asks GL; a test installs a
// source to run on an implementation with a smaller limit than the one at hand.
using MaxTextureSizeSource = int32_t (*)();
void textureTestSetMaxSizeSource(MaxTextureSizeSource source);

extern const TestOperations TextureTestOperations;  // 700 to 710

}  // namespace brisquel
