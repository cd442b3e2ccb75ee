// The benchmark runner: opens the benchmark window through a window system, brings EGL up,
// fills a fresh results store, then drives every selected test through its six operations in
// a busy frame loop timed by the tick count. Depends on platform (window system, clock,
// messages) and on a descriptor factory handed in by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/graphics_context.h"
#include "core/results_store.h"
#include "core/run_record.h"
#include "core/test_descriptor.h"
#include "core/test_id.h"
#include "platform/window_system.h"

namespace brisquel {

constexpr int SELECTION_SLOTS = 64;

// Error codes of a Failed result that the runner gives when a test's set-up or frame throws:
// out of memory (as ENOMEM, negated so no test's own code is taken), or another exception.
constexpr int32_t TEST_ERROR_OUT_OF_MEMORY = -12;
constexpr int32_t TEST_ERROR_EXCEPTION = -1;

// Test identifiers in catalogue order, ended by the first TEST_LIST_END.
struct SelectionList {
    std::array<TestId, SELECTION_SLOTS> slots;
    SelectionList() { slots.fill(TEST_LIST_END); }
};

// Every slot back to TEST_LIST_END.
void selectionListClear(SelectionList& list);
// Fills the list with those of `ids` that are catalogue tests, in catalogue order, each once.
void selectionListFill(SelectionList& list, std::span<const TestId> ids);
// The number of identifiers before the first TEST_LIST_END (at most 64).
int selectionListLength(const SelectionList& list);

enum class RunPhase {
    TestStarting,  // before create and init
    TestRunning,   // frames are being drawn; sent every few hundred ms of test time
    TestFinished,  // its result has been stored (`result` set)
};

struct RunProgress {
    RunPhase phase;
    int repetition;  // 1-based
    int repetitionCount;
    int testIndex;  // 1-based
    int testCount;
    TestId testId;
    const char* testName;
    uint32_t elapsedMs;        // time since the frame loop started (0 before it)
    uint32_t nominalMs;        // nominalDurationMs (core/catalogue.h), 0 if not known
    const TestResult* result;  // TestFinished only; good until the results store is replaced
};

using DescriptorFactory = std::unique_ptr<TestDescriptor> (*)(TestId id);
// eglCreateContext's shape; tests hand in one that fails on purpose.
using ContextMaker = EGLContext (*)(EGLDisplay display, EGLConfig config, EGLContext share,
                                    const EGLint* attributes);
using ProgressCallback = void (*)(const RunProgress& progress, void* user);

// Which EGL configuration to draw with. By default the first with a depth buffer of at least
// 16 bits; else the one with an EGL_CONFIG_ID, or the first whose colour, depth and stencil
// sizes are exactly those asked ("r8g8b8a0d24s0").
struct EglConfigRequest {
    enum class Kind { Default, Id, Sizes } kind = Kind::Default;
    int32_t configId = 0;
    std::array<int32_t, 6> sizes{};  // red, green, blue, alpha, depth, stencil
    std::string text;                // as the user wrote it
};

// "12" or "r8g8b8a0d24s0" into a request. False with a reason.
bool parseEglConfigRequest(const std::string& text, EglConfigRequest& request, std::string& error);

struct RunSettings {
    WindowSystem* windowSystem = nullptr;        // required
    DescriptorFactory makeDescriptor = nullptr;  // required: the app passes makeTestDescriptor
    std::string dataFolder;                      // empty: program folder + "data/"
    int32_t swapInterval = 0;                    // set after initGraphics and every re-creation
    ProgressCallback progress = nullptr;         // optional
    void* progressUser = nullptr;
    ContextMaker makeContext = eglCreateContext;  // every context of the run comes from here
    int32_t repeat = 1;                           // times the whole selection runs
    bool discardFirst = false;  // the first repetition is warm-up, left out of the summaries
    bool keepFrameTimes = false;
    EglConfigRequest eglConfig;
    RunConditions conditions;  // filled by the caller with what it knows (pinning); the runner
                               // adds the load, the environment and the kernel
};

// What runBenchmark returns.
constexpr int RUN_SETUP_FAILED = 0;
constexpr int RUN_COMPLETED = 1;
// The context could not be made again after a test: that test's result stands, every later
// test is Failed with ERROR_CONTEXT_LOST, and the message has been shown once.
constexpr int RUN_CONTEXT_LOST = 2;

// Runs the selection `repeat` times; the store then holds per test the result of its median
// kept repetition, and its `details` every repetition. RUN_COMPLETED when the run went through
// (also when stopped by Ctrl-C or by closing the window: the running and remaining tests are
// Skipped, and stopRequested() is true afterwards), RUN_SETUP_FAILED when the window or the EGL
// set-up failed; then the message has been shown and the store of an earlier run stays.
// RUN_CONTEXT_LOST as above.
int runBenchmark(const SelectionList& selection, const RunSettings& settings);

// For a way out that ends the program in the middle of a run (a lost display): records the
// running and the remaining tests of the run in progress as Skipped in the program's store, in
// selection order, so the store can be shown and saved. Nothing when no run is in progress.
// May be called from another thread than the run's; the run stores no result after it (its
// next attempt waits for the program to end).
void recordUnfinishedAsSkipped();

// Brings EGL up on the window system's display and surface. 1 on success, 0 on failure after
// showing the failing step's message (none when no configuration matches).
int initGraphics(WindowSystem& windowSystem, GraphicsContext& graphics,
                 ContextMaker makeContext = eglCreateContext);
// The same with a chosen configuration; `choice` says which was taken and why. 0 without a
// message when no configuration matches `request`.
int initGraphics(WindowSystem& windowSystem, GraphicsContext& graphics,
                 const EglConfigRequest& request, EglConfigChoice& choice,
                 ContextMaker makeContext = eglCreateContext);

// Replaces the context with a fresh one on the same config and surface: 0, or -1 on failure
// (the old context is gone then, and graphics.context is EGL_NO_CONTEXT).
int recreateContext(GraphicsContext& graphics, ContextMaker makeContext = eglCreateContext);

// Takes EGL down: nothing current, context and surface destroyed, display terminated.
void shutdownGraphics(GraphicsContext& graphics);

// The program-wide EGL objects of the run.
GraphicsContext& programGraphicsContext();

}  // namespace brisquel
