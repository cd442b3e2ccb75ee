// Per-renderer statistics of one test's values: count, median, 10th and 90th percentile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/store.h"

namespace brisquel::server {

struct RendererSummary {
    std::string renderer;
    int64_t count = 0;
    double median = 0;
    double p10 = 0;
    double p90 = 0;
};

// The p-th percentile (0..100) of sorted values, interpolated linearly between the two closest
// ranks (the value at rank p/100 * (n - 1)). `sorted` must not be empty.
double percentile(const std::vector<int32_t>& sorted, double p);

// One row per renderer, by renderer name.
std::vector<RendererSummary> summarise(const std::vector<TestValue>& values);

}  // namespace brisquel::server
