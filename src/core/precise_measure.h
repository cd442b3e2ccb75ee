// A test's own measure from the nanosecond clock, beside the one its result computed from the
// millisecond tick: frames per second for frame-count tests, triangles or texels per second,
// and the CPU scores. Quality tests, failed and skipped ones have none.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/frame_times.h"
#include "core/test_result.h"

namespace brisquel {

struct PreciseMeasure {
    bool present = false;
    const char* unit = "";  // "Fps", "Triangles/s", "Texels/s", "Score"
    double tick = 0;        // from the result, as the results view shows it
    double precise = 0;
    bool hasWindowMedian = false;
    double windowMedian = 0;  // median of the one-second windows' rates
    int32_t windows = 0;
    uint64_t elapsedNs = 0;  // what `precise` divides by
};

// What a test that times itself reports (the CPU tests): its work per ms over repeated series
// and each series' own rate.
struct OwnMeasure {
    bool present = false;
    double precise = 0;
    std::vector<double> seriesRates;
    uint64_t elapsedNs = 0;
};

// The runner clears this before every test; a test that times itself fills it.
OwnMeasure& currentOwnMeasure();

// Runs `series` over `terms` terms until at least `minimumNs` have passed on the
// nanosecond clock and fills `measure` with terms per millisecond.
void measureRepeatedSeries(OwnMeasure& measure, int32_t terms, void (*series)(int32_t terms),
                           uint64_t minimumNs);

// The measure of a finished test from its frame stamps (and its own measure, for the CPU tests).
PreciseMeasure preciseMeasure(const TestResult& result, const FrameTimeRecorder& frames,
                              const OwnMeasure& own);

}  // namespace brisquel
