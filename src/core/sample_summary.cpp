/*
 * Sorts indices instead of the values, so that the median can be traced back to the sample that
 * gave it, and derives the relative spread from the sample variance.
 */
#include "core/sample_summary.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace brisquel {

double sampleVariance(std::span<const double> samples) {
    if (samples.size() < 2) {
        // Also keeps the divisor n - 1 below from being zero.
        return 0;
    }
    const double mean =
        std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    double squares = 0;
    for (double value : samples) {
        squares += (value - mean) * (value - mean);
    }
    return squares / static_cast<double>(samples.size() - 1);
}

SampleSummary summarizeSamples(std::span<const double> samples) {
    SampleSummary summary;
    summary.count = samples.size();
    if (samples.empty()) {
        return summary;
    }
    std::vector<size_t> order(samples.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so equal values keep run order and the median repetition is the earlier one.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return samples[a] < samples[b]; });
    const size_t n = samples.size();
    // Sorted position of the lower middle value: 2 for n = 5; 1 for n = 4, where the median
    // averages positions 1 and 2.
    const size_t lower = (n - 1) / 2;
    summary.medianIndex = order[lower];
    summary.median = n % 2 == 1 ? samples[order[lower]]
                                : (samples[order[lower]] + samples[order[lower + 1]]) / 2.0;
    summary.min = samples[order.front()];
    summary.max = samples[order.back()];
    summary.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(n);
    // A zero mean leaves the percentage at 0. Samples 2, 4, 6 have variance 8 / 2 = 4 and mean 4,
    // so 2 / 4 gives 50 %.
    if (n >= 2 && summary.mean != 0) {
        summary.cvPercent = std::sqrt(sampleVariance(samples)) / std::fabs(summary.mean) * 100.0;
    }
    return summary;
}

}  // namespace brisquel
