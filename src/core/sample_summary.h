// The summary of one test's repeated values: median, mean, minimum, maximum and coefficient of
// variation.
#pragma once

#include <cstddef>
#include <span>

namespace brisquel {

struct SampleSummary {
    size_t count = 0;
    double median = 0;  // an even count: the mean of the two middle values
    double mean = 0;
    double min = 0;
    double max = 0;
    double cvPercent = 0;    // sample standard deviation (n - 1) over the mean, in %; 0 for n < 2
    size_t medianIndex = 0;  // index into the samples of the median (even count: the lower one)
};

// An empty span gives an all-zero summary.
SampleSummary summarizeSamples(std::span<const double> samples);

// Sample variance (n - 1); 0 for fewer than two samples.
double sampleVariance(std::span<const double> samples);

}  // namespace brisquel
