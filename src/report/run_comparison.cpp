/*
 * Compares two stored runs test by test and decides for each shared test whether the new run is
 * faster, slower or the same. Tests are matched by id; the samples of both sides are collected and
 * their medians compared against a percentage threshold, backed by a Welch test when both sides
 * have enough samples. Tests found on one side only, or without numeric samples on a side, are
 * listed apart and get no verdict.
 */
#include "report/run_comparison.h"

#include <algorithm>
#include <cmath>

#include "core/sample_summary.h"
#include "report/welch_test.h"

namespace brisquel {
namespace {

// The tests of a store in its order, each once.
std::vector<int32_t> testIds(const ResultsStore& store) {
    std::vector<int32_t> ids;
    for (int i = 0; i < store.resultCount; ++i) {
        const TestResult* result = store.results[static_cast<size_t>(i)].get();
        if (result != nullptr && std::find(ids.begin(), ids.end(), result->testId) == ids.end()) {
            ids.push_back(result->testId);
        }
    }
    return ids;
}

// The first result with that id, past empty slots; null when the store has none.
const TestResult* storeResult(const ResultsStore& store, int32_t testId) {
    for (int i = 0; i < store.resultCount; ++i) {
        const TestResult* result = store.results[static_cast<size_t>(i)].get();
        if (result != nullptr && result->testId == testId) {
            return result;
        }
    }
    return nullptr;
}

// Whether every kept repetition of the test has a precise measure.
bool hasPrecise(const ResultsStore& store, int32_t testId) {
    const TestSummary* summary = findTestSummary(store.details, testId);
    return summary != nullptr && summary->hasPrecise;
}

// The unit comes from the record of the median repetition; it is empty when the summary, that
// record or its measure is absent.
const char* preciseUnit(const ResultsStore& store, int32_t testId) {
    const TestSummary* summary = findTestSummary(store.details, testId);
    const TestRecord* record =
        summary != nullptr ? findTestRecord(store.details, testId, summary->medianRepetition)
                           : nullptr;
    return record != nullptr && record->measure.present ? record->measure.unit : "";
}

// Used for a test without samples, so any kind other than RESULT_FAILED reads as skipped.
std::string outcomeName(const TestResult* result) {
    if (result == nullptr) {
        return "missing";
    }
    return result->kind == RESULT_FAILED ? "failed" : "skipped";
}

}  // namespace

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Faster:
            return "faster";
        case Verdict::Slower:
            return "slower";
        default:
            return "same";
    }
}

const char* verdictBasisName(VerdictBasis basis) {
    return basis == VerdictBasis::Welch ? "welch" : "threshold";
}

// A higher value counts as faster. With a threshold of 5, medians of 50 and 47 give a difference
// of -3 and a change of -6 %, which is beyond the threshold and so slower, unless the Welch test
// finds it not significant.
SampleVerdict compareSamples(const std::vector<double>& base, const std::vector<double>& next,
                             double thresholdPercent) {
    SampleVerdict verdict;
    verdict.baseMedian = summarizeSamples(base).median;
    verdict.newMedian = summarizeSamples(next).median;
    const double difference = verdict.newMedian - verdict.baseMedian;
    bool beyond = false;
    if (verdict.baseMedian != 0) {
        verdict.hasChange = true;
        // Dividing by the absolute value keeps the sign of the change equal to that of the
        // difference: from -10 to -5 is +50 %, not -50 %.
        verdict.changePercent = difference / std::fabs(verdict.baseMedian) * 100.0;
        beyond = std::fabs(verdict.changePercent) > thresholdPercent;
    } else {
        // No percentage exists from a base of zero: two zero medians count as a change of 0 %, and
        // any other new median is beyond every threshold but has no percentage to show.
        verdict.hasChange = difference == 0;
        beyond = difference != 0;
    }
    // Stays true when either side has too few samples for the test, so the threshold then decides
    // alone.
    bool significant = true;
    if (base.size() >= WELCH_MINIMUM_REPETITIONS && next.size() >= WELCH_MINIMUM_REPETITIONS) {
        verdict.basis = VerdictBasis::Welch;
        const WelchResult welch = welchTest(base, next);
        verdict.hasPValue = true;
        verdict.pValue = welch.pValue;
        significant = welch.pValue < SIGNIFICANCE_LEVEL;
    }
    // Both conditions must hold: a tiny but significant change stays the same, and so does a large
    // but noisy one. A change of exactly the threshold is not beyond it.
    if (beyond && significant) {
        verdict.verdict = difference > 0 ? Verdict::Faster : Verdict::Slower;
    }
    return verdict;
}

