/*
 * Runs a selection of tests on one EGL display and records the outcome. runBenchmark opens the
 * window, sets up EGL and fills the store, then passes the tests in turn to runOneTest, which
 * drives create, init, the frame loop, finish and destroy and then renews the context. Results go
 * into the current repetition under recordMutex and are condensed into the store at the end.
 * recordUnfinishedAsSkipped can take the run over from another thread, reaching it through
 * activeRun. EGL has to be up before the first test and down before the window goes.
 */
#include "core/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

#include "core/catalogue.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/stop_signal.h"
#include "platform/system_load.h"

namespace brisquel {
namespace {

// Test time between two TestRunning reports.
constexpr uint32_t PROGRESS_STEP_MS = 250;

// The callback runs on the calling thread and is given the same RunProgress object each time, so
// it must copy what it wants to keep. The result is null except for TestFinished.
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

// Held while a result goes into the run, so that a way out from another thread (a lost
// display) never sees the records half-changed; once that way out has the run it keeps it.
std::mutex& recordMutex() {
    static std::mutex mutex;
    return mutex;
}

// The run in progress, for a way out that ends the program inside it.
struct ActiveRun {
    // All three pointers are borrowed. A null selection means that no run is in progress, which is
    // what recordUnfinishedAsSkipped tests.
    const SelectionList* selection = nullptr;
    RunDetails* details = nullptr;
    ResultsStore* store = nullptr;
};
// Set once the store is filled and cleared before the results are summarised, so that only one
// side appends them.
ActiveRun activeRun;

// Records the test's result in the repetition and tells the caller about it.
void recordResult(const RunSettings& settings, RunProgress& progress, Repetition& repetition,
                  TestRecord record, uint32_t elapsedMs) {
    record.repetition = repetition.index;
    {
        std::lock_guard<std::mutex> lock(recordMutex());
        repetition.tests.push_back(std::move(record));
    }
    // The lock has been released by now: it is not recursive, and a callback that ends the program
    // through recordUnfinishedAsSkipped would otherwise wait for itself.
    report(settings, progress, RunPhase::TestFinished, elapsedMs, &repetition.tests.back().result);
}

// For a test that ran no frame loop: the frame fields keep their defaults, so hasFrames is false.
TestRecord recordOf(const TestResult& result) {
    TestRecord record;
    record.result = result;
    return record;
}

// The frame statistics, the precise measure and, when asked, the series of a finished test.
void describeFrames(TestRecord& record, const FrameTimeRecorder& frames, bool keepSeries) {
    record.hasFrames = frames.count() > 0;
    if (record.hasFrames) {
        record.frames = frames.statistics();
    }
    // Reads the own measure that runOneTest cleared before create, so this has to happen before
    // the next test starts.
    record.measure = preciseMeasure(record.result, frames, currentOwnMeasure());
    if (keepSeries) {
        record.hasFrameTimes = true;
        record.frameTimesTruncated = frames.truncated();
        record.frameTimesUs.reserve(frames.kept().size());
        for (uint64_t frame : frames.kept()) {
            // Nanoseconds to microseconds, divided as double before narrowing to float: 16666667
            // becomes about 16666.67.
            record.frameTimesUs.push_back(static_cast<float>(static_cast<double>(frame) / 1000.0));
        }
    }
}

// Sets the swap interval of the current surface; the runner paces nothing itself. Warns once
// per run when the window system will pace the swaps anyway.
void applySwapInterval(const WindowSystem& windowSystem, const GraphicsContext& graphics,
                       int32_t interval, bool& warned) {
    // Stays 0 if the attribute cannot be read, so for an interval of 0 or more a failed query
    // alone causes no warning.
    EGLint minimum = 0;
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_MIN_SWAP_INTERVAL, &minimum);
    const bool accepted = eglSwapInterval(graphics.display, interval) == EGL_TRUE;
    // EGL raises an interval below the configuration's minimum to that minimum and still reports
    // success, so the minimum is compared as well: asking for 0 where the minimum is 1 warns.
    if ((!accepted || minimum > interval) && windowSystem.presentsFrames() && !warned) {
        warned = true;
        showInfo("The window system does not offer swap interval " + std::to_string(interval) +
                 "; frame rates may be capped by the display's refresh.");
    }
}

// How the run goes on after a test: with the next one, with the rest skipped, or with the rest
// failed.
enum class TestEnd { Next, Stop, ContextLost };

// The frame loop of one initialised test; its result (Skipped after a tap or a stop). Sets
// `stop` when the whole run must end.
std::unique_ptr<TestResult> runFrames(TestDescriptor& descriptor, const RunSettings& settings,
                                      GraphicsContext& graphics, RunProgress& progress,
                                      FrameTimeRecorder& frames, uint32_t& elapsed, bool& stop) {
    WindowSystem& windowSystem = *settings.windowSystem;
    uint32_t nextReport = 0;
    const uint32_t start = tickCount();
    frames.start(nanoClock());
    for (;;) {
        const WindowEvent event = windowSystem.poll();
        if (event != WindowEvent::None) {
            // Only Stop ends the run. Another event skips just this test, whose finish is then not
            // called.
            stop = event == WindowEvent::Stop;
            if (stop) {
                requestStop();  // one flag for every way of stopping, so callers can tell
            }
            return makeSkippedResult(descriptor.testId);
        }
        // Unsigned subtraction keeps this right when the tick counter wraps: from 4294967290 to 10
        // is 16 ms.
        elapsed = tickCount() - start;
        // The answer is acted on only at the end of the loop, so the frame for which update
        // returns 0 is still rendered, swapped and stamped before finish is called.
        const int32_t more = descriptor.update(descriptor.instance, elapsed);
        descriptor.render(descriptor.instance);
        eglSwapBuffers(graphics.display, graphics.surface);
        windowSystem.afterSwap();
        // Stamped after the swap and afterSwap, so the time both take belongs to this frame.
        frames.stamp(nanoClock());
        // The first frame reports, as nextReport starts at 0. Later reports count from the last
        // one and not from a fixed grid: after a report at 260 ms the next comes at 510 ms or
        // later.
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
                   GraphicsContext& graphics, Repetition& repetition, RunProgress& progress,
                   FrameTimeRecorder& frames, bool& swapWarned) {
    WindowSystem& windowSystem = *settings.windowSystem;
    report(settings, progress, RunPhase::TestStarting, 0, nullptr);
    std::unique_ptr<TestDescriptor> descriptor = settings.makeDescriptor(id);
    if (descriptor == nullptr) {
        // Only a caller that bypasses the catalogue gets here; the id still leaves a result.
        recordResult(settings, progress, repetition, recordOf(*makeSkippedResult(id)), 0);
        return TestEnd::Next;
    }
    const TestId testId = descriptor->testId;
    // The own measure is shared by all tests; without this reset a test that sets none would
    // inherit the one before it.
    currentOwnMeasure() = OwnMeasure{};
    std::unique_ptr<TestResult> result;
    // Set only once create has returned, since before that there is no instance for destroy to
    // release.
    bool created = false;
    // Stays false when init throws: only an error code returned by init lets the next test keep
    // this context.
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
            result = runFrames(*descriptor, settings, graphics, progress, frames, elapsed, stop);
        }
    } catch (const std::bad_alloc&) {
        result = failedByException(testId, TEST_ERROR_OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception& error) {
        result = failedByException(testId, TEST_ERROR_EXCEPTION, error.what());
    }
    TestRecord record;
    if (result != nullptr) {
        record.result = *result;
        if (!initFailed) {
            describeFrames(record, frames, settings.keepFrameTimes);
        }
    } else {
        // A test that ends without a result is recorded as skipped rather than lost.
        record.result = *makeSkippedResult(testId);
    }
    // The instance is released while the test's own context is still current; GL calls made by
    // destroy after the renewal below would act on the new context instead.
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
        recordResult(settings, progress, repetition, std::move(record), 0);
        return TestEnd::Next;
    }
    // The next test gets a fresh context; after the last one nothing would use it.
    const bool last =
        progress.testIndex == progress.testCount && progress.repetition == progress.repetitionCount;
    // After the last test of the last repetition the context counts as made without a call.
    // Elsewhere 0 from recreateContext means success.
    const bool contextMade = last || recreateContext(graphics, settings.makeContext) == 0;
    // eglSwapInterval acts on what is current, so it has to follow the rebinding done in
    // recreateContext.
    if (contextMade && !last) {
        applySwapInterval(windowSystem, graphics, settings.swapInterval, swapWarned);
    }
    // Recorded even when the context could not be renewed: this test keeps what it measured, and
    // only the later ones fail.
    recordResult(settings, progress, repetition, std::move(record), elapsed);
    // A lost context outranks a stop, so if both happen the remaining tests are recorded as failed
    // and not as skipped.
    if (!contextMade) {
        return TestEnd::ContextLost;
    }
    return stop ? TestEnd::Stop : TestEnd::Next;
}

