// The scene a test loads and draws: its configuration, option and content words, what the GL
// implementation offers, the camera values, and the lists of nodes, meshes, lights and
// textures with the render bucket rows. Depends on core/, math/, texture/ and the scene
// records of transform.h, mesh.h, light.h and particle_system.h.
#pragma once

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graphics_context.h"
#include "core/run_environment.h"
#include "math/mat4.h"
#include "scene/light.h"
#include "scene/mesh.h"
#include "scene/particle_system.h"
#include "scene/texture_container.h"
#include "scene/transform.h"

namespace brisquel {

// Bits of the option word, fixed per test.
enum SceneOptions : int32_t {
    SCENE_MIPMAPS = 0x01,
    SCENE_LIGHTING = 0x02,
    SCENE_SHADOWS = 0x04,
    SCENE_VERTEX_COLORS = 0x08,
    SCENE_PARTICLES = 0x10,
    SCENE_RESERVED_20 = 0x20,  // carried by some tests, tested by nothing
};

// Bits of the content word, OR-ed in by the loader.
enum SceneContent : int32_t {
    CONTENT_LIGHTS = 0x16,  // 0x02 is the bit the engine tests
    CONTENT_LIGHT_BIT = 0x02,
    CONTENT_COLORS = 0x08,
    CONTENT_NORMALS = 0x20,
};

struct SceneTestConfig {
    std::unique_ptr<RunEnvironment> environment;
    int32_t options = 0;  // SceneOptions bits
    std::string fileName;  // inside the data folder, e.g. "map.m3g"
    int32_t durationMs = 0;
};

// Not in the system's glext.h.
using PointSizePointerOesFn = void (*)(GLenum type, GLsizei stride, const void* pointer);

struct GlCapabilities {
    void (*glCurrentPaletteMatrixOES)(GLuint index) = nullptr;
    void (*glLoadPaletteFromModelViewMatrixOES)() = nullptr;
    void (*glMatrixIndexPointerOES)(GLint size, GLenum type, GLsizei stride,
                                    const void* pointer) = nullptr;
    void (*glWeightPointerOES)(GLint size, GLenum type, GLsizei stride,
                               const void* pointer) = nullptr;
    PointSizePointerOesFn glPointSizePointerOES = nullptr;
    uint8_t hasMatrixPalette = 0;
    uint8_t useVbo = 0;
    uint8_t hasPointSizeArray = 0;
    int32_t maxVertexUnits = 0;
    int32_t maxPaletteMatrices = 0;
    float glVersion = 1.0f;
};

// Values of the active camera; near and far in scene units (file value x 0.01).
struct CameraParams {
    float near = 0.0f;
    float far = 0.0f;
    float aspect = 0.0f;  // the file's; the viewport's ratio is used instead
    float fovY = 0.0f;    // degrees
};

struct BucketNode {
    Mesh* mesh = nullptr;  // may be null (a missing mesh of rows 6 and 7); skipped when drawn
};

// The meshes drawn with one texture, in the order they were added.
struct RenderBucket {
    Texture* texture = nullptr;
    SceneContext* scene = nullptr;
    std::vector<BucketNode> nodes;
};

inline constexpr int SCENE_BUCKET_ROWS = 16;

struct SceneContext {
    int32_t testId = 0;
    std::unique_ptr<SceneTestConfig> config;
    int32_t options = 0;  // config's option word, copied when the context is made
    int32_t content = 0;  // SceneContent bits of what the file holds
    GraphicsContext* graphics = nullptr;  // not owned
    GlCapabilities caps{};
    int32_t es11 = 0;
    int32_t portrait = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t nowMs = 0;
    int32_t frames = 0;
    Mat4 view{};
    Mat4 projection{};
    Mat4 shadowMatrix{};
    Frustum frustum{};
    CameraParams camera{};
    Transform* cameraNode = nullptr;  // not owned
    int32_t cameraId = 0;
    TextureContainer textures;
    LightList lights;
    MeshList meshes;
    TransformList transforms;
    ParticleSystem particles;
    // Rows 0 to 7 are built at set-up; an empty row is the absent one.
    std::array<std::vector<RenderBucket>, SCENE_BUCKET_ROWS> bucketRows;
};

std::unique_ptr<SceneTestConfig> sceneTestConfigNew(int32_t options, const std::string& dataFolder,
                                                    const std::string& fileName,
                                                    const std::string& programFolder,
                                                    int32_t durationMs, int32_t screenWidth,
                                                    int32_t screenHeight, int32_t reserved);
// Replaces destination's environment, file name, option word and duration by copies of
// source's.
void sceneTestConfigCopy(SceneTestConfig& destination, const SceneTestConfig& source);
void sceneTestConfigFree(std::unique_ptr<SceneTestConfig> config);

// The caller keeps its configuration; the context holds a copy.
std::unique_ptr<SceneContext> sceneContextNew(const SceneTestConfig& config);
// Releases everything in the documented order; GL objects are deleted, so the scene's GL
// context must be current when the scene holds any. Null is accepted.
void sceneContextFree(std::unique_ptr<SceneContext> scene);

}  // namespace brisquel
