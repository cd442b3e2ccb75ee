// Frames of the PRO scene (300: software skinning, 301: buffer objects and point sizes) at
// 480 x 640 on the headless Mesa context: the whole frame (update, render, glFinish; wall
// time) beside the processor time of the update and of the engine's own work in render (view,
// clip planes, shadow matrix, culling of every row, software skinning). The engine's work is
// repeated outside render with the same calls so that it can be timed apart from the driver.
// BRISQUEL_BENCH_DATA=DIR overrides the data folder (default: the build tree's data/).
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "benchmarks/scene/scene_test.h"
#include "core/run_environment.h"
#include "m3g/scene_load.h"
#include "scene/buckets.h"
#include "scene/culling.h"
#include "scene/scene_frame.h"
#include "scene/scene_setup.h"
#include "scene/skinning.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;
constexpr uint32_t kFrameMs = 40;
constexpr int kFrames = 1000;  // 40 s of the 50 s scene

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string dataFolder() {
    if (const char* data = std::getenv("BRISQUEL_BENCH_DATA")) {
        return std::string(data) + "/";
    }
    return std::string(BRISQUEL_BENCH_BINARY_DIR) + "/data/";
}

// What sceneRender computes on the processor, without its GL calls.
int engineWork(SceneContext& scene) {
    const Mat4& w = scene.cameraNode->world;
    mat4LookAt(w[12], w[13], w[14], w[12] - w[8], w[13] - w[9], w[14] - w[10], w[4], w[5], w[6],
               scene.view);
    if (scene.portrait == 1) {
        for (size_t c = 0; c < 4; ++c) {
            const Fixed x = scene.view[4 * c];
            scene.view[4 * c] = -scene.view[4 * c + 1];
            scene.view[4 * c + 1] = x;
        }
    }
    frustumFromMatrices(scene.frustum, scene.view, scene.projection);
    if (const SceneLight* light = scene.lights.positionalLight) {
        const Mat4& l = light->node->world;
        mat4PlanarShadow(scene.shadowMatrix, Vec3{l[12], l[13], l[14]});
    }
    int visible = 0;
    if (scene.caps.hasMatrixPalette == 0) {
        for (const auto& mesh : scene.meshes.meshes) {
            const int64_t now = scene.nowMs;
            if (mesh->kind == MESH_SKINNED && mesh->node->animStartMs <= now &&
                now <= mesh->node->animEndMs && frustumTestSphere(scene.frustum, mesh->sphere)) {
                skinUpdateSoftware(*mesh);
            }
        }
    }
    for (int row : {ROW_MOVING_RGB, ROW_STATIC_RGB, ROW_MOVING_RGBA, ROW_STATIC_RGBA}) {
        const bool moving = row == ROW_MOVING_RGB || row == ROW_MOVING_RGBA;
        for (const RenderBucket& bucket : scene.bucketRows[static_cast<size_t>(row)]) {
            for (const BucketNode& node : bucket.nodes) {
                visible +=
                    frustumTestBox(scene.frustum, node.mesh->box,
                                   moving ? &node.mesh->node->world : nullptr, moving ? 0 : 1);
            }
        }
    }
    // The skinned row is tested twice: once for the shadow pass, once for drawing.
    for (int pass = 0; pass < 2; ++pass) {
        for (const RenderBucket& bucket : scene.bucketRows[ROW_SKINNED_RGB]) {
            for (const BucketNode& node : bucket.nodes) {
                visible += frustumTestSphere(scene.frustum, node.mesh->sphere);
            }
        }
    }
    return visible;
}

void ProSceneFrame(benchmark::State& state) {
    const auto id = static_cast<TestId>(state.range(0));
    testing::HeadlessGl gl(kWidth, kHeight);
    if (!gl.ok()) {
        state.SkipWithError("no headless OpenGL ES context");
        return;
    }
    const auto env = runEnvironmentCreate(dataFolder(), "/prog/", kWidth, kHeight, 0);
    std::unique_ptr<SceneContext> scene = proSceneCreate(id, *env);
    if (sceneContextInit(*scene, &gl.graphics()) != 0) {
        state.SkipWithError(("cannot load the scene from " + dataFolder()).c_str());
        sceneContextFree(std::move(scene));
        return;
    }
    double updateMs = 0;
    double engineMs = 0;
    double renderMs = 0;  // the render call on this thread, the driver's share of it included
    double frameMs = 0;
    int frames = 0;
    uint32_t clock = 0;
    for (auto _ : state) {
        const double start = wallMs();
        const double cpu0 = threadCpuMs();
        sceneUpdate(*scene, clock);
        const double cpu1 = threadCpuMs();
        sceneRender(*scene);
        const double cpuRender = threadCpuMs();
        glFinish();
        const double end = wallMs();
        const double cpu2 = threadCpuMs();
        benchmark::DoNotOptimize(engineWork(*scene));
        const double cpu3 = threadCpuMs();
        updateMs += cpu1 - cpu0;
        renderMs += cpuRender - cpu1;
        engineMs += cpu3 - cpu2;
        frameMs += end - start;
        ++frames;
        clock += kFrameMs;
    }
    state.counters["frame_ms"] = frameMs / frames;
    state.counters["update_cpu_ms"] = updateMs / frames;
    state.counters["engine_cpu_ms"] = engineMs / frames;
    state.counters["render_call_cpu_ms"] = renderMs / frames;
    state.counters["engine_share_pct"] = 100.0 * (updateMs + engineMs) / frameMs;
    state.counters["fps"] = 1000.0 * frames / frameMs;
    sceneContextFree(std::move(scene));
}

BENCHMARK(ProSceneFrame)->Arg(300)->Arg(301)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brisquel

BENCHMARK_MAIN();
