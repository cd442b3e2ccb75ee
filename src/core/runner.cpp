#include "core/runner.h"

#include <algorithm>
#include <exception>
#include <new>

#include "core/catalogue.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/stop_signal.h"

namespace brisquel {
namespace {

// Test time between two TestRunning reports.
constexpr uint32_t PROGRESS_STEP_MS = 250;

void report(const RunSettings& settings, RunProgress& progress, RunPhase phase, uint32_t elapsedMs,
            const TestResult* result) {
    if (settings.progress == nullptr) {
        return;
    }
    progress.phase = phase;
    progress.elapsedMs = elapsedMs;
    progress.result = result;
    settings.progress(progress, settings.progressUser);
}

// Stores the test's result and tells the caller about it.
void storeResult(const RunSettings& settings, RunProgress& progress, ResultsStore& store,
                 std::unique_ptr<TestResult> result, uint32_t elapsedMs) {
    const int32_t before = store.resultCount;
    appendResult(store, std::move(result));
    const TestResult* stored =
        store.resultCount > before ? store.results[static_cast<size_t>(before)].get() : nullptr;
    report(settings, progress, RunPhase::TestFinished, elapsedMs, stored);
}

// Sets the swap interval of the current surface; the runner paces nothing itself. Warns once
// per run when the window system will pace the swaps anyway.
void applySwapInterval(const WindowSystem& windowSystem, const GraphicsContext& graphics,
                       int32_t interval, bool& warned) {
    EGLint minimum = 0;
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_MIN_SWAP_INTERVAL, &minimum);
    const bool accepted = eglSwapInterval(graphics.display, interval) == EGL_TRUE;
    if ((!accepted || minimum > interval) && windowSystem.presentsFrames() && !warned) {
        warned = true;
        showInfo("The window system does not offer swap interval " + std::to_string(interval) +
                 "; frame rates may be capped by the display's refresh.");
    }
}

enum class TestEnd { Next, Stop, ContextLost };

// The frame loop of one initialised test; its result (Skipped after a tap or a stop). Sets
// `stop` when the whole run must end.
std::unique_ptr<TestResult> runFrames(TestDescriptor& descriptor, const RunSettings& settings,
                                      GraphicsContext& graphics, RunProgress& progress,
                                      uint32_t& elapsed, bool& stop) {
    WindowSystem& windowSystem = *settings.windowSystem;
    uint32_t nextReport = 0;
    const uint32_t start = tickCount();
    for (;;) {
        const WindowEvent event = windowSystem.poll();
        if (event != WindowEvent::None) {
            stop = event == WindowEvent::Stop;
            if (stop) {
                requestStop();  // one flag for every way of stopping, so callers can tell
            }
            return makeSkippedResult(descriptor.testId);
        }
        elapsed = tickCount() - start;
        const int32_t more = descriptor.update(descriptor.instance, elapsed);
        descriptor.render(descriptor.instance);
        eglSwapBuffers(graphics.display, graphics.surface);
        windowSystem.afterSwap();
        if (elapsed >= nextReport) {
            nextReport = elapsed + PROGRESS_STEP_MS;
            report(settings, progress, RunPhase::TestRunning, elapsed, nullptr);
        }
        if (more == 0) {
            return descriptor.finish(descriptor.instance);
        }
    }
}

// A test whose set-up or frame ran out of memory (or failed in any other way that the test
// did not handle itself) is Failed; the run goes on with the next test.
std::unique_ptr<TestResult> failedByException(TestId testId, int32_t code, const char* what) {
    showError(std::string(testName(testId)) + ": " + what + "; the test is recorded as Failed.");
    return makeFailedResult(testId, code);
}

// One test from descriptor to released descriptor.
TestEnd runOneTest(TestId id, const RunSettings& settings, const RunEnvironment& environment,
                   GraphicsContext& graphics, ResultsStore& store, RunProgress& progress,
                   bool& swapWarned) {
    WindowSystem& windowSystem = *settings.windowSystem;
    report(settings, progress, RunPhase::TestStarting, 0, nullptr);
    std::unique_ptr<TestDescriptor> descriptor = settings.makeDescriptor(id);
    if (descriptor == nullptr) {
        // Only a caller that bypasses the catalogue gets here; the id still leaves a result.
        storeResult(settings, progress, store, makeSkippedResult(id), 0);
        return TestEnd::Next;
    }
    const TestId testId = descriptor->testId;
    std::unique_ptr<TestResult> result;
    bool created = false;
    bool initFailed = false;
    bool stop = false;
    uint32_t elapsed = 0;
    try {
        descriptor->instance = descriptor->create(testId, &environment);
        created = true;
        const int32_t code = descriptor->init(descriptor->instance, &graphics);
        if (code != 0) {
            result = makeFailedResult(testId, code);
            initFailed = true;
        } else {
            result = runFrames(*descriptor, settings, graphics, progress, elapsed, stop);
        }
    } catch (const std::bad_alloc&) {
        result = failedByException(testId, TEST_ERROR_OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception& error) {
        result = failedByException(testId, TEST_ERROR_EXCEPTION, error.what());
    }
    const int32_t before = store.resultCount;
    appendResult(store, std::move(result));
    if (created) {
        try {
            descriptor->destroy(descriptor->instance);
        } catch (const std::exception&) {
            // What it had not released yet is lost; the run itself goes on.
        }
    }
    descriptor.reset();
    if (initFailed) {
        // A test that failed its own set-up drew nothing: the context stays for the next one.
        report(settings, progress, RunPhase::TestFinished, 0,
               store.resultCount > before ? store.results[static_cast<size_t>(before)].get()
                                          : nullptr);
        return TestEnd::Next;
    }
    // The next test gets a fresh context; after the last one nothing would use it.
    const bool last = progress.testIndex == progress.testCount;
    const bool contextMade = last || recreateContext(graphics, settings.makeContext) == 0;
    if (contextMade && !last) {
        applySwapInterval(windowSystem, graphics, settings.swapInterval, swapWarned);
    }
    report(settings, progress, RunPhase::TestFinished, elapsed,
           store.resultCount > before ? store.results[static_cast<size_t>(before)].get() : nullptr);
    if (!contextMade) {
        return TestEnd::ContextLost;
    }
    return stop ? TestEnd::Stop : TestEnd::Next;
}

}  // namespace

void selectionListClear(SelectionList& list) {
    list.slots.fill(TEST_LIST_END);
}

void selectionListFill(SelectionList& list, std::span<const TestId> ids) {
    selectionListClear(list);
    size_t slot = 0;
    for (const CatalogueEntry& entry : catalogueTests()) {
        if (slot < list.slots.size() && std::find(ids.begin(), ids.end(), entry.id) != ids.end()) {
            list.slots[slot++] = entry.id;
        }
    }
}

int selectionListLength(const SelectionList& list) {
    int length = 0;
    while (length < SELECTION_SLOTS && list.slots[static_cast<size_t>(length)] != TEST_LIST_END) {
        ++length;
    }
    return length;
}

GraphicsContext& programGraphicsContext() {
    static GraphicsContext graphics;
    return graphics;
}

int initGraphics(WindowSystem& windowSystem, GraphicsContext& graphics, ContextMaker makeContext) {
    eglGetError();  // an error left by an earlier run is not this set-up's
    graphics.display = windowSystem.eglDisplay();
    if (eglGetError() != EGL_SUCCESS || graphics.display == EGL_NO_DISPLAY) {
        showError(std::string(windowSystem.eglDisplayCall()) + " failed");
        return 0;
    }
    EGLint major = 0;
    EGLint minor = 0;
    eglInitialize(graphics.display, &major, &minor);
    if (eglGetError() != EGL_SUCCESS) {
        showError("eglInitialize failed");
        return 0;
    }
    graphics.eglMajor = major;
    graphics.eglMinor = minor;
    EGLint count = 0;
    eglGetConfigs(graphics.display, nullptr, 0, &count);
    if (eglGetError() != EGL_SUCCESS) {
        showError("eglGetConfigs failed");
        return 0;
    }
    const EGLint request[] = {EGL_DEPTH_SIZE, 16, EGL_SURFACE_TYPE, windowSystem.surfaceTypeBit(),
                              EGL_NONE};
    if (!eglChooseConfig(graphics.display, request, &graphics.config, 1, &count) || count != 1) {
        return 0;
    }
    graphics.context = makeContext(graphics.display, graphics.config, EGL_NO_CONTEXT, nullptr);
    if (graphics.context == EGL_NO_CONTEXT) {
        showError("eglCreateContext failed");
        return 0;
    }
    graphics.surface = windowSystem.createSurface(graphics.display, graphics.config);
    if (graphics.surface == EGL_NO_SURFACE) {
        showError(std::string(windowSystem.surfaceCall()) + " failed");
        return 0;
    }
    eglMakeCurrent(graphics.display, graphics.surface, graphics.surface, graphics.context);
    if (eglGetError() != EGL_SUCCESS) {
        showError("eglMakeCurrent failed");
        return 0;
    }
    return 1;
}

int recreateContext(GraphicsContext& graphics, ContextMaker makeContext) {
    eglMakeCurrent(graphics.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(graphics.display, graphics.context);
    eglGetError();  // only what the new context does counts
    graphics.context = makeContext(graphics.display, graphics.config, EGL_NO_CONTEXT, nullptr);
    if (graphics.context == EGL_NO_CONTEXT || eglGetError() != EGL_SUCCESS) {
        if (graphics.context != EGL_NO_CONTEXT) {
            eglDestroyContext(graphics.display, graphics.context);
        }
        graphics.context = EGL_NO_CONTEXT;
        return -1;
    }
    eglMakeCurrent(graphics.display, graphics.surface, graphics.surface, graphics.context);
    if (eglGetError() != EGL_SUCCESS) {
        return -1;
    }
    return 0;
}

void shutdownGraphics(GraphicsContext& graphics) {
    if (graphics.display != EGL_NO_DISPLAY) {
        eglMakeCurrent(graphics.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (graphics.context != EGL_NO_CONTEXT) {
            eglDestroyContext(graphics.display, graphics.context);
        }
        if (graphics.surface != EGL_NO_SURFACE) {
            eglDestroySurface(graphics.display, graphics.surface);
        }
        eglTerminate(graphics.display);
    }
    graphics = GraphicsContext{};
}

int runBenchmark(const SelectionList& selection, const RunSettings& settings) {
    if (settings.windowSystem == nullptr || settings.makeDescriptor == nullptr ||
        settings.makeContext == nullptr) {
        return RUN_SETUP_FAILED;
    }
    WindowSystem& windowSystem = *settings.windowSystem;
    if (!windowSystem.createWindow()) {
        return RUN_SETUP_FAILED;
    }
    const std::string data =
        settings.dataFolder.empty() ? defaultDataFolder() : settings.dataFolder;
    installStopHandler();

    GraphicsContext& graphics = programGraphicsContext();
    if (!initGraphics(windowSystem, graphics, settings.makeContext)) {
        // Nothing here waits for a tap to close the window, so everything made is taken down.
        shutdownGraphics(graphics);
        windowSystem.destroyWindow();
        removeStopHandler();
        return RUN_SETUP_FAILED;
    }
    bool swapWarned = false;
    applySwapInterval(windowSystem, graphics, settings.swapInterval, swapWarned);

    std::unique_ptr<ResultsStore>& store = programResultsStore();
    store.reset();
    store = resultsStoreCreate();
    fillStore(*store, graphics);
    store->screenWidth = windowSystem.screenWidth();
    store->screenHeight = windowSystem.screenHeight();

    auto environment = runEnvironmentCreate(data, programFolder(), windowSystem.screenWidth(),
                                            windowSystem.screenHeight(), 0);

    RunProgress progress{};
    progress.testCount = selectionListLength(selection);
    bool stopped = false;
    bool contextLost = false;
    for (int i = 0; i < progress.testCount; ++i) {
        const TestId id = selection.slots[static_cast<size_t>(i)];
        progress.testIndex = i + 1;
        progress.testId = id;
        progress.testName = testName(id);
        progress.nominalMs = nominalDurationMs(id);
        if (contextLost) {
            // Without a context a test would draw into nothing and still count its frames.
            storeResult(settings, progress, *store, makeFailedResult(id, ERROR_CONTEXT_LOST), 0);
            continue;
        }
        stopped = stopped || stopRequested();
        if (stopped) {
            storeResult(settings, progress, *store, makeSkippedResult(id), 0);
            continue;
        }
        const TestEnd end =
            runOneTest(id, settings, *environment, graphics, *store, progress, swapWarned);
        stopped = end == TestEnd::Stop;
        if (end == TestEnd::ContextLost) {
            contextLost = true;
            showError("The graphics context could not be made again after " +
                      std::string(testName(id)) + "; the remaining tests were not run.");
        }
    }

    environment.reset();
    // EGL goes before the window its surface lives on.
    shutdownGraphics(graphics);
    windowSystem.destroyWindow();
    removeStopHandler();
    return contextLost ? RUN_CONTEXT_LOST : RUN_COMPLETED;
}

}  // namespace brisquel