std::vector<double> testSamples(const ResultsStore& store, int32_t testId, bool precise) {
    std::vector<double> samples;
    // Without repetition details the stored result is the only sample, so such a run gives one
    // value at most and `precise` has no effect.
    if (!store.details.present || store.details.repetitions.empty()) {
        const TestResult* result = storeResult(store, testId);
        if (result != nullptr && resultIsNumeric(*result)) {
            samples.push_back(result->value);
        }
        return samples;
    }
    for (const Repetition& repetition : store.details.repetitions) {
        if (repetition.discarded) {
            continue;
        }
        for (const TestRecord& record : repetition.tests) {
            // A repetition in which the test gave no number is left out, so the two runs may have
            // different sample counts.
            if (record.result.testId == testId && resultIsNumeric(record.result)) {
                samples.push_back(precise ? record.measure.precise : record.result.value);
            }
        }
    }
    return samples;
}

RunComparison compareRuns(const ResultsStore& base, const ResultsStore& next,
                          double thresholdPercent) {
    RunComparison comparison;
    // Differing driver strings are only noted; the tests are compared all the same.
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        if (base.glStrings[i] != next.glStrings[i]) {
            comparison.driverDifferences.push_back(
                {GlStringTable[i].label, base.glStrings[i], next.glStrings[i]});
        }
    }
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        if (base.eglStrings[i] != next.eglStrings[i]) {
            comparison.driverDifferences.push_back(
                {EglStringTable[i].label, base.eglStrings[i], next.eglStrings[i]});
        }
    }
    const std::vector<int32_t> baseIds = testIds(base);
    const std::vector<int32_t> newIds = testIds(next);
    for (int32_t id : newIds) {
        if (std::find(baseIds.begin(), baseIds.end(), id) == baseIds.end()) {
            comparison.onlyInNew.push_back(id);
        }
    }
    for (int32_t id : baseIds) {
        if (std::find(newIds.begin(), newIds.end(), id) == newIds.end()) {
            comparison.onlyInBase.push_back(id);
            continue;
        }
        // The precise measure when both sides have it; a report of the first format has not.
        const bool precise = hasPrecise(base, id) && hasPrecise(next, id);
        const std::vector<double> baseSamples = testSamples(base, id, precise);
        const std::vector<double> newSamples = testSamples(next, id, precise);
        if (baseSamples.empty() || newSamples.empty()) {
            const bool baseMissing = baseSamples.empty();
            // When both sides lack samples, only the base run's outcome is given as the reason.
            const TestResult* result = storeResult(baseMissing ? base : next, id);
            comparison.uncompared.push_back(
                {id, outcomeName(result) + (baseMissing ? " in the base run" : " in the new run")});
            continue;
        }
        TestComparison test;
        test.testId = id;
        // The result cannot be null here, since `id` was taken from a non-null result of the base
        // store.
        test.unit = precise ? preciseUnit(base, id) : resultKindName(storeResult(base, id)->kind);
        test.baseCount = baseSamples.size();
        test.newCount = newSamples.size();
        test.verdict = compareSamples(baseSamples, newSamples, thresholdPercent);
        switch (test.verdict.verdict) {
            case Verdict::Faster:
                ++comparison.faster;
                break;
            case Verdict::Slower:
                ++comparison.slower;
                break;
            case Verdict::Same:
                ++comparison.same;
                break;
        }
        comparison.tests.push_back(test);
    }
    return comparison;
}

}  // namespace brisquel
