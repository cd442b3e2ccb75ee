// The Swapbuffers test through the real runner against a bare clear-and-swap loop on the same
// window system in the same process: how much of the frame rate the runner keeps.
// BRISQUEL_BENCH_WINDOW=x11 measures on X11 (default headless); BRISQUEL_BENCH_SIZE=WxH.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/factory.h"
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

// Frames per second of clear-and-swap with nothing around it but the clock.
double bareLoopFps(WindowSystem& windowSystem) {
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
    uint32_t elapsed = 0;
    do {
        glClearColorx(rand() % 65535, rand() % 65535, rand() % 65535, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(graphics.display, graphics.surface);
        windowSystem.afterSwap();
        ++frames;
        elapsed = tickCount() - start;
    } while (elapsed < LOOP_MS);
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

}  // namespace
}  // namespace brisquel

BENCHMARK_MAIN();
