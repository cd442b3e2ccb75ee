// The car-scene tests: one frame (update, render, glFinish) of each light set-up, shading and
// texture set-up on the headless Mesa context at 240 x 320, and the processor time of the
// texture resampling the size tests do at init (256 x 256 to 64 x 64 ... 1024 x 1024).
// BRISQUEL_BENCH_DATA=DIR overrides the data folder (default: the build tree's data/).
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "benchmarks/factory.h"
#include "benchmarks/synthetic/texture_resample.h"
#include "core/run_environment.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// Times one car test, or one texture resize, per benchmark case. A frame case builds its own GL
// context, run environment and test instance, initialises the test once outside the timing, then
// repeats update, render and glFinish. The resize case works on plain pixel memory and needs no
// context. The data folder handed to the environment ends in a slash whether it comes from the
// variable or the build tree.
std::string dataFolder() {
    if (const char* data = std::getenv("BRISQUEL_BENCH_DATA")) {
        return std::string(data) + "/";
    }
    return std::string(BRISQUEL_BENCH_BINARY_DIR) + "/data/";
}

void frames(benchmark::State& state) {
    const TestId id = static_cast<TestId>(state.range(0));
    // Declared before the environment and the descriptor, so the context is destroyed after both
    // of them.
    testing::HeadlessGl gl(240, 320);
    const auto env = runEnvironmentCreate(dataFolder(), "/prog/", 240, 320, 0);
    std::unique_ptr<TestDescriptor> descriptor = makeTestDescriptor(id);
    // Checked before create runs, so this return has no instance to destroy, unlike the init
    // failure below.
    if (!gl.ok() || descriptor == nullptr) {
        state.SkipWithError("no GL context or no such test");
        return;
    }
    descriptor->instance = descriptor->create(id, env.get());
    if (descriptor->init(descriptor->instance, &gl.graphics()) != 0) {
        state.SkipWithError("init failed (is the data folder built?)");
        descriptor->destroy(descriptor->instance);
        return;
    }
    uint32_t elapsed = 0;
    for (auto _ : state) {
        // Scene time advances 16 ms a frame and wraps at 10000, so frame 625 starts again from 0.
        descriptor->update(descriptor->instance, elapsed % 10000u);
        descriptor->render(descriptor->instance);
        // Waits until the drawing is done; without it an iteration could end with work still
        // queued.
        glFinish();
        elapsed += 16;
    }
    // Each frame counts as 10216 triangles; kIsRate divides the total by the elapsed time.
    state.counters["triangles/s"] = benchmark::Counter(
        10216.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    descriptor->destroy(descriptor->instance);
}
BENCHMARK(frames)
    ->ArgName("test")
    ->Args({600})
    ->Args({601})
    ->Args({602})
    ->Args({603})
    ->Args({604})
    ->Args({605})
    ->Args({606})
    ->Args({700})
    ->Args({705})
    ->Args({706})
    ->Args({710})
    ->Args({800})
    ->Args({801})
    ->Args({802})
    ->Args({803})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void resample(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    Image source;
    source.width = 256;
    source.height = 256;
    source.bytesPerPixel = 3;
    source.pixels = std::make_unique<uint8_t[]>(256 * 256 * 3);
    for (int i = 0; i < 256 * 256 * 3; ++i) {
        // The cast keeps the low eight bits: i = 37 gives 259, stored as 3.
        source.pixels[i] = static_cast<uint8_t>(i * 7);
    }
    // The argument is a percentage, so 25 becomes 0.25 and a side of 64.
    const int32_t side = textureScaledSide(256, scale);
    for (auto _ : state) {
        std::vector<uint8_t> out = textureResamplePixels(source, side, side, scale);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(resample)
    ->ArgName("scale_percent")
    ->Arg(25)
    ->Arg(50)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brisquel

BENCHMARK_MAIN();
