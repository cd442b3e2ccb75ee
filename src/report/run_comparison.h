// Two runs side by side: per test the base and the new value, the change and a verdict of
// faster, slower or the same within noise. A test is faster or slower only when its change is
// beyond the threshold and, with at least three kept repetitions on both sides, Welch's t-test
// also finds the difference significant at 95%. Every measure is one where more is better.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/results_store.h"

namespace brisquel {

constexpr double DEFAULT_THRESHOLD_PERCENT = 2.0;
constexpr size_t WELCH_MINIMUM_REPETITIONS = 3;
constexpr double SIGNIFICANCE_LEVEL = 0.05;

enum class Verdict { Faster, Slower, Same };
const char* verdictName(Verdict verdict);  // "faster", "slower", "same"

// How a verdict was reached.
enum class VerdictBasis {
    Welch,      // beyond the threshold and tested for significance
    Threshold,  // fewer than three repetitions on a side: no noise estimate
};
const char* verdictBasisName(VerdictBasis basis);  // "welch", "threshold"

struct SampleVerdict {
    Verdict verdict = Verdict::Same;
    VerdictBasis basis = VerdictBasis::Threshold;
    double baseMedian = 0;
    double newMedian = 0;
    bool hasChange = false;  // false when the base is 0 and the new value is not
    double changePercent = 0;
    bool hasPValue = false;
    double pValue = 1;
};

// The verdict on two samples of one measure.
SampleVerdict compareSamples(const std::vector<double>& base, const std::vector<double>& next,
                             double thresholdPercent);

struct TestComparison {
    int32_t testId = 0;
    std::string unit;  // of the precise measure, or the result kind's name
    size_t baseCount = 0;
    size_t newCount = 0;
    SampleVerdict verdict;
};

struct TextDifference {
    std::string field;  // "GL_RENDERER", ...
    std::string base;
    std::string next;
};

// A test present on both sides without a number to compare on one of them.
struct Uncompared {
    int32_t testId = 0;
    std::string reason;  // "Failed in the new run", ...
};

struct RunComparison {
    std::vector<TextDifference> driverDifferences;
    std::vector<int32_t> onlyInBase;
    std::vector<int32_t> onlyInNew;
    std::vector<Uncompared> uncompared;
    std::vector<TestComparison> tests;  // base order
    int slower = 0;
    int faster = 0;
    int same = 0;
};

// The values a report holds for a test: its kept repetitions' precise measures when every one
// has one and `precise` is asked, else their values; a report without repetitions gives its
// one result. Empty when the test has no numeric result.
std::vector<double> testSamples(const ResultsStore& store, int32_t testId, bool precise);

RunComparison compareRuns(const ResultsStore& base, const ResultsStore& next,
                          double thresholdPercent);

}  // namespace brisquel
