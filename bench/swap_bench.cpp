// The Swapbuffers test through the real runner against a bare clear-and-swap loop on the same
// window system in the same process: how much of the frame rate the runner keeps.
// BRISQUEL_BENCH_WINDOW=x11 measures on X11 (default headless); BRISQUEL_BENCH_SIZE=WxH.
// SwapStampCost: the same bare loop with and without the runner's frame stamps, interleaved;
// BRISQUEL_BENCH_FRAMES=N makes each loop draw N frames instead of running ten seconds, for
// counting instructions under callgrind (--benchmark_filter=SwapStampCost/0 or /1).
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/factory.h"
#include "core/frame_times.h"
#include "core/gl_state.h"
#include "core/runner.h"
#include "platform/clock.h"
#include "platform/window_system.h"

namespace brisquel {
namespace {

constexpr uint32_t LOOP_MS = 10000;  // as long as the Swapbuffers test runs

std::unique_ptr<WindowSystem> benchWindowSystem() {
    const char* window = std::getenv("BRISQUEL_BENCH_WINDOW");
    const WindowSystemBackend* backend =
        chooseWindowSystem(window != nullptr ? window : "headless");
    if (backend == nullptr) {
        backend = findWindowSystem("headless");
    }
    WindowSystemOptions options;
    options.terminalTap = false;
    if (const char* size = std::getenv("BRISQUEL_BENCH_SIZE")) {
        std::sscanf(size, "%dx%d", &options.width, &options.height);
    }
    return backend->make(options);
}

// Frames a loop draws when a fixed count is asked for (0: run for LOOP_MS).
uint32_t fixedFrames() {
    const char* frames = std::getenv("BRISQUEL_BENCH_FRAMES");
    return frames != nullptr ? static_cast<uint32_t>(std::strtoul(frames, nullptr, 10)) : 0;
}

// Frames per second of clear-and-swap with nothing around it but the clock, and with `stamps`
// the runner's nanosecond stamp of every frame.
double bareLoopFps(WindowSystem& windowSystem, FrameTimeRecorder* stamps = nullptr) {
    GraphicsContext graphics;
    if (!windowSystem.createWindow() || !initGraphics(windowSystem, graphics)) {
        return 0;
    }
    eglSwapInterval(graphics.display, 0);
    // The state the Swapbuffers test starts from, so only the loop around it differs.
    resetGlState();
    glClearColorx(0, 0, 0, 0);
    uint32_t frames = 0;
    const uint32_t start = tickCount();
    const uint32_t wanted = fixedFrames();
    uint32_t elapsed = 0;
    if (stamps != nullptr) {
        stamps->start(nanoClock());
    }
    do {
        glClearColorx(rand() % 65535, rand() % 65535, rand() % 65535, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(graphics.display, graphics.surface);
        windowSystem.afterSwap();
        if (stamps != nullptr) {
            stamps->stamp(nanoClock());
        }
        ++frames;
        elapsed = tickCount() - start;
    } while (wanted > 0 ? frames < wanted : elapsed < LOOP_MS);
    elapsed = elapsed > 0 ? elapsed : 1;
    shutdownGraphics(graphics);
    windowSystem.destroyWindow();
    return frames * 1000.0 / elapsed;
}

// Frames per second of test 100 run by the runner (its frames over its ten seconds).
double runnerFps(WindowSystem& windowSystem) {
    SelectionList selection;
    const TestId swap[] = {100};
    selectionListFill(selection, swap);
    RunSettings settings;
    settings.windowSystem = &windowSystem;
    settings.makeDescriptor = makeTestDescriptor;
    if (runBenchmark(selection, settings) != 1 || programResultsStore()->resultCount != 1) {
        return 0;
    }
    const TestResult& result = *programResultsStore()->results[0];
    return result.value * 1000.0 / result.durationMs;
}

void SwapRunnerAgainstBareLoop(benchmark::State& state) {
    std::unique_ptr<WindowSystem> windowSystem = benchWindowSystem();
    // Bare, runner, bare: the two bare loops bracket the runner, so a change in the machine's
    // load during the measurement shows as a spread between them.
    double bareBefore = 0;
    double bareAfter = 0;
    double runner = 0;
    for (auto _ : state) {
        bareBefore = bareLoopFps(*windowSystem);
        runner = runnerFps(*windowSystem);
        bareAfter = bareLoopFps(*windowSystem);
    }
    const double bare = (bareBefore + bareAfter) / 2;
    if (bare <= 0 || runner <= 0) {
        state.SkipWithError("graphics set-up failed");
        return;
    }
    state.counters["bare_fps"] = bare;
    state.counters["bare_spread"] = std::abs(bareBefore - bareAfter) / bare;
    state.counters["runner_fps"] = runner;
    state.counters["runner_share"] = runner / bare;
    std::printf("%s: bare loop %.1f / %.1f fps, runner %.1f fps, runner keeps %.1f%%\n",
                windowSystem->name(), bareBefore, bareAfter, runner, 100.0 * runner / bare);
}

BENCHMARK(SwapRunnerAgainstBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Argument 0: stamps off, 1: on, 2: both interleaved (off, on, off, on) with their ratio.
void SwapStampCost(benchmark::State& state) {
    std::unique_ptr<WindowSystem> windowSystem = benchWindowSystem();
    FrameTimeRecorder stamps;
    const int64_t mode = state.range(0);
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        if (mode == 0) {
            without = bareLoopFps(*windowSystem);
        } else if (mode == 1) {
            with = bareLoopFps(*windowSystem, &stamps);
        } else {
            without = bareLoopFps(*windowSystem);
            with = bareLoopFps(*windowSystem, &stamps);
            without = (without + bareLoopFps(*windowSystem)) / 2;
            with = (with + bareLoopFps(*windowSystem, &stamps)) / 2;
        }
    }
    state.counters["fps_without"] = without;
    state.counters["fps_with"] = with;
    if (mode == 2 && without > 0) {
        state.counters["with_share"] = with / without;
        std::printf("%s: %.1f fps without stamps, %.1f with: %.2f%%\n", windowSystem->name(),
                    without, with, 100.0 * with / without);
    }
}

BENCHMARK(SwapStampCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace brisquel

BENCHMARK_MAIN();