// Unset and set-but-empty variables both give an empty string; present tells them apart.
std::string environmentValue(const char* name, bool& present) {
    const char* value = std::getenv(name);
    present = value != nullptr;
    return present ? std::string(value) : std::string();
}

// What the runner itself learns of the machine when the run starts.
void noteConditionsAtStart(RunConditions& conditions, const RunSettings& settings) {
    // Everything in conditions is overwritten here except pinned, which is the caller's, and the
    // closing load averages, which are taken after the last test.
    conditions.loadAverageStart = loadAverages();
    conditions.processors = onlineProcessors();
    conditions.affinity = affinityText();
    // Strictly above: on 4 processors a first load figure of 4.0 is not busy, 4.1 is.
    conditions.busyAtStart = conditions.loadAverageStart[0] > conditions.processors;
    conditions.lpNumThreads = environmentValue("LP_NUM_THREADS", conditions.hasLpNumThreads);
    conditions.galliumDriver = environmentValue("GALLIUM_DRIVER", conditions.hasGalliumDriver);
    conditions.swapInterval = settings.swapInterval;
    conditions.kernel = kernelText();
    conditions.repeat = settings.repeat;
    conditions.discardFirst = settings.discardFirst;
}

// Compares for equality, where eglChooseConfig would also accept larger sizes. The attributes must
// stay in the order red, green, blue, alpha, depth, stencil, in which parseEglConfigRequest fills
// the sizes.
bool configHasSizes(EGLDisplay display, EGLConfig config, const std::array<int32_t, 6>& sizes) {
    static constexpr EGLint attributes[6] = {EGL_RED_SIZE,   EGL_GREEN_SIZE, EGL_BLUE_SIZE,
                                             EGL_ALPHA_SIZE, EGL_DEPTH_SIZE, EGL_STENCIL_SIZE};
    for (size_t i = 0; i < 6; ++i) {
        EGLint value = -1;
        if (!eglGetConfigAttrib(display, config, attributes[i], &value) || value != sizes[i]) {
            return false;
        }
    }
    return true;
}

