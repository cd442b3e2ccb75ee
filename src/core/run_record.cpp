/*
 * Looks up and condenses the per-repetition records of a run. summarizeRepetitions walks the
 * repetitions once to learn the order of the tests and once more per test to gather its values,
 * then replaces the summaries in RunDetails and returns one result per test. findTestSummary reads
 * those summaries, while findTestRecord goes to the repetitions themselves.
 */
#include "core/run_record.h"

#include <algorithm>

namespace brisquel {

bool resultIsNumeric(const TestResult& result) {
    return result.kind != RESULT_FAILED && result.kind != RESULT_SKIPPED;
}

const TestRecord* findTestRecord(const RunDetails& details, int32_t testId, int32_t index) {
    for (const Repetition& repetition : details.repetitions) {
        if (repetition.index != index) {
            continue;
        }
        for (const TestRecord& record : repetition.tests) {
            if (record.result.testId == testId) {
                return &record;
            }
        }
    }
    return nullptr;
}

// The pointer leads into details.summaries, so it is good only until summarizeRepetitions clears
// that vector.
const TestSummary* findTestSummary(const RunDetails& details, int32_t testId) {
    for (const TestSummary& summary : details.summaries) {
        if (summary.testId == testId) {
            return &summary;
        }
    }
    return nullptr;
}

std::vector<TestResult> summarizeRepetitions(RunDetails& details) {
    std::vector<int32_t> order;
    for (const Repetition& repetition : details.repetitions) {
        for (const TestRecord& record : repetition.tests) {
            if (std::find(order.begin(), order.end(), record.result.testId) == order.end()) {
                order.push_back(record.result.testId);
            }
        }
    }
    details.summaries.clear();
    std::vector<TestResult> shown;
    for (int32_t testId : order) {
        std::vector<const TestRecord*> kept;
        const TestRecord* last = nullptr;
        for (const Repetition& repetition : details.repetitions) {
            for (const TestRecord& record : repetition.tests) {
                if (record.result.testId != testId) {
                    continue;
                }
                // Discarded and non-numeric records count here too, so last is never null below:
                // every id in order came from one of these records.
                last = &record;
                if (!repetition.discarded && resultIsNumeric(record.result)) {
                    kept.push_back(&record);
                }
            }
        }
        TestSummary summary;
        summary.testId = testId;
        summary.kind = last->result.kind;
        summary.medianRepetition = last->repetition;
        if (!kept.empty()) {
            std::vector<double> values;
            std::vector<double> precise;
            for (const TestRecord* record : kept) {
                values.push_back(record->result.value);
                if (record->measure.present) {
                    precise.push_back(record->measure.precise);
                }
            }
            summary.value = summarizeSamples(values);
            summary.kind = kept.front()->result.kind;
            // values was filled in the order of kept, so medianIndex also picks the record: with
            // repetition 1 discarded, index 0 is repetition 2.
            summary.medianRepetition = kept[summary.value.medianIndex]->repetition;
            // One kept record without a precise measure drops the precise summary: 3 kept and 2
            // precise leave hasPrecise false.
            if (precise.size() == kept.size()) {
                summary.hasPrecise = true;
                summary.precise = summarizeSamples(precise);
            }
            shown.push_back(kept[summary.value.medianIndex]->result);
        } else {
            shown.push_back(last->result);
        }
        details.summaries.push_back(summary);
    }
    return shown;
}

}  // namespace brisquel
