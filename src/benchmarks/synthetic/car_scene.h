// What the lighting, triangle and texture tests share: the car scene they load (only for its
// two meshes and its camera), its ten-second run and the triangle rate over a fixed count per
// frame. Depends on the scene context and the core records.
#pragma once

#include <cstdint>
#include <memory>

#include "core/run_environment.h"
#include "core/test_id.h"
#include "core/test_result.h"
#include "scene/mesh.h"
#include "scene/scene_context.h"

namespace brisquel {

inline constexpr const char* CAR_SCENE_FILE = "texturedcar2n.m3g";
inline constexpr int32_t CAR_SCENE_OPTIONS = SCENE_VERTEX_COLORS | SCENE_RESERVED_20;  // 0x28
inline constexpr int32_t CAR_SCENE_DURATION_MS = 10000;
inline constexpr int32_t CAR_MESH_A_ID = 13;
inline constexpr int32_t CAR_MESH_B_ID = 21;
// The two car meshes are taken to have this many triangles; index counts are not consulted.
inline constexpr uint32_t CAR_TRIANGLES_PER_FRAME = 10216;

// A context for the car scene with the option word given, never turned (portrait 0).
std::unique_ptr<SceneContext> carSceneCreate(const RunEnvironment& env, int32_t options);

// frames x 10216 / (durationMs / 1000), truncating, held at INT32_MAX when larger than a result
// can carry. A duration below one second has no whole seconds to divide by and gives 0.
int32_t carTriangleRate(int32_t frames, int32_t durationMs);

// The TrianglesPerSecond result of a test that drew `frames` frames of the car scene.
std::unique_ptr<TestResult> carRateResult(TestId id, int32_t frames, const SceneContext& scene);

// 1 while elapsedMs is below the configured duration (unsigned), else 0.
int32_t carSceneUpdate(const SceneContext& scene, uint32_t elapsedMs);

// Whether a mesh can be drawn from client arrays with the arrays named: a scene file without
// the expected meshes (or with meshes lacking an array) is drawn without them.
bool carMeshDrawable(const Mesh* mesh, bool needTexCoords, bool needNormals);

}  // namespace brisquel