// Picks the configuration; false when none matches.
bool chooseConfig(WindowSystem& windowSystem, GraphicsContext& graphics,
                  const EglConfigRequest& request, EglConfigChoice& choice) {
    EGLint count = 0;
    choice.requested = request.text;
    if (request.kind == EglConfigRequest::Kind::Default) {
        const EGLint attributes[] = {EGL_DEPTH_SIZE, 16, EGL_SURFACE_TYPE,
                                     windowSystem.surfaceTypeBit(), EGL_NONE};
        // eglChooseConfig also succeeds when nothing matches and then sets the count to 0, so the
        // count has to be checked too.
        if (!eglChooseConfig(graphics.display, attributes, &graphics.config, 1, &count) ||
            count != 1) {
            return false;
        }
        choice.reason = "the first configuration with a depth buffer of at least 16 bits";
    } else {
        // Without an array this only asks how many configurations there are; the second call fills
        // the array and sets count to the number written.
        eglGetConfigs(graphics.display, nullptr, 0, &count);
        // A negative count would turn into a huge unsigned size, so it is raised to 0 before the
        // conversion.
        std::vector<EGLConfig> configs(static_cast<size_t>(std::max<EGLint>(count, 0)));
        if (count <= 0 || !eglGetConfigs(graphics.display, configs.data(), count, &count)) {
            return false;
        }
        bool found = false;
        for (EGLint i = 0; i < count && !found; ++i) {
            EGLint id = 0;
            EGLint surfaces = 0;
            eglGetConfigAttrib(graphics.display, configs[static_cast<size_t>(i)], EGL_CONFIG_ID,
                               &id);
            eglGetConfigAttrib(graphics.display, configs[static_cast<size_t>(i)], EGL_SURFACE_TYPE,
                               &surfaces);
            // Tested before the request is looked at: even an id the caller named is refused when
            // the configuration does not support the window system's kind of surface.
            if ((surfaces & windowSystem.surfaceTypeBit()) == 0) {
                continue;
            }
            // The loop ends at the first match, so among several configurations with the same
            // sizes the one EGL lists first is taken.
            found = request.kind == EglConfigRequest::Kind::Id
                        ? id == request.configId
                        : configHasSizes(graphics.display, configs[static_cast<size_t>(i)],
                                         request.sizes);
            if (found) {
                graphics.config = configs[static_cast<size_t>(i)];
            }
        }
        if (!found) {
            return false;
        }
        choice.reason =
            request.kind == EglConfigRequest::Kind::Id
                ? "EGL_CONFIG_ID " + std::to_string(request.configId) + ", as --egl-config asked"
                : "the first configuration with exactly " + request.text +
                      ", as --egl-config asked";
    }
    // Read back for every kind of request, so that the record names the configuration in use also
    // when it was found by default or by sizes.
    EGLint id = 0;
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_CONFIG_ID, &id);
    choice.configId = id;
    return true;
}

}  // namespace

