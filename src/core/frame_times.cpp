/*
 * Turns a series of end-of-frame timestamps into statistics. stamp() stores frame times in a fixed
 * buffer, and once that is full spill() copies them into a histogram that also takes the later
 * ones. statistics() sorts the buffer when there is no histogram and otherwise reads percentiles
 * and the slowest share from the buckets; mean, minimum and maximum come from running totals in
 * both cases. start() has to precede the first stamp(), because the first frame and the windows
 * are measured from it.
 */
#include "core/frame_times.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace brisquel {
namespace {

constexpr uint64_t WINDOW_NS = 1000000000u;
constexpr double NS_PER_US = 1000.0;

// Gives a 1-based rank: q 0.99 over 200 values is rank 198. Subtracting 1e-9 keeps a product that
// lands a rounding error above a whole number from moving up a rank. The count must be above 0, or
// the clamp bounds cross.
uint64_t rankFor(uint64_t count, double q) {
    const auto rank = static_cast<uint64_t>(std::ceil(q * static_cast<double>(count) - 1e-9));
    return std::clamp<uint64_t>(rank, 1, count);
}

// The slowest 1% of `count` frames, at least one.
uint64_t slowestShare(uint64_t count) {
    // Adding 99 rounds the division up: 100 frames give 1, 101 give 2.
    return std::max<uint64_t>(1, (count + 99) / 100);
}

}  // namespace

FrameTimeHistogram::FrameTimeHistogram() : counts_(BUCKET_COUNT, 0) {}

size_t FrameTimeHistogram::bucketOf(uint64_t value) {
    if (value < 256) {
        return static_cast<size_t>(value);
    }
    // value >> shift lands in [128, 256).
    const int shift = std::bit_width(value) - 8;
    // For 1000 the bit width is 10, so shift is 2 and 1000 >> 2 is 250, which gives bucket 256 +
    // 128 + 122 = 506. The largest 64-bit value has shift 56 and lands in the last bucket, 7423.
    return 256 + static_cast<size_t>(shift - 1) * SUB_BUCKETS +
           static_cast<size_t>((value >> shift) - SUB_BUCKETS);
}

uint64_t FrameTimeHistogram::bucketLow(size_t bucket) {
    if (bucket < 256) {
        return bucket;
    }
    // Undoes bucketOf(): bucket 506 gives shift 2 and mantissa 122 + 128 = 250, so the lower bound
    // is 250 << 2 = 1000.
    const size_t shift = (bucket - 256) / SUB_BUCKETS + 1;
    const uint64_t mantissa = (bucket - 256) % SUB_BUCKETS + SUB_BUCKETS;
    return mantissa << shift;
}

uint64_t FrameTimeHistogram::bucketWidth(size_t bucket) {
    return bucket < 256 ? 1 : uint64_t{1} << ((bucket - 256) / SUB_BUCKETS + 1);
}

void FrameTimeHistogram::add(uint64_t value) {
    ++counts_[bucketOf(value)];
    ++count_;
}

uint64_t FrameTimeHistogram::rankLowerBound(uint64_t rank) const {
    uint64_t seen = 0;
    for (size_t bucket = 0; bucket < counts_.size(); ++bucket) {
        seen += counts_[bucket];
        if (seen >= rank) {
            return bucketLow(bucket);
        }
    }
    // Reached when the rank exceeds the number of values added.
    return 0;
}

double FrameTimeHistogram::rankValue(uint64_t rank) const {
    const uint64_t low = rankLowerBound(rank);
    const size_t bucket = bucketOf(low);
    // A bucket holds the whole numbers from low to low + width - 1, hence the width less one:
    // bucket 506 covers 1000 to 1003 and yields 1001.5.
    return static_cast<double>(low) + static_cast<double>(bucketWidth(bucket) - 1) / 2.0;
}

double FrameTimeHistogram::largestSum(uint64_t n) const {
    double sum = 0;
    // Walks down from the highest bucket and takes only part of the last one needed. If n exceeds
    // the number of values, the sum covers them all.
    for (size_t bucket = counts_.size(); bucket-- > 0 && n > 0;) {
        const uint64_t take = std::min(n, counts_[bucket]);
        sum += static_cast<double>(take) * (static_cast<double>(bucketLow(bucket)) +
                                            static_cast<double>(bucketWidth(bucket) - 1) / 2.0);
        n -= take;
    }
    return sum;
}

// The array starts uninitialized; kept() limits its span by count_ so that unwritten slots are not
// read.
FrameTimeRecorder::FrameTimeRecorder() : kept_(new uint64_t[FRAME_TIME_BUFFER]) {}

