#include "core/frame_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/precise_measure.h"
#include "core/sample_summary.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

namespace brisquel {
namespace {

// Stamps the frame times (ns) one after another from `start`.
void record(FrameTimeRecorder& recorder, const std::vector<uint64_t>& frames, uint64_t start = 0) {
    recorder.start(start);
    uint64_t now = start;
    for (uint64_t frame : frames) {
        now += frame;
        recorder.stamp(now);
    }
}

TEST(FrameTimes, KnownSeriesGivesExactPercentilesAndOnePercentLow) {
    // 1000 frames: 1..1000 us, shuffled by a fixed stride so order does not matter.
    std::vector<uint64_t> frames;
    for (uint64_t i = 0; i < 1000; ++i) {
        frames.push_back(((i * 337) % 1000 + 1) * 1000);
    }
    FrameTimeRecorder recorder;
    record(recorder, frames, 5'000'000'000);
    const FrameStatistics s = recorder.statistics();
    EXPECT_EQ(s.count, 1000u);
    EXPECT_TRUE(s.exact);
    EXPECT_DOUBLE_EQ(s.minUs, 1);
    EXPECT_DOUBLE_EQ(s.maxUs, 1000);
    EXPECT_DOUBLE_EQ(s.meanUs, 500.5);
    EXPECT_DOUBLE_EQ(s.medianUs, 500);  // nearest rank: the 500th of 1000
    EXPECT_DOUBLE_EQ(s.p90Us, 900);
    EXPECT_DOUBLE_EQ(s.p99Us, 990);
    EXPECT_DOUBLE_EQ(s.p999Us, 999);
    // Population standard deviation of 1..1000: sqrt((n^2 - 1) / 12).
    EXPECT_NEAR(s.stddevUs, std::sqrt((1000.0 * 1000.0 - 1) / 12.0), 1e-9);
    // The slowest 10 frames, 991..1000 us, average 995.5 us.
    EXPECT_NEAR(s.low1PercentFps, 1e6 / 995.5, 1e-9);
    EXPECT_EQ(recorder.elapsedNs(), 500'500'000u);
}

TEST(FrameTimes, EdgeCountsOfFrames) {
    std::vector<uint64_t> hundredAndOne(99, 1000);
    hundredAndOne.push_back(5000);
    hundredAndOne.push_back(3000);
    struct Case {
        std::vector<uint64_t> frames;
        double median, p99, p999, low1Percent;
    };
    const Case cases[] = {
        // One frame: every percentile is that frame; the 1% low is at least one frame.
        {{2000}, 2, 2, 2, 1e9 / 2000},
        // Two frames: the median is the first of the sorted two.
        {{3000, 1000}, 1, 3, 3, 1e9 / 3000},
        // 101 frames: the slowest 1% is two frames (ceil(101 / 100)).
        {hundredAndOne, 1, 3, 5, 1e9 / 4000},
    };
    for (const Case& c : cases) {
        FrameTimeRecorder recorder;
        record(recorder, c.frames);
        const FrameStatistics s = recorder.statistics();
        SCOPED_TRACE(c.frames.size());
        EXPECT_DOUBLE_EQ(s.medianUs, c.median);
        EXPECT_DOUBLE_EQ(s.p99Us, c.p99);
        EXPECT_DOUBLE_EQ(s.p999Us, c.p999);
        EXPECT_NEAR(s.low1PercentFps, c.low1Percent, 1e-9);
    }
    FrameTimeRecorder empty;
    empty.start(10);
    EXPECT_EQ(empty.statistics().count, 0u);
    EXPECT_EQ(empty.elapsedNs(), 0u);
}

TEST(FrameTimes, HistogramBucketsHoldTheirValuesWithinOneIn128) {
    for (uint64_t value : {0ull, 1ull, 255ull, 256ull, 257ull, 511ull, 512ull, 1000ull,
                           16'666'667ull, 4'000'000'000ull, 1ull << 40, ~0ull}) {
        const size_t bucket = FrameTimeHistogram::bucketOf(value);
        ASSERT_LT(bucket, FrameTimeHistogram::BUCKET_COUNT) << value;
        const uint64_t low = FrameTimeHistogram::bucketLow(bucket);
        const uint64_t width = FrameTimeHistogram::bucketWidth(bucket);
        EXPECT_LE(low, value);
        EXPECT_LE(value - low, width - 1) << value;
        EXPECT_LE(static_cast<double>(width), std::max(1.0, static_cast<double>(low) / 128.0));
    }
    // Neighbouring buckets meet without a gap.
    for (size_t bucket = 0; bucket + 1 < FrameTimeHistogram::BUCKET_COUNT; ++bucket) {
        ASSERT_EQ(FrameTimeHistogram::bucketLow(bucket) + FrameTimeHistogram::bucketWidth(bucket),
                  FrameTimeHistogram::bucketLow(bucket + 1))
            << bucket;
    }
}

TEST(FrameTimes, LongTestsSpillIntoTheHistogramWithBoundedError) {
    // More frames than the buffer: 1 ms frames with every 100th taking 10 ms.
    std::vector<uint64_t> frames;
    for (size_t i = 0; i < FRAME_TIME_BUFFER + 50000; ++i) {
        frames.push_back(i % 100 == 99 ? 10'000'000 : 1'000'000);
    }
    FrameTimeRecorder recorder;
    record(recorder, frames);
    const FrameStatistics s = recorder.statistics();
    EXPECT_FALSE(s.exact);
    EXPECT_TRUE(recorder.truncated());
    EXPECT_EQ(recorder.kept().size(), FRAME_TIME_BUFFER);
    EXPECT_EQ(s.count, frames.size());
    EXPECT_NEAR(s.medianUs, 1000, 1000 / 256.0);
    EXPECT_NEAR(s.p999Us, 10000, 10000 / 256.0);
    EXPECT_DOUBLE_EQ(s.minUs, 1000);
    EXPECT_DOUBLE_EQ(s.maxUs, 10000);
    const double slow = static_cast<double>(frames.size() / 100);
    // Running sums stay exact.
    EXPECT_NEAR(s.meanUs, 1000 + 9000 * slow / static_cast<double>(frames.size()), 1e-9);
    EXPECT_NEAR(s.low1PercentFps, 100, 100 / 256.0);
}

TEST(FrameTimes, OneSecondWindowsCountTheFramesThatEndedInThem) {
    // 0.4 s frames: ends at 0.4 0.8 | 1.2 1.6 2.0 | 2.4 2.8 | 3.2 (window 3 is not complete).
    FrameTimeRecorder recorder;
    record(recorder, std::vector<uint64_t>(8, 400'000'000));
    EXPECT_EQ(recorder.windows(), (std::vector<uint32_t>{2, 3, 2}));
    // A 2.5 s frame leaves the windows it spans empty.
    record(recorder, {500'000'000, 2'500'000'000, 100'000'000});
    EXPECT_EQ(recorder.windows(), (std::vector<uint32_t>{1, 0, 1}));
}

TEST(SampleSummary, TableOfCases) {
    struct Case {
        std::vector<double> samples;
        double median, mean, min, max, cv;
        size_t medianIndex;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, 0, 0, 0},
        {{7}, 7, 7, 7, 7, 0, 0},
        {{10, 30}, 20, 20, 10, 30, std::sqrt(200.0) / 20 * 100, 0},
        {{3, 1, 2}, 2, 2, 1, 3, 50, 2},
        // Equal values keep run order: the lower middle one is the median repetition.
        {{5, 5, 5, 5}, 5, 5, 5, 5, 0, 1},
        {{100, 102, 98, 101, 99}, 100, 100, 98, 102, std::sqrt(2.5), 0},
        {{4, 1, 3, 2}, 2.5, 2.5, 1, 4, std::sqrt(5.0 / 3.0) / 2.5 * 100, 3},
    };
    for (const Case& c : cases) {
        const SampleSummary s = summarizeSamples(c.samples);
        SCOPED_TRACE(c.samples.size());
        EXPECT_EQ(s.count, c.samples.size());
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_DOUBLE_EQ(s.min, c.min);
        EXPECT_DOUBLE_EQ(s.max, c.max);
        EXPECT_NEAR(s.cvPercent, c.cv, 1e-12);
        EXPECT_EQ(s.medianIndex, c.medianIndex);
    }
}

TEST(PreciseMeasure, EachKindFromKnownNanoseconds) {
    // 100 frames of 25 ms: 2.5 s on the nanosecond clock.
    FrameTimeRecorder frames;
    record(frames, std::vector<uint64_t>(100, 25'000'000), 1'000'000);
    const OwnMeasure none;
    struct Case {
        TestResult result;
        const char* unit;
        double tick, precise, windowMedian;
    };
    const Case cases[] = {
        // 100 frames in a 2000 ms tick run is 50 Fps by the tick, 40 Fps by the clock.
        {{100, RESULT_FRAMES_IN_TIME, 0, 0, 2000, 100}, "Fps", 50, 40, 40},
        {{200, RESULT_FRAMES, 0, 0, 2000, 100}, "Fps", 50, 40, 40},
        // 1000 triangles a frame: 50,000/s over the tick's 2 whole seconds.
        {{800, RESULT_TRIANGLES_PER_SECOND, 0, 0, 2000, 50000}, "Triangles/s", 50000, 40000, 40000},
        {{500, RESULT_TEXELS_PER_SECOND, 0, 0, 2000, 2000000},
         "Texels/s",
         2000000,
         1600000,
         1600000},
    };
    for (const Case& c : cases) {
        const PreciseMeasure m = preciseMeasure(c.result, frames, none);
        SCOPED_TRACE(c.unit);
        ASSERT_TRUE(m.present);
        EXPECT_STREQ(m.unit, c.unit);
        EXPECT_DOUBLE_EQ(m.tick, c.tick);
        EXPECT_DOUBLE_EQ(m.precise, c.precise);
        EXPECT_EQ(m.elapsedNs, 2'500'000'000u);
        EXPECT_EQ(m.windows, 2);
        ASSERT_TRUE(m.hasWindowMedian);
        EXPECT_DOUBLE_EQ(m.windowMedian, c.windowMedian);
    }
    for (int32_t kind : {RESULT_PERCENT, RESULT_PER_MILLE, RESULT_FAILED, RESULT_SKIPPED}) {
        EXPECT_FALSE(preciseMeasure(TestResult{400, kind, 0, 0, 4000, 95}, frames, none).present);
    }
    // A score without its own measure has nothing precise to say.
    EXPECT_FALSE(
        preciseMeasure(TestResult{900, RESULT_SCORE, 0, 0, 400000, 400000}, frames, none).present);
}

void countedSeries(int32_t) {}

TEST(PreciseMeasure, CpuScoreRepeatsTheSeriesForAtLeastTheMinimum) {
    // Start, then series ending at 3, 7 and 12 ms: the third passes the 10 ms minimum.
    testing::FakeNanoClock clock({0, 3'000'000, 7'000'000, 12'000'000});
    OwnMeasure own;
    measureRepeatedSeries(own, 2'000'000, countedSeries, 10'000'000);
    ASSERT_TRUE(own.present);
    EXPECT_EQ(own.elapsedNs, 12'000'000u);
    // Terms per millisecond, as the tick score counts them.
    EXPECT_DOUBLE_EQ(own.precise, 3 * 2'000'000 / 12.0);
    ASSERT_EQ(own.seriesRates.size(), 3u);
    EXPECT_DOUBLE_EQ(own.seriesRates[1], 2'000'000 / 4.0);
    const PreciseMeasure m = preciseMeasure(TestResult{900, RESULT_SCORE, 0, 0, 400000, 400000},
                                            FrameTimeRecorder{}, own);
    ASSERT_TRUE(m.present);
    EXPECT_STREQ(m.unit, "Score");
    EXPECT_DOUBLE_EQ(m.tick, 400000);
    EXPECT_DOUBLE_EQ(m.precise, 500000);
    EXPECT_DOUBLE_EQ(m.windowMedian, 2'000'000 / 4.0);  // rates 666667, 500000, 400000
    EXPECT_EQ(m.windows, 3);
}

}  // namespace
}  // namespace brisquel
