/*
 * Runs the benchmark runner on a test window system, scripted fake tests and fake clocks, then
 * checks what it leaves behind. A test scripts each fake through fakeBehaviours, calls run() or
 * runBenchmark(), and compares the program's results store, the fakes' call log, the caught
 * messages and the progress reports with values worked out from the clock steps. EGL and GL calls
 * are real, so contexts and textures behave as they do in the program. The store, log, behaviours,
 * message sink and stop flag are shared by the whole program, so the fixture resets them around
 * each of its tests.
 */
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/runner.h"
#include "fake_tests.h"
#include "platform/messages.h"
#include "platform/stop_signal.h"
#include "support/fake_clock.h"

namespace brisquel {
namespace {

using testing::FakeBehaviour;
using testing::fakeBehaviours;
using testing::fakeLog;
using testing::TestWindowSystem;

class RunnerTest : public ::testing::Test {
  protected:
    // The stop flag and the store outlive a run. A stop left over from an earlier test would have
    // the runner skip what it is given, and an old store could pass for the result of a run that
    // never wrote one.
    void SetUp() override {
        fakeBehaviours.clear();
        fakeLog.clear();
        programResultsStore().reset();
        clearStopRequest();
        setMessageSink(
            [this](MessageCaption, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        // The sink installed in SetUp holds this. It has to go before the fixture is destroyed, or
        // the next message from the program would be written through a dangling pointer.
        setMessageSink({});
        clearStopRequest();
        programResultsStore().reset();
    }

    // Runs the ids (in catalogue order) with fake tests on a clock that moves 100 ms per read.
    int run(std::vector<TestId> ids, TestWindowSystem& windowSystem, uint32_t clockStart = 5000,
            ContextMaker makeContext = eglCreateContext, int32_t repeat = 1,
            bool discardFirst = false) {
        // Nothing below names the clock: it works by being alive, so it must stay in scope until
        // runBenchmark returns. With 100 ms per read, a test scripted for 1000 ms gets ten frames.
        testing::FakeClock clock(clockStart, 100);
        SelectionList selection;
        selectionListFill(selection, ids);
        RunSettings settings;
        settings.windowSystem = &windowSystem;
        settings.makeDescriptor = testing::makeFakeDescriptor;
        settings.dataFolder = "/fake/data/";
        // The callback captures nothing and finds the fixture through progressUser. It stores
        // copies, but tests follow progress.result after the run has ended, so the result it
        // points to must outlive the run.
        settings.progress = [](const RunProgress& progress, void* user) {
            static_cast<RunnerTest*>(user)->progress.push_back(progress);
        };
        settings.progressUser = this;
        settings.makeContext = makeContext;
        settings.repeat = repeat;
        settings.discardFirst = discardFirst;
        return runBenchmark(selection, settings);
    }

    // There is no bounds check: i must be below resultCount, and a store must exist. The reference
    // belongs to the present store, so don't keep it across another run(), which replaces the
    // store.
    const TestResult& result(int i) { return *programResultsStore()->results[i]; }

    // Compares whole entries, not prefixes: "update 100 100" is not found in a log that has just
    // "update 100 1000".
    bool logged(const std::string& entry) {
        return std::find(fakeLog.begin(), fakeLog.end(), entry) != fakeLog.end();
    }

    // Neither this nor progress is cleared by run(), so a test that runs twice sees the entries of
    // both runs one after the other.
    std::vector<std::string> messages;
    std::vector<RunProgress> progress;
};

TEST_F(RunnerTest, EmptySelectionStillRecordsTheGraphicsAndTakesEverythingDown) {
    TestWindowSystem windowSystem;
    SelectionList selection;  // first slot is TEST_LIST_END
    RunSettings settings;
    settings.windowSystem = &windowSystem;
    settings.makeDescriptor = testing::makeFakeDescriptor;
    // An empty selection is a completed run, not a failure: the graphics are set up, recorded in
    // the store and taken down again, with no test created in between.
    EXPECT_EQ(runBenchmark(selection, settings), 1);
    const ResultsStore* store = programResultsStore().get();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->resultCount, 0);
    EXPECT_FALSE(store->glStrings[2].empty());
    EXPECT_GT(store->configCount, 0);
    EXPECT_EQ(store->screenWidth, 64);
    EXPECT_EQ(store->screenHeight, 48);
    EXPECT_EQ(windowSystem.windowsOpen, 0);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // The program-wide graphics context must be reset too, not just the current EGL context, or
    // later code would find handles to a display that has been shut down.
    EXPECT_EQ(programGraphicsContext().display, EGL_NO_DISPLAY);
    EXPECT_TRUE(fakeLog.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(RunnerTest, UpdateEndingAtOnceStillRendersAndSwapsOnce) {
    // The first value is what init returns, with 0 for success, and the second is the duration in
    // ms. At zero duration the first update, at 100 ms, is already past the end, yet that frame is
    // still drawn, swapped and counted, giving a value of 1.
    fakeBehaviours[100] = FakeBehaviour{0, 0};
    TestWindowSystem windowSystem;
    ASSERT_EQ(run({100}, windowSystem), 1);
    // The log is compared as a whole, so this fixes the order of the calls and rules out extra
    // ones: finish comes before destroy, and "fresh" says that init found no texture from an
    // earlier test.
    const std::vector<std::string> expected = {"create 100 64x48", "init 100 fresh",
                                               "update 100 100", "finish 100", "destroy 100"};
    EXPECT_EQ(fakeLog, expected);
    EXPECT_EQ(windowSystem.swaps, 1);
    ASSERT_EQ(programResultsStore()->resultCount, 1);
    EXPECT_EQ(result(0).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result(0).value, 1);
}

TEST_F(RunnerTest, ElapsedTimeCountsFromTheLoopStartAcrossTheTickWrap) {
    fakeBehaviours[100] = FakeBehaviour{0, 1000};
    TestWindowSystem windowSystem;
    // The start is 256 ms below the 32-bit limit, so at 100 ms per read the counter passes zero
    // within a few reads. Elapsed time must be an unsigned difference from the loop start;
    // comparing raw ticks would end the test at the wrong frame.
    ASSERT_EQ(run({100}, windowSystem, 0xFFFFFF00u), 1);
    // 100, 200, ... 1000: the tenth frame is the last and is still drawn.
    EXPECT_TRUE(logged("update 100 100"));
    EXPECT_TRUE(logged("update 100 1000"));
    EXPECT_FALSE(logged("update 100 1100"));
    EXPECT_EQ(windowSystem.swaps, 10);
    EXPECT_EQ(result(0).value, 10);
}

TEST_F(RunnerTest, TapDuringTheSecondOfThreeTestsSkipsOnlyThatOne) {
    fakeBehaviours[100] = FakeBehaviour{0, 1000};
    // The third value is the frame at which the tap arrives, here 3 of the ten that 1000 ms would
    // give.
    fakeBehaviours[900] = FakeBehaviour{0, 1000, 3};
    fakeBehaviours[901] = FakeBehaviour{0, 500};
    TestWindowSystem windowSystem;
    // The ids are given out of order on purpose: the results below come back as 100, 900, 901.
    ASSERT_EQ(run({900, 901, 100}, windowSystem), 1);
    ASSERT_EQ(programResultsStore()->resultCount, 3);
    EXPECT_EQ(result(0).testId, 100);
    EXPECT_EQ(result(0).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result(0).value, 10);
    EXPECT_EQ(result(1).testId, 900);
    EXPECT_EQ(result(1).kind, RESULT_SKIPPED);
    EXPECT_EQ(result(2).testId, 901);
    EXPECT_EQ(result(2).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result(2).value, 5);
    EXPECT_FALSE(logged("finish 900"));
    EXPECT_TRUE(logged("destroy 900"));
    EXPECT_FALSE(logged("update 900 400"));  // no frame after the tap
    // Ten frames for 1000 ms, three for the tapped test and five for 500 ms. The frame in which
    // the tap arrives is still swapped; the tap takes effect before the next update, which would
    // have been at 400 ms.
    EXPECT_EQ(windowSystem.swaps, 10 + 3 + 5);
}

TEST_F(RunnerTest, InitFailureRecordsItsCodeDestroysAndKeepsTheContext) {
    // A nonzero return from init becomes the errorCode of the result unchanged. The test is
    // destroyed but never updated or finished.
    fakeBehaviours[100] = FakeBehaviour{4};
    fakeBehaviours[900] = FakeBehaviour{0, 200};
    fakeBehaviours[901] = FakeBehaviour{0, 200};
    TestWindowSystem windowSystem;
    ASSERT_EQ(run({100, 900, 901}, windowSystem), 1);
    ASSERT_EQ(programResultsStore()->resultCount, 3);
    EXPECT_EQ(result(0).kind, RESULT_FAILED);
    EXPECT_EQ(result(0).errorCode, 4);
    EXPECT_EQ(result(0).value, 0);
    EXPECT_TRUE(logged("destroy 100"));
    EXPECT_FALSE(logged("update 100 100"));
    EXPECT_FALSE(logged("finish 100"));
    // 900 still sees 100's texture: no re-creation after a failed init. 901 does not see
    // 900's: the context was made again after 900 ran.
    EXPECT_TRUE(logged("init 900 inherited"));
    EXPECT_TRUE(logged("init 901 fresh"));
    EXPECT_EQ(result(1).kind, RESULT_FRAMES_IN_TIME);
}

TEST_F(RunnerTest, AFailedAllocationInSetUpOrFrameFailsThatTestAndTheRunGoesOn) {
    fakeBehaviours[100] = FakeBehaviour{.allocationFailsInInit = true};
    // Without the failure this would run for ten frames. It breaks off at the third, so destroy
    // must still be called while finish must not.
    fakeBehaviours[900] = FakeBehaviour{.durationMs = 1000, .allocationFailsAtFrame = 3};
    fakeBehaviours[901] = FakeBehaviour{.durationMs = 200};
    TestWindowSystem windowSystem;
    ASSERT_EQ(run({100, 900, 901}, windowSystem), 1);
    ASSERT_EQ(programResultsStore()->resultCount, 3);
    for (int i : {0, 1}) {
        EXPECT_EQ(result(i).kind, RESULT_FAILED);
        EXPECT_EQ(result(i).errorCode, TEST_ERROR_OUT_OF_MEMORY);
    }
    EXPECT_TRUE(logged("destroy 100"));
    EXPECT_TRUE(logged("destroy 900"));
    EXPECT_FALSE(logged("finish 900"));
    EXPECT_EQ(result(2).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_TRUE(logged("init 901 fresh")) << "the context is made again after a failed frame";
    // One message per failed test: 100 and 900 each report their own, and 901 adds none.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("out of memory"), std::string::npos) << messages[0];
}

class RunnerStopTest : public RunnerTest, public ::testing::WithParamInterface<bool> {};

// Ctrl-C (false) and a closed window (true) both stop the whole run.
TEST_P(RunnerStopTest, SkipsTheRunningAndTheRemainingTestsAndKeepsTheResults) {
    fakeBehaviours[100] = FakeBehaviour{0, 300};
    // The fourth value raises the stop at frame 2 and the fifth closes the window at frame 2; -1
    // leaves an event out. Both lead to the same expectations below.
    fakeBehaviours[900] =
        GetParam() ? FakeBehaviour{0, 1000, -1, -1, 2} : FakeBehaviour{0, 1000, -1, 2};
    fakeBehaviours[901] = FakeBehaviour{0, 300};
    TestWindowSystem windowSystem;
    ASSERT_EQ(run({100, 900, 901}, windowSystem), 1);
    ASSERT_EQ(programResultsStore()->resultCount, 3);
    EXPECT_EQ(result(0).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result(1).kind, RESULT_SKIPPED);
    EXPECT_EQ(result(2).kind, RESULT_SKIPPED);
    // A test that was never created still gets a result, so the store has one entry for each
    // selected id even when the run is cut short.
    EXPECT_EQ(result(2).testId, 901);
    EXPECT_FALSE(logged("create 901 64x48"));
    EXPECT_TRUE(logged("destroy 900"));
    EXPECT_EQ(windowSystem.windowsOpen, 0);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // The runner leaves the request set, also when a closed window caused it, so the caller can
    // tell a stopped run from a full one although both return 1.
    EXPECT_TRUE(stopRequested());
}

INSTANTIATE_TEST_SUITE_P(CtrlCOrClose, RunnerStopTest, ::testing::Bool());

TEST_F(RunnerTest, SecondRunReplacesTheStore) {
    fakeBehaviours[100] = FakeBehaviour{0, 200};
    fakeBehaviours[900] = FakeBehaviour{3};
    fakeBehaviours[901] = FakeBehaviour{0, 100};
    TestWindowSystem first;
    ASSERT_EQ(run({100}, first), 1);
    ASSERT_EQ(programResultsStore()->resultCount, 1);
    TestWindowSystem second;
    ASSERT_EQ(run({900, 901}, second), 1);
    // Two results, not three: the second run starts a new store instead of appending to the first,
    // and records the graphics strings again.
    ASSERT_EQ(programResultsStore()->resultCount, 2);
    EXPECT_EQ(result(0).testId, 900);
    EXPECT_EQ(result(0).errorCode, 3);
    EXPECT_EQ(result(1).testId, 901);
    EXPECT_FALSE(programResultsStore()->glStrings[0].empty());
}

TEST_F(RunnerTest, IdWithoutADescriptorLeavesASkippedResult) {
    fakeBehaviours[901] = FakeBehaviour{0, 100};
    TestWindowSystem windowSystem;
    // An id for which no descriptor can be made doesn't end the run. It takes its place in the
    // results as Skipped and the next test runs as usual.
    ASSERT_EQ(run({500, 901}, windowSystem), 1);  // 500 has no fake operations
    ASSERT_EQ(programResultsStore()->resultCount, 2);
    EXPECT_EQ(result(0).testId, 500);
    EXPECT_EQ(result(0).kind, RESULT_SKIPPED);
    EXPECT_EQ(result(1).kind, RESULT_FRAMES_IN_TIME);
}

TEST_F(RunnerTest, ProgressNamesEachTestAndItsResult) {
    fakeBehaviours[100] = FakeBehaviour{0, 1000};
    fakeBehaviours[900] = FakeBehaviour{2};
    TestWindowSystem windowSystem;
    ASSERT_EQ(run({100, 900}, windowSystem), 1);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front().phase, RunPhase::TestStarting);
    EXPECT_EQ(progress.front().testIndex, 1);
    EXPECT_EQ(progress.front().testCount, 2);
    EXPECT_STREQ(progress.front().testName, "Swapbuffers");
    EXPECT_EQ(progress.front().nominalMs, 10000u);
    uint32_t lastElapsed = 0;
    // Entry 0 is the TestStarting report, so the search for the end of the running reports begins
    // at 1. The loop stops at index 5, the TestFinished of the first test.
    size_t i = 1;
    for (; progress[i].phase == RunPhase::TestRunning; ++i) {
        EXPECT_GE(progress[i].elapsedMs, lastElapsed);
        lastElapsed = progress[i].elapsedMs;
    }
    EXPECT_EQ(i, 5u);  // four reports: at 100, 400, 700 and 1000 ms of test time
    ASSERT_EQ(progress[i].phase, RunPhase::TestFinished);
    ASSERT_NE(progress[i].result, nullptr);
    EXPECT_EQ(progress[i].result->value, 10);
    EXPECT_EQ(progress[i + 1].phase, RunPhase::TestStarting);
    EXPECT_EQ(progress[i + 1].testIndex, 2);
    EXPECT_EQ(progress[i + 1].nominalMs, 0u);
    ASSERT_EQ(progress[i + 2].phase, RunPhase::TestFinished);
    EXPECT_EQ(progress[i + 2].result->kind, RESULT_FAILED);
    // Eight entries in all: start, four running and finish for 100, then start and finish for 900,
    // which fails in init and so never reports TestRunning.
    EXPECT_EQ(progress.size(), i + 3);
}

// One step of the graphics set-up that is made to fail, with the exact text the user must then
// see.
struct FailureCase {
    TestWindowSystem::Failure failure;
    const char* message;  // nullptr: none shown
};

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunnerFailureTest, SetUpFailureReturns0ShowsItsMessageAndKeepsTheEarlierStore) {
    // Puts a store with one result in place by hand, as if an earlier run had finished. The
    // pointer comparison below shows that a failed set-up leaves that very object alone, instead
    // of replacing it with an empty or equal one.
    programResultsStore() = resultsStoreCreate();
    appendResult(*programResultsStore(), makeSkippedResult(100));
    const ResultsStore* earlier = programResultsStore().get();
    fakeBehaviours[100] = FakeBehaviour{};
    TestWindowSystem windowSystem(GetParam().failure);
    EXPECT_EQ(run({100}, windowSystem), 0);
    EXPECT_EQ(programResultsStore().get(), earlier);
    EXPECT_EQ(programResultsStore()->resultCount, 1);
    EXPECT_TRUE(fakeLog.empty());
    EXPECT_EQ(windowSystem.windowsOpen, 0);
    if (GetParam().message == nullptr) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, RunnerFailureTest,
                         ::testing::Values(FailureCase{TestWindowSystem::Failure::Window, nullptr},
                                           FailureCase{TestWindowSystem::Failure::Display,
                                                       "eglGetPlatformDisplayEXT failed"},
                                           FailureCase{TestWindowSystem::Failure::Config, nullptr},
                                           FailureCase{TestWindowSystem::Failure::Surface,
                                                       "eglCreatePbufferSurface failed"}));

// Passes the next `contextsLeft` requests on to the driver and refuses the rest, as a driver
// that has lost its device would.
int contextsLeft = 0;
// Takes the same arguments as eglCreateContext, so it can stand in for it in RunSettings. The
// fixture doesn't reset contextsLeft, so a test must set it before the run. Zero alone refuses: a
// negative count would keep passing requests on.
EGLContext contextThatRunsOut(EGLDisplay display, EGLConfig config, EGLContext share,
                              const EGLint* attributes) {
    if (contextsLeft == 0) {
        return EGL_NO_CONTEXT;
    }
    --contextsLeft;
    return eglCreateContext(display, config, share, attributes);
}

TEST_F(RunnerTest, LostContextFailsEveryLaterTestAndSaysSoOnce) {
    fakeBehaviours[100] = FakeBehaviour{0, 300};
    fakeBehaviours[900] = FakeBehaviour{0, 300};
    fakeBehaviours[901] = FakeBehaviour{0, 300};
    TestWindowSystem windowSystem;
    contextsLeft = 2;  // the run's own and the one after 100; none after 900
    // The clock start is the default, spelled out just to reach the makeContext argument after it.
    // The lost context has its own return value, yet the store is still filled with a result for
    // each test.
    ASSERT_EQ(run({100, 900, 901}, windowSystem, 5000, contextThatRunsOut), RUN_CONTEXT_LOST);
    ASSERT_EQ(programResultsStore()->resultCount, 3);
    EXPECT_EQ(result(0).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result(1).testId, 900);
    EXPECT_EQ(result(1).kind, RESULT_FRAMES_IN_TIME);  // it ran on a good context
    EXPECT_EQ(result(2).testId, 901);
    EXPECT_EQ(result(2).kind, RESULT_FAILED);
    EXPECT_EQ(result(2).errorCode, ERROR_CONTEXT_LOST);
    EXPECT_EQ(result(2).value, 0);
    EXPECT_FALSE(logged("create 901 64x48"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("CPU: Float performance"), std::string::npos) << messages[0];
    EXPECT_EQ(windowSystem.windowsOpen, 0);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(programGraphicsContext().display, EGL_NO_DISPLAY);
    EXPECT_EQ(progress.back().phase, RunPhase::TestFinished);
    EXPECT_EQ(progress.back().result->errorCode, ERROR_CONTEXT_LOST);
}

TEST_F(RunnerTest, NoContextIsNeededAfterTheLastTest) {
    fakeBehaviours[100] = FakeBehaviour{0, 300};
    fakeBehaviours[900] = FakeBehaviour{0, 300};
    TestWindowSystem windowSystem;
    // Enough for the run's own context and the one made after 100. A third request, after 900,
    // would be refused and change the return value and the messages, so those two checks show it
    // isn't made; the zero count shows that both allowed ones were used.
    contextsLeft = 2;
    ASSERT_EQ(run({100, 900}, windowSystem, 5000, contextThatRunsOut), RUN_COMPLETED);
    EXPECT_EQ(contextsLeft, 0);
    EXPECT_EQ(result(1).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_TRUE(messages.empty());
}

TEST_F(RunnerTest, RecreateContextGivesAFreshContextOnTheSameSurface) {
    TestWindowSystem windowSystem;
    ASSERT_TRUE(windowSystem.createWindow());
    GraphicsContext graphics;
    ASSERT_EQ(initGraphics(windowSystem, graphics), 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // A name from glGenTextures counts as a texture for glIsTexture only once it has been bound.
    // Without this the check after the re-creation would pass for the wrong reason.
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(glIsTexture(texture));
    // Success is 0 here, while initGraphics returns 1. The new context shares no objects with the
    // old one, which is why the texture name is no longer known.
    EXPECT_EQ(recreateContext(graphics), 0);
    EXPECT_EQ(eglGetCurrentContext(), graphics.context);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), graphics.surface);
    EXPECT_FALSE(glIsTexture(texture));
    shutdownGraphics(graphics);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(RunnerTest, RepetitionsRunTheWholeSelectionAgainAndTheStoreShowsTheMedian) {
    fakeBehaviours[100] = FakeBehaviour{0, 1000};
    fakeBehaviours[900] = FakeBehaviour{0, 500};
    TestWindowSystem windowSystem;
    // 2 ms of the nanosecond clock pass on every read, and the runner reads it once a frame.
    testing::FakeNanoClock nanos(1'000'000'000, 2'000'000);
    // Three repetitions with the first discarded, so the summaries count two values. Repetition
    // numbers start at 1 while the vector starts at 0: medianRepetition 2 is repetitions[1].
    ASSERT_EQ(run({100, 900}, windowSystem, 5000, eglCreateContext, 3, true), RUN_COMPLETED);
    const ResultsStore& store = *programResultsStore();
    ASSERT_EQ(store.resultCount, 2);
    const RunDetails& details = store.details;
    ASSERT_EQ(details.repetitions.size(), 3u);
    EXPECT_TRUE(details.repetitions[0].discarded);
    EXPECT_FALSE(details.repetitions[1].discarded);
    for (const Repetition& repetition : details.repetitions) {
        ASSERT_EQ(repetition.tests.size(), 2u);
        EXPECT_EQ(repetition.tests[0].result.testId, 100);
        EXPECT_EQ(repetition.tests[1].result.testId, 900);
    }
    // Every repetition made a fresh context for each test, the last one's first test included.
    EXPECT_EQ(std::count(fakeLog.begin(), fakeLog.end(), "create 100 64x48"), 3);
    ASSERT_EQ(details.summaries.size(), 2u);
    EXPECT_EQ(details.summaries[0].value.count, 2u);
    // Equal values: the lower middle of the kept two, repetition 2.
    EXPECT_EQ(details.summaries[0].medianRepetition, 2);
    EXPECT_EQ(result(0).value, details.repetitions[1].tests[0].result.value);
    // Frames of the fake clocks: each frame is one nanosecond read, 2 ms, after the last.
    const TestRecord& swap = details.repetitions[1].tests[0];
    ASSERT_TRUE(swap.hasFrames);
    // The two clocks feed different figures. The millisecond clock decides how many frames fit,
    // ten for 1000 ms, and the nanosecond clock times them: 2,000,000 ns is 2000 µs a frame, or
    // 500 frames a second.
    EXPECT_EQ(swap.frames.count, static_cast<uint64_t>(swap.result.value));
    EXPECT_DOUBLE_EQ(swap.frames.medianUs, 2000);
    ASSERT_TRUE(swap.measure.present);
    EXPECT_DOUBLE_EQ(swap.measure.precise, 500);  // one frame per 2 ms
    EXPECT_EQ(details.conditions.repeat, 3);
    EXPECT_TRUE(details.conditions.discardFirst);
    EXPECT_EQ(details.eglConfig.index, store.selectedConfig);
    EXPECT_FALSE(details.eglConfig.reason.empty());
    // Progress counts the repetitions.
    EXPECT_EQ(progress.front().repetition, 1);
    EXPECT_EQ(progress.back().repetition, 3);
    EXPECT_EQ(progress.back().repetitionCount, 3);
    EXPECT_EQ(windowSystem.windowsOpen, 0);
}

TEST_F(RunnerTest, StopEndsTheRepetitionsStillToCome) {
    fakeBehaviours[100] = FakeBehaviour{0, 1000};
    fakeBehaviours[900] = FakeBehaviour{0, 1000};
    TestWindowSystem windowSystem;
    // Ctrl-C during 900 of the first of three repetitions.
    fakeBehaviours[900].stopAtFrame = 3;
    ASSERT_EQ(run({100, 900}, windowSystem, 5000, eglCreateContext, 3, false), RUN_COMPLETED);
    const RunDetails& details = programResultsStore()->details;
    // Nothing runs after the stop: no second repetition is even begun.
    ASSERT_EQ(details.repetitions.size(), 1u);
    EXPECT_EQ(details.repetitions[0].tests[1].result.kind, RESULT_SKIPPED);
    EXPECT_TRUE(stopRequested());
    // The one repetition begun is enough to fill the store: 100 had finished before the stop and
    // keeps its result.
    EXPECT_EQ(result(0).kind, RESULT_FRAMES_IN_TIME);
    EXPECT_EQ(result(1).kind, RESULT_SKIPPED);
}

TEST(EglConfigRequest, IdsAndSizesAndWhatIsRefused) {
    EglConfigRequest request;
    std::string error;
    ASSERT_TRUE(parseEglConfigRequest("12", request, error));
    EXPECT_EQ(request.kind, EglConfigRequest::Kind::Id);
    EXPECT_EQ(request.configId, 12);
    ASSERT_TRUE(parseEglConfigRequest("r8g8b8a0d24s8", request, error));
    EXPECT_EQ(request.kind, EglConfigRequest::Kind::Sizes);
    // The order is red, green, blue, alpha, depth, stencil, as in the text.
    EXPECT_EQ(request.sizes, (std::array<int32_t, 6>{8, 8, 8, 0, 24, 8}));
    // All six sizes are needed, in lower case, with nothing after them and no minus sign. The
    // ten-digit number is refused although it would fit in 32 bits. Each refusal must name the
    // option, so the user knows what to correct.
    for (const char* bad : {"", "-1", "r8g8b8", "r8g8b8a0d24s0x", "R8G8B8A0D24S0", "twelve",
                            "1234567890", "r8g8b8a0d-1s0"}) {
        EXPECT_FALSE(parseEglConfigRequest(bad, request, error)) << bad;
        EXPECT_NE(error.find("--egl-config"), std::string::npos);
    }
}

TEST_F(RunnerTest, EglConfigIsChosenByIdOrSizesAndAMissingOneFailsTheSetUp) {
    // The configuration the default takes, asked for by its id and by its sizes.
    TestWindowSystem first;
    ASSERT_EQ(run({}, first), RUN_COMPLETED);
    // A copy, because the runs below replace the store it comes from.
    const EglConfigRecord chosen =
        programResultsStore()->configs[static_cast<size_t>(programResultsStore()->selectedConfig)];
    // Finds a column by its label; a record holds its values in the order of EglAttributeTable. An
    // unknown label gives -1, which puts a minus sign into the sizes text, and the parser refuses
    // that instead of asking for a wrong configuration.
    auto sizeOf = [&](const char* label) {
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            if (std::string(EglAttributeTable[a].label) == label) {
                return chosen[static_cast<size_t>(a)];
            }
        }
        return -1;
    };
    const std::string sizes =
        "r" + std::to_string(sizeOf("EGL_RED_SIZE")) + "g" +
        std::to_string(sizeOf("EGL_GREEN_SIZE")) + "b" + std::to_string(sizeOf("EGL_BLUE_SIZE")) +
        "a" + std::to_string(sizeOf("EGL_ALPHA_SIZE")) + "d" +
        std::to_string(sizeOf("EGL_DEPTH_SIZE")) + "s" + std::to_string(sizeOf("EGL_STENCIL_SIZE"));
    // The first value of a record is its configuration id, so the loop asks for the same
    // configuration once by id and once by sizes.
    for (const std::string& text : {std::to_string(chosen[0]), sizes}) {
        SCOPED_TRACE(text);
        EglConfigRequest request;
        std::string error;
        ASSERT_TRUE(parseEglConfigRequest(text, request, error));
        TestWindowSystem windowSystem;
        testing::FakeClock clock(0, 100);
        SelectionList selection;
        RunSettings settings;
        settings.windowSystem = &windowSystem;
        settings.makeDescriptor = testing::makeFakeDescriptor;
        settings.eglConfig = request;
        ASSERT_EQ(runBenchmark(selection, settings), RUN_COMPLETED);
        const RunDetails& details = programResultsStore()->details;
        EXPECT_EQ(details.eglConfig.requested, text);
        EXPECT_NE(details.eglConfig.reason.find("--egl-config"), std::string::npos);
        // Sizes pick the first exact match, which need not be the default's own id.
        if (request.kind == EglConfigRequest::Kind::Id) {
            EXPECT_EQ(details.eglConfig.configId, chosen[0]);
        }
        // Two ways to name the configuration must agree: index is its place in the store's list,
        // configId the number EGL gave it.
        EXPECT_EQ(programResultsStore()->configs[static_cast<size_t>(details.eglConfig.index)][0],
                  details.eglConfig.configId);
    }
    EglConfigRequest missing;
    std::string error;
    // Well-formed, so the parser accepts it. The failure has to come later, when no configuration
    // has exactly these sizes, and the window opened by then must be closed again.
    ASSERT_TRUE(parseEglConfigRequest("r1g1b1a1d1s1", missing, error));
    TestWindowSystem windowSystem;
    SelectionList selection;
    RunSettings settings;
    settings.windowSystem = &windowSystem;
    settings.makeDescriptor = testing::makeFakeDescriptor;
    settings.eglConfig = missing;
    EXPECT_EQ(runBenchmark(selection, settings), RUN_SETUP_FAILED);
    EXPECT_EQ(windowSystem.windowsOpen, 0);
}

}  // namespace
}  // namespace brisquel