// Every slot gets the end mark, so a list filled only partly afterwards is already terminated.
void selectionListClear(SelectionList& list) {
    list.slots.fill(TEST_LIST_END);
}

// The list follows the catalogue's order and not that of ids. Repeated ids count once, and ids the
// catalogue lacks are dropped: with a catalogue of 10, 20, 30 and the ids 30, 10, 30 the slots
// become 10, 30. Tests that find no free slot are left out.
void selectionListFill(SelectionList& list, std::span<const TestId> ids) {
    selectionListClear(list);
    size_t slot = 0;
    for (const CatalogueEntry& entry : catalogueTests()) {
        if (slot < list.slots.size() && std::find(ids.begin(), ids.end(), entry.id) != ids.end()) {
            list.slots[slot++] = entry.id;
        }
    }
}

// A full list has no end mark, so the number of slots bounds the search as well.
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

// For callers that take the default configuration and do not need to know which one it was.
int initGraphics(WindowSystem& windowSystem, GraphicsContext& graphics, ContextMaker makeContext) {
    EglConfigChoice choice;
    return initGraphics(windowSystem, graphics, EglConfigRequest{}, choice, makeContext);
}

// Returns 1 for success and 0 for failure. A failure leaves what was already made in graphics, so
// the caller must follow it with shutdownGraphics, as runBenchmark does.
int initGraphics(WindowSystem& windowSystem, GraphicsContext& graphics,
                 const EglConfigRequest& request, EglConfigChoice& choice,
                 ContextMaker makeContext) {
    eglGetError();  // an error left by an earlier run is not this set-up's
    graphics.display = windowSystem.eglDisplay();
    // eglGetError also clears the error it returns, so each check in this function sees only the
    // calls made since the previous one.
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
    // Only the error matters here; chooseConfig asks for the count again when it needs it.
    eglGetConfigs(graphics.display, nullptr, 0, &count);
    if (eglGetError() != EGL_SUCCESS) {
        showError("eglGetConfigs failed");
        return 0;
    }
    if (!chooseConfig(windowSystem, graphics, request, choice)) {
        return 0;
    }
    graphics.context = makeContext(graphics.display, graphics.config, EGL_NO_CONTEXT, nullptr);
    if (graphics.context == EGL_NO_CONTEXT) {
        showError("eglCreateContext failed");
        return 0;
    }
    // Made from the same configuration as the context, because eglMakeCurrent wants the two to be
    // compatible.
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

// Returns 0 for success and -1 for failure, unlike initGraphics, where 0 is the failure. Display,
// configuration and surface stay; the context is replaced, and the GL state and objects it held go
// with it.
int recreateContext(GraphicsContext& graphics, ContextMaker makeContext) {
    // EGL puts off destroying a context that is current, so it is unbound first.
    eglMakeCurrent(graphics.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(graphics.display, graphics.context);
    eglGetError();  // only what the new context does counts
    graphics.context = makeContext(graphics.display, graphics.config, EGL_NO_CONTEXT, nullptr);
    if (graphics.context == EGL_NO_CONTEXT || eglGetError() != EGL_SUCCESS) {
        if (graphics.context != EGL_NO_CONTEXT) {
            eglDestroyContext(graphics.display, graphics.context);
        }
        // Marks the context as gone, so that shutdownGraphics does not destroy the same handle
        // again.
        graphics.context = EGL_NO_CONTEXT;
        return -1;
    }
    eglMakeCurrent(graphics.display, graphics.surface, graphics.surface, graphics.context);
    if (eglGetError() != EGL_SUCCESS) {
        // The new context stays in graphics on this path, and shutdownGraphics releases it later.
        return -1;
    }
    return 0;
}

// Also takes down a set-up that stopped halfway: context and surface are each destroyed only if
// they were made, and without a display no EGL call is made at all.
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
    // The program's context object is shared by successive runs, so no stale handle may remain in
    // it.
    graphics = GraphicsContext{};
}

// On success error is left untouched; on failure request holds the text and otherwise its
// defaults.
bool parseEglConfigRequest(const std::string& text, EglConfigRequest& request, std::string& error) {
    request = EglConfigRequest{};
    request.text = text;
    // At most nine digits, so the largest value, 999999999, still fits an int. A longer number
    // falls through to the sizes form and is refused there.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        request.kind = EglConfigRequest::Kind::Id;
        request.configId = std::atoi(text.c_str());
        return true;
    }
    int sizes[6] = {};
    int used = 0;
    // The %n stores how many characters were read and is not counted in the 6, so comparing it
    // with the length refuses trailing text: r8g8b8a0d24s0 is read to its end at 13, while the
    // same text with an x added stops at 13 of 14. A %2d also reads a sign, as in -1, hence the
    // test for sizes of 0 or more.
    if (std::sscanf(text.c_str(), "r%2dg%2db%2da%2dd%2ds%2d%n", &sizes[0], &sizes[1], &sizes[2],
                    &sizes[3], &sizes[4], &sizes[5], &used) == 6 &&
        static_cast<size_t>(used) == text.size() &&
        std::all_of(sizes, sizes + 6, [](int size) { return size >= 0; })) {
        request.kind = EglConfigRequest::Kind::Sizes;
        std::copy(sizes, sizes + 6, request.sizes.begin());
        return true;
    }
    error =
        "--egl-config wants an EGL_CONFIG_ID (e.g. 12) or the sizes r8g8b8a0d24s0 (red, "
        "green, blue, alpha, depth, stencil); not '" +
        text + "'";
    return false;
}