void FrameTimeRecorder::start(uint64_t ns) {
    // Dropping the histogram returns the recorder to exact mode. The buffer needs no clearing,
    // since resetting count_ puts its old contents out of reach.
    histogram_.reset();
    windows_.clear();
    count_ = 0;
    start_ = ns;
    last_ = ns;
    sum_ = 0;
    sumSquares_ = 0;
    min_ = UINT64_MAX;
    max_ = 0;
    windowEnd_ = ns + WINDOW_NS;
    windowFrames_ = 0;
}

// stamp() calls this before raising count_, and only with a full buffer, so the first call can
// copy all the slots before adding the new frame. The buffer itself stays intact for kept().
void FrameTimeRecorder::spill(uint64_t frame) {
    if (histogram_ == nullptr) {
        histogram_ = std::make_unique<FrameTimeHistogram>();
        for (size_t i = 0; i < FRAME_TIME_BUFFER; ++i) {
            histogram_->add(kept_[i]);
        }
    }
    histogram_->add(frame);
}

// stamp() calls this before counting its frame, so the frame goes to the window it ended in. If
// the first frame ends 2.5 s after start, two windows of 0 are closed and the frame counts towards
// the third. A window still open when the test ends is not stored.
void FrameTimeRecorder::closeWindows(uint64_t ns) {
    // A frame that spans several windows leaves the ones it skipped empty.
    while (ns > windowEnd_) {
        windows_.push_back(windowFrames_);
        windowFrames_ = 0;
        windowEnd_ += WINDOW_NS;
    }
}

std::span<const uint64_t> FrameTimeRecorder::kept() const {
    return {kept_.get(), static_cast<size_t>(std::min<uint64_t>(count_, FRAME_TIME_BUFFER))};
}

uint64_t nearestRank(std::span<const uint64_t> sorted, double q) {
    return sorted[static_cast<size_t>(rankFor(sorted.size(), q) - 1)];
}

FrameStatistics FrameTimeRecorder::statistics() const {
    FrameStatistics stats;
    stats.count = count_;
    if (count_ == 0) {
        return stats;
    }
    const double n = static_cast<double>(count_);
    const double mean = static_cast<double>(sum_) / n;
    stats.meanUs = mean / NS_PER_US;
    stats.minUs = static_cast<double>(min_) / NS_PER_US;
    stats.maxUs = static_cast<double>(max_) / NS_PER_US;
    const uint64_t slow = slowestShare(count_);
    if (histogram_ == nullptr) {
        std::vector<uint64_t> sorted(kept().begin(), kept().end());
        std::sort(sorted.begin(), sorted.end());
        stats.medianUs = static_cast<double>(nearestRank(sorted, 0.5)) / NS_PER_US;
        stats.p90Us = static_cast<double>(nearestRank(sorted, 0.9)) / NS_PER_US;
        stats.p99Us = static_cast<double>(nearestRank(sorted, 0.99)) / NS_PER_US;
        stats.p999Us = static_cast<double>(nearestRank(sorted, 0.999)) / NS_PER_US;
        double squares = 0;
        for (uint64_t frame : sorted) {
            const double d = static_cast<double>(frame) - mean;
            squares += d * d;
        }
        stats.stddevUs = std::sqrt(squares / n) / NS_PER_US;
        uint64_t slowSum = 0;
        for (size_t i = sorted.size() - static_cast<size_t>(slow); i < sorted.size(); ++i) {
            slowSum += sorted[i];
        }
        // Times are in nanoseconds, so 1e9 over their mean is a frame rate. With 200 frames the
        // slowest 2 count; at 20 ms and 30 ms they give 2e9 / 50e6 = 40 fps.
        stats.low1PercentFps =
            slowSum == 0 ? 0 : 1e9 * static_cast<double>(slow) / static_cast<double>(slowSum);
        return stats;
    }
    stats.exact = false;
    auto at = [&](double q) {
        const double value = histogram_->rankValue(rankFor(count_, q));
        // A bucket's midpoint can lie outside the times really seen, so it is held between the
        // exact minimum and maximum.
        return std::clamp(value, static_cast<double>(min_), static_cast<double>(max_)) / NS_PER_US;
    };
    stats.medianUs = at(0.5);
    stats.p90Us = at(0.9);
    stats.p99Us = at(0.99);
    stats.p999Us = at(0.999);
    // The later frame times are not stored one by one, so the variance comes from the running sum
    // of squares. Rounding can push the difference slightly below zero, which would make the
    // square root NaN.
    const double variance = std::max(0.0, sumSquares_ / n - mean * mean);
    stats.stddevUs = std::sqrt(variance) / NS_PER_US;
    const double slowSum = histogram_->largestSum(slow);
    stats.low1PercentFps = slowSum <= 0 ? 0 : 1e9 * static_cast<double>(slow) / slowSum;
    return stats;
}

}  // namespace brisquel
