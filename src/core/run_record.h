// What a run recorded beyond the results store's one result per test: every repetition with
// each test's frame statistics and precise measure, the per-test summaries over the kept
// repetitions, the conditions the run met and the EGL configuration it drew with. Reports read
// from an older format have none of it (`present` false).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frame_times.h"
#include "core/precise_measure.h"
#include "core/sample_summary.h"
#include "core/test_result.h"

namespace brisquel {

struct TestRecord {
    TestResult result;
    int32_t repetition = 1;  // 1-based
    bool hasFrames = false;  // false when the test drew no frame
    FrameStatistics frames;
    PreciseMeasure measure;
    bool hasFrameTimes = false;  // the series is only kept when asked for
    bool frameTimesTruncated = false;
    std::vector<float> frameTimesUs;
};

struct Repetition {
    int32_t index = 1;  // 1-based
    bool discarded = false;
    std::vector<TestRecord> tests;
};

struct TestSummary {
    int32_t testId = 0;
    int32_t kind = 0;
    int32_t medianRepetition = 1;  // the repetition the store's result is taken from
    SampleSummary value;           // of the kept repetitions' numeric values
    bool hasPrecise = false;
    SampleSummary precise;
};

struct RunConditions {
    std::array<double, 3> loadAverageStart{};
    std::array<double, 3> loadAverageEnd{};
    int32_t processors = 0;
    std::string affinity;  // "0-3,6"
    std::string pinned;    // empty: not pinned
    bool busyAtStart = false;
    bool hasLpNumThreads = false;
    std::string lpNumThreads;
    bool hasGalliumDriver = false;
    std::string galliumDriver;
    int32_t swapInterval = 0;
    std::string kernel;
    int32_t repeat = 1;
    bool discardFirst = false;
};

struct EglConfigChoice {
    int32_t configId = 0;
    int32_t index = 0;
    std::string requested;  // empty: the default choice
    std::string reason;
};

struct RunDetails {
    bool present = false;
    std::vector<Repetition> repetitions;
    std::vector<TestSummary> summaries;  // in selection order
    RunConditions conditions;
    EglConfigChoice eglConfig;
};

// Whether the result carries a number that repetitions are summarised over.
bool resultIsNumeric(const TestResult& result);

// The record of `testId` in repetition `index`, or null.
const TestRecord* findTestRecord(const RunDetails& details, int32_t testId, int32_t index);
const TestSummary* findTestSummary(const RunDetails& details, int32_t testId);

// Fills `summaries` from the kept repetitions, one per test in the order tests first appear,
// and returns for each the result to show: the median repetition's, else (no numeric result)
// that of the last repetition the test appears in.
std::vector<TestResult> summarizeRepetitions(RunDetails& details);

}  // namespace brisquel