void recordUnfinishedAsSkipped() {
    // Never released: the run records nothing more before the program ends.
    recordMutex().lock();
    // The lock stays taken on this path too, so a run started later would wait at its first
    // repetition.
    if (activeRun.selection == nullptr) {
        return;
    }
    RunDetails& details = *activeRun.details;
    // A run caught before its first repetition still needs one to hold the skipped tests.
    if (details.repetitions.empty()) {
        details.repetitions.emplace_back();
    }
    // Only the repetition in progress is completed; those that had not begun are not added.
    Repetition& current = details.repetitions.back();
    const int count = selectionListLength(*activeRun.selection);
    for (int i = 0; i < count; ++i) {
        const TestId id = activeRun.selection->slots[static_cast<size_t>(i)];
        const bool recorded =
            std::any_of(current.tests.begin(), current.tests.end(),
                        [id](const TestRecord& record) { return record.result.testId == id; });
        // If the first of three selected tests is recorded, the second and third are added as
        // Skipped. A test still running when the call comes has no record yet and is among them.
        if (!recorded) {
            TestRecord record = recordOf(*makeSkippedResult(id));
            record.repetition = current.index;
            current.tests.push_back(std::move(record));
        }
    }
    // runBenchmark appends its results in the same way, but it needs the lock held here before it
    // gets that far, so they are not appended twice.
    for (const TestResult& shown : summarizeRepetitions(details)) {
        appendResult(*activeRun.store, std::make_unique<TestResult>(shown));
    }
    activeRun = ActiveRun{};
}

