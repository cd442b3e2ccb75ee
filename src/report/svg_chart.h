// Charts as inline SVG, drawn from plain numbers so that any page can use them: the frame
// times of a test over its run, a histogram of those times, and bars of several runs' values
// relative to the first. Every text handed in is escaped here. No dependencies.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace brisquel {

struct ChartPoint {
    double x = 0;
    double y = 0;
};

// Longer series than this are reduced before they are drawn.
inline constexpr size_t CHART_POINT_LIMIT = 2000;

// A series of at most `limit` points comes back as it is. A longer one is cut into limit / 2
// runs of consecutive points; each run gives its lowest and its highest point, in the order
// they occur, so a lone stutter among thousands of even frames survives the reduction.
std::vector<ChartPoint> reduceMinMax(std::span<const ChartPoint> series,
                                     size_t limit = CHART_POINT_LIMIT);

// The q-quantile (0 to 1) by the nearest-rank rule; 0 for no values.
double valuesQuantile(std::vector<double> values, double q);

// `value` with `decimals` digits after the point, independent of the locale.
std::string formatDecimal(double value, int decimals);

struct FrameTimeChart {
    std::string title;               // names the chart for readers and screen readers
    std::vector<ChartPoint> frames;  // x: ms since the first frame, y: that frame's time in ms
    double medianMs = 0;
    double p99Ms = 0;
    int width = 640;
    int height = 220;
};

// A line of the frame times (reduced when long) with the median and the 99th percentile as
// horizontal lines; the y axis reaches the slowest frame, so stutters are never cut off.
std::string svgFrameTimeChart(const FrameTimeChart& chart);

struct HistogramChart {
    std::string title;
    std::vector<double> values;  // frame times in ms
    int bins = 40;
    int width = 320;
    int height = 220;
};

// Counts of values in equal bins from the lowest value to a little past the 99.5th percentile,
// and one last bar of every slower value; bar heights follow the logarithm of the count, so a
// single slow frame still shows beside thousands of quick ones.
std::string svgHistogram(const HistogramChart& chart);

struct RelativeBar {
    std::string label;  // the run's name
    double value = 0;
    bool present = false;  // false: the run has no number for this (failed, skipped, missing)
};

// One horizontal bar per run, its length the value relative to the first run's (100 %).
// Without a usable first value the bars are relative to the largest value.
std::string svgRelativeBars(std::span<const RelativeBar> bars, int width = 300);

}  // namespace brisquel
