// Frame times of one test: the runner stamps the end of every frame with the nanosecond clock.
// The first FRAME_TIME_BUFFER frame times are kept exactly; a longer test folds every frame
// time into a log-linear histogram instead, so memory stays bounded: 1 MiB for the buffer,
// 58 KiB for the histogram (only once needed) and 4 bytes per second of test for the
// one-second windows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brisquel {

constexpr size_t FRAME_TIME_BUFFER = 131072;

// Counts of values in buckets no wider than 1/128 of their lower bound: values below 256 ns
// have a bucket each, above that 128 buckets per power of two.
class FrameTimeHistogram {
  public:
    static constexpr int SUB_BUCKETS = 128;
    static constexpr size_t BUCKET_COUNT = 256 + 56 * SUB_BUCKETS;

    FrameTimeHistogram();
    void add(uint64_t value);
    uint64_t count() const { return count_; }
    // The lower bound of the bucket holding the n-th smallest value (1-based).
    uint64_t rankLowerBound(uint64_t rank) const;
    // The midpoint of the bucket holding the n-th smallest value (1-based).
    double rankValue(uint64_t rank) const;
    // Sum of the `n` largest values, each taken at its bucket's midpoint.
    double largestSum(uint64_t n) const;

    static size_t bucketOf(uint64_t value);
    static uint64_t bucketLow(size_t bucket);
    static uint64_t bucketWidth(size_t bucket);

  private:
    std::vector<uint64_t> counts_;
    uint64_t count_ = 0;
};

struct FrameStatistics {
    uint64_t count = 0;
    double meanUs = 0;
    double medianUs = 0;
    double p90Us = 0;
    double p99Us = 0;
    double p999Us = 0;
    double minUs = 0;
    double maxUs = 0;
    double stddevUs = 0;        // of every frame time (population)
    double low1PercentFps = 0;  // 1e6 / mean of the slowest 1% of frame times (at least one)
    bool exact = true;          // false: percentiles and the 1% low came from the histogram
};

class FrameTimeRecorder {
  public:
    FrameTimeRecorder();

    // Starts a test's series at `ns` (the frame loop's start); forgets the last one.
    void start(uint64_t ns);
    // The end of one frame.
    void stamp(uint64_t ns) {
        const uint64_t frame = ns - last_;
        last_ = ns;
        if (count_ < FRAME_TIME_BUFFER) {
            kept_[count_] = frame;
        } else {
            spill(frame);
        }
        ++count_;
        sum_ += frame;
        sumSquares_ += static_cast<double>(frame) * static_cast<double>(frame);
        min_ = frame < min_ ? frame : min_;
        max_ = frame > max_ ? frame : max_;
        if (ns > windowEnd_) {
            closeWindows(ns);
        }
        ++windowFrames_;
    }

    uint64_t count() const { return count_; }
    // From start to the last stamp.
    uint64_t elapsedNs() const { return last_ - start_; }
    // The exactly kept frame times, in order (all of them unless truncated()).
    std::span<const uint64_t> kept() const;
    bool truncated() const { return count_ > FRAME_TIME_BUFFER; }
    // Frames that ended in each complete one-second window after start, in order; a frame that
    // ends on a window's last nanosecond belongs to it.
    const std::vector<uint32_t>& windows() const { return windows_; }

    FrameStatistics statistics() const;

  private:
    void spill(uint64_t frame);
    void closeWindows(uint64_t ns);

    std::unique_ptr<uint64_t[]> kept_;
    std::unique_ptr<FrameTimeHistogram> histogram_;
    std::vector<uint32_t> windows_;
    uint64_t count_ = 0;
    uint64_t start_ = 0;
    uint64_t last_ = 0;
    uint64_t sum_ = 0;
    double sumSquares_ = 0;
    uint64_t min_ = UINT64_MAX;
    uint64_t max_ = 0;
    uint64_t windowEnd_ = 0;
    uint32_t windowFrames_ = 0;
};

// Nearest rank: the ceil(q * n)-th smallest of `sorted` (at least the first). n > 0.
uint64_t nearestRank(std::span<const uint64_t> sorted, double q);

}  // namespace brisquel