// The failing returns all come before the previous store is replaced, so a run that cannot be set
// up leaves the earlier results in place.
int runBenchmark(const SelectionList& selection, const RunSettings& settings) {
    if (settings.windowSystem == nullptr || settings.makeDescriptor == nullptr ||
        settings.makeContext == nullptr) {
        return RUN_SETUP_FAILED;
    }
    WindowSystem& windowSystem = *settings.windowSystem;
    // Starts from the caller's conditions, so that what only the caller knows is carried into the
    // record.
    RunConditions conditions = settings.conditions;
    noteConditionsAtStart(conditions, settings);
    if (!windowSystem.createWindow()) {
        return RUN_SETUP_FAILED;
    }
    const std::string data =
        settings.dataFolder.empty() ? defaultDataFolder() : settings.dataFolder;
    // From here on every way out of the function has to remove the handler again.
    installStopHandler();

    GraphicsContext& graphics = programGraphicsContext();
    EglConfigChoice choice;
    if (!initGraphics(windowSystem, graphics, settings.eglConfig, choice, settings.makeContext)) {
        // Nothing here waits for a tap to close the window, so everything made is taken down.
        shutdownGraphics(graphics);
        windowSystem.destroyWindow();
        removeStopHandler();
        return RUN_SETUP_FAILED;
    }
    bool swapWarned = false;
    applySwapInterval(windowSystem, graphics, settings.swapInterval, swapWarned);

    std::unique_ptr<ResultsStore>& store = programResultsStore();
    // The old store is released before the new one is made, so record pointers kept from an
    // earlier run's reports end here.
    store.reset();
    store = resultsStoreCreate();
    fillStore(*store, graphics);
    store->screenWidth = windowSystem.screenWidth();
    store->screenHeight = windowSystem.screenHeight();
    // Completes the choice: chooseConfig set the other fields, and the index is known only after
    // fillStore.
    choice.index = store->selectedConfig;

    auto environment = runEnvironmentCreate(data, programFolder(), windowSystem.screenWidth(),
                                            windowSystem.screenHeight(), 0);

    RunDetails& details = store->details;
    details.present = true;
    FrameTimeRecorder frames;
    RunProgress progress{};
    progress.testCount = selectionListLength(selection);
    progress.repetitionCount = std::max(1, settings.repeat);
    // With the room reserved, no Repetition moves when later ones are added.
    details.repetitions.reserve(static_cast<size_t>(progress.repetitionCount));
    bool stopped = false;
    bool contextLost = false;
    activeRun = ActiveRun{&selection, &details, store.get()};
    // A stop or a lost context ends the run after the current repetition, which is first completed
    // with Skipped or Failed records.
    for (int r = 1; r <= progress.repetitionCount && !stopped && !contextLost; ++r) {
        progress.repetition = r;
        // Held until the new repetition has its room, number and discarded mark, so that another
        // thread never finds it half-made. It must be released before the tests, because
        // recordResult takes the same lock.
        std::unique_lock<std::mutex> adding(recordMutex());
        Repetition& repetition = details.repetitions.emplace_back();
        // Room for every test up front: progress reports point at the records, and those
        // pointers must stay good while the store lives.
        repetition.tests.reserve(static_cast<size_t>(progress.testCount));
        repetition.index = r;
        // With repeat 3 and discardFirst, repetition 1 is discarded and 2 and 3 are kept. With a
        // single repetition nothing is discarded, or no record would be kept.
        repetition.discarded = settings.discardFirst && r == 1 && progress.repetitionCount > 1;
        adding.unlock();
        for (int i = 0; i < progress.testCount; ++i) {
            const TestId id = selection.slots[static_cast<size_t>(i)];
            progress.testIndex = i + 1;
            progress.testId = id;
            progress.testName = testName(id);
            progress.nominalMs = nominalDurationMs(id);
            if (contextLost) {
                // Without a context a test would draw into nothing and still count its frames.
                recordResult(settings, progress, repetition,
                             recordOf(*makeFailedResult(id, ERROR_CONTEXT_LOST)), 0);
                continue;
            }
            // Catches a stop that came outside a frame loop and keeps an earlier one in force for
            // the rest of the repetition.
            stopped = stopped || stopRequested();
            if (stopped) {
                recordResult(settings, progress, repetition, recordOf(*makeSkippedResult(id)), 0);
                continue;
            }
            const TestEnd end = runOneTest(id, settings, *environment, graphics, repetition,
                                           progress, frames, swapWarned);
            // Plain assignment loses nothing, since this point is reached only while stopped is
            // false.
            stopped = end == TestEnd::Stop;
            if (end == TestEnd::ContextLost) {
                contextLost = true;
                showError("The graphics context could not be made again after " +
                          std::string(testName(id)) + "; the remaining tests were not run.");
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(recordMutex());
        activeRun = ActiveRun{};
    }
    // Done without the lock: with activeRun cleared, recordUnfinishedAsSkipped finds no run and
    // leaves the store to this function.
    for (const TestResult& shown : summarizeRepetitions(details)) {
        appendResult(*store, std::make_unique<TestResult>(shown));
    }
    conditions.loadAverageEnd = loadAverages();
    details.conditions = conditions;
    details.eglConfig = choice;

    environment.reset();
    // EGL goes before the window its surface lives on.
    shutdownGraphics(graphics);
    windowSystem.destroyWindow();
    removeStopHandler();
    // A stopped run also returns RUN_COMPLETED; the tests it did not reach in its last repetition
    // are there as Skipped.
    return contextLost ? RUN_CONTEXT_LOST : RUN_COMPLETED;
}

}  // namespace brisquel
