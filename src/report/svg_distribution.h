// The spread of one test's values across many runs, as inline SVG: one row per group (a
// renderer), a dot per run that links to it, and the 10th percentile, median and 90th
// percentile drawn over the dots. Plain numbers in, escaped text out; no dependencies.
#pragma once

#include <string>
#include <vector>

namespace brisquel {

struct DistributionPoint {
    double value = 0;
    std::string link;   // where the dot leads (an upload's page); "" for none
    std::string label;  // the dot's tooltip
};

struct DistributionRow {
    std::string label;  // the group's name
    std::vector<DistributionPoint> points;
    double p10 = 0;
    double median = 0;
    double p90 = 0;
    long long count = 0;  // runs in the group (may be more than the dots drawn)
};

struct DistributionChart {
    std::string title;
    std::string unit;  // after the axis numbers, e.g. " fps"; may be empty
    std::vector<DistributionRow> rows;
    int width = 720;
    int rowHeight = 28;
};

// A strip plot: rows top to bottom in the order given, the value axis from 0 to the largest
// value. Dots are spread a little across each row by a fixed pattern so that equal values stay
// visible, and every text (labels, tooltips, links) is escaped.
std::string svgDistribution(const DistributionChart& chart);

// At most `limit` of `count` items, evenly spaced by rank: the indices to draw, first and last
// included, so a sample of a long sorted list keeps its ends.
std::vector<size_t> evenSample(size_t count, size_t limit);

}  // namespace brisquel
