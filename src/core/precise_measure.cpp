/*
 * Recomputes a finished test's rate with nanosecond timing. For frame-based kinds,
 * preciseMeasure() recovers the total work from the result and divides it by the time between the
 * recorder's start and last stamp. Scores instead come from an OwnMeasure, which
 * measureRepeatedSeries() can fill while the test runs.
 */
#include "core/precise_measure.h"

#include "core/sample_summary.h"
#include "platform/clock.h"

namespace brisquel {
namespace {

constexpr double NS_PER_SECOND = 1e9;

// The whole seconds the tick-based rates divide by (as the results view does), else the exact
// duration for a test shorter than a second.
double tickSeconds(int32_t durationMs) {
    // Integer division drops the fraction: 2900 ms counts as 2 s, while 900 ms falls through to
    // 0.9 s.
    const int32_t whole = durationMs / 1000;
    return whole > 0 ? whole : durationMs / 1000.0;
}

}  // namespace

OwnMeasure& currentOwnMeasure() {
    static OwnMeasure measure;
    return measure;
}

void measureRepeatedSeries(OwnMeasure& measure, int32_t terms, void (*series)(int32_t terms),
                           uint64_t minimumNs) {
    measure = OwnMeasure{};
    const uint64_t start = nanoClock();
    uint64_t last = start;
    uint64_t runs = 0;
    // The body runs before the time check, so at least one series is measured even with a minimum
    // of 0.
    do {
        series(terms);
        // One clock reading ends this series and starts the next, so the series times add up to
        // the elapsed time without gaps.
        const uint64_t now = nanoClock();
        // Counts at least 1 ns, so that a series too short for the clock does not divide by zero.
        const uint64_t spent = now - last > 0 ? now - last : 1;
        // The factor 1e6 turns nanoseconds into milliseconds: 5000 terms in 2000000 ns are 2500
        // terms per ms.
        measure.seriesRates.push_back(static_cast<double>(terms) * 1e6 /
                                      static_cast<double>(spent));
        last = now;
        ++runs;
    } while (last - start < minimumNs);
    measure.present = true;
    measure.elapsedNs = last - start;
    // Total terms over total time, so long series weigh more than they would in a mean of the
    // series rates.
    measure.precise = static_cast<double>(terms) * static_cast<double>(runs) * 1e6 /
                      static_cast<double>(measure.elapsedNs > 0 ? measure.elapsedNs : 1);
}

PreciseMeasure preciseMeasure(const TestResult& result, const FrameTimeRecorder& frames,
                              const OwnMeasure& own) {
    PreciseMeasure measure;
    const double value = result.value;
    double work = 0;  // what the test counted over its run, in the measure's unit times seconds
    switch (result.kind) {
        case RESULT_FRAMES_IN_TIME:
        case RESULT_FRAMES:
            measure.unit = "Fps";
            measure.tick = result.durationMs > 0 ? value / tickSeconds(result.durationMs) : 0;
            work = value;
            break;
        case RESULT_TRIANGLES_PER_SECOND:
        case RESULT_TEXELS_PER_SECOND:
            measure.unit = result.kind == RESULT_TRIANGLES_PER_SECOND ? "Triangles/s" : "Texels/s";
            measure.tick = value;
            // Multiplies by the same seconds the tick rate was divided by to get the count back. A
            // rate of 1000 over 2900 ms stands for 2000 units, which is about 690 per second over
            // an exact 2.9 s.
            work = result.durationMs > 0 ? value * tickSeconds(result.durationMs) : 0;
            break;
        case RESULT_SCORE:
            if (!own.present) {
                return measure;
            }
            measure.present = true;
            measure.unit = "Score";
            measure.tick = value;
            measure.precise = own.precise;
            measure.elapsedNs = own.elapsedNs;
            measure.windows = static_cast<int32_t>(own.seriesRates.size());
            if (!own.seriesRates.empty()) {
                measure.hasWindowMedian = true;
                measure.windowMedian = summarizeSamples(own.seriesRates).median;
            }
            return measure;
        default:
            return measure;
    }
    // Without frames or elapsed time the divisions below have no meaning. The unit and tick value
    // are already set, but present stays false.
    if (frames.count() == 0 || frames.elapsedNs() == 0) {
        return measure;
    }
    measure.present = true;
    measure.elapsedNs = frames.elapsedNs();
    const double seconds = static_cast<double>(measure.elapsedNs) / NS_PER_SECOND;
    measure.precise = work / seconds;
    // Each window's frames at the run's work per frame.
    const double perFrame = work / static_cast<double>(frames.count());
    std::vector<double> rates;
    for (uint32_t windowFrames : frames.windows()) {
        // A window lasts one second, so its work is already a rate: 6000 units over 120 frames are
        // 50 per frame, and a window of 58 frames gives 2900.
        rates.push_back(windowFrames * perFrame);
    }
    measure.windows = static_cast<int32_t>(rates.size());
    // A test that ends within its first second closes no window and so has no median.
    if (!rates.empty()) {
        measure.hasWindowMedian = true;
        measure.windowMedian = summarizeSamples(rates).median;
    }
    return measure;
}

}  // namespace brisquel
