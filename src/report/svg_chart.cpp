/*
 * Builds each chart as one growing string: an opening tag, then shapes and labels in painting
 * order, then the closing tag, so later elements lie on top of earlier ones. The public chart
 * functions share small helpers for text, horizontal lines, ticks and number formatting, and keep
 * no state between calls. Values are first turned into a scale, and zero or empty ranges are
 * replaced there, before anything divides by them. The reduction and the quantile work on plain
 * numbers and feed the drawing code.
 */
#include "report/svg_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "report/html_text.h"

namespace brisquel {
namespace {

// Path coordinates are whole units of a grid this many times finer than a pixel, so a long
// line stays short text without visible rounding.
constexpr int GRID = 4;

// The rectangle that data is drawn in, in viewBox units. SVG's y grows downward, so a value v on a
// scale up to m sits at top + height - v / m * height.
struct PlotArea {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// A tick step of 1, 2 or 5 times a power of ten that gives about `count` ticks up to `span`.
double tickStep(double span, int count) {
    // The negated comparison also catches NaN. The step has to stay above zero, or the tick loops
    // that multiply it by a counter would never end.
    if (!(span > 0) || !std::isfinite(span)) {
        return 1;
    }
    // For a span of 17.5 and a count of 4, raw is 4.375 and power is 1. Factors 1 and 2 are too
    // small, so the step is 5 and the ticks are 0, 5, 10 and 15.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) {
            return factor * power;
        }
    }
    // Reached when raw is above five times the power: 7 gives a step of 10.
    return 10 * power;
}

// Digits after the point that a tick step needs (0.25 -> 2, 5 -> 0).
int stepDecimals(double step) {
    int decimals = 0;
    // Shifts the step left one digit at a time until it is whole: 0.05, 0.5, 5 takes two shifts.
    // The tolerance is relative to the step, because decimal fractions are rarely exact in binary,
    // and the cap of six ends the loop for very small steps.
    while (decimals < 6 && std::fabs(step - std::round(step)) > step * 1e-6) {
        step *= 10;
        ++decimals;
    }
    return decimals;
}

std::string number(double value) {
    // Whole values lose their ".0" to keep the markup short: 54 gives "54" and 100.46 gives
    // "100.5".
    return formatDecimal(value, std::fabs(value - std::round(value)) < 1e-9 ? 0 : 1);
}

// Leaves the svg element open, so every path through a chart function has to append "</svg>". The
// title is escaped for both places it appears in; className goes in unchanged, and the callers
// here pass literals.
std::string svgOpen(const std::string& className, const std::string& title, int width, int height) {
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"" + className +
                      "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                      "\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" role=\"img\" aria-label=\"" + htmlEscape(title) +
                      "\">";
    out += "<title>" + htmlEscape(title) + "</title>";
    return out;
}

// The y given is the text's baseline, not its middle, which is why callers add a few units to
// centre a label on a line or a bar.
std::string textAt(double x, double y, const std::string& anchor, const std::string& text,
                   const std::string& className = "axis") {
    return "<text class=\"" + className + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" text-anchor=\"" + anchor + "\">" + htmlEscape(text) + "</text>";
}

// The plot area's frame.
std::string plotFrame(const PlotArea& area) {
    return "<rect class=\"plot\" x=\"" + number(area.left) + "\" y=\"" + number(area.top) +
           "\" width=\"" + number(area.width) + "\" height=\"" + number(area.height) + "\"/>";
}

// The end of a chart with nothing to plot: a note in the middle of the frame.
std::string noFrameTimes(const PlotArea& area) {
    // Closes the svg element itself, so the caller returns straight after it and appends nothing
    // more.
    return textAt(area.left + area.width / 2, area.top + area.height / 2, "middle",
                  "no frame times recorded") +
           "</svg>";
}

std::string horizontalLine(const PlotArea& area, double y, const std::string& className) {
    return "<line class=\"" + className + "\" x1=\"" + number(area.left) + "\" x2=\"" +
           number(area.left + area.width) + "\" y1=\"" + formatDecimal(y, 1) + "\" y2=\"" +
           formatDecimal(y, 1) + "\"/>";
}

// Appends a relative move: numbers separated by a blank unless the next one has its sign.
void appendPair(std::string& path, long dx, long dy) {
    // Room for two signed 64-bit numbers of up to 20 characters each and the two blanks.
    char buffer[48];
    char* end = buffer;
    // A minus sign already separates numbers in path data. The moves (3, -2) and (-1, 4) become
    // "3-2-1 4", and the very first number needs no blank.
    if (!path.empty() && dx >= 0) {
        *end++ = ' ';
    }
    end = std::to_chars(end, buffer + sizeof buffer, dx).ptr;
    if (dy >= 0) {
        *end++ = ' ';
    }
    end = std::to_chars(end, buffer + sizeof buffer, dy).ptr;
    path.append(buffer, end);
}

// Axis ticks and labels for values 0..maxValue mapped onto the area's height.
std::string yAxis(const PlotArea& area, double maxValue, const std::string& unit) {
    std::string out;
    const double step = tickStep(maxValue, 4);
    const int decimals = stepDecimals(step);
    for (int i = 0;; ++i) {
        // Multiplying rather than adding up keeps rounding errors from growing with each tick. The
        // small margin in the test below keeps a tick that falls exactly on maxValue.
        const double value = step * i;
        if (value > maxValue * (1 + 1e-9)) {
            break;
        }
        const double y = area.top + area.height - value / maxValue * area.height;
        out += horizontalLine(area, y, "grid");
        out += textAt(area.left - 4, y + 4, "end", formatDecimal(value, decimals) + unit);
    }
    return out;
}

}  // namespace

std::vector<ChartPoint> reduceMinMax(std::span<const ChartPoint> series, size_t limit) {
    // A bucket can give two points, so a limit below 2 would leave no bucket to divide by.
    limit = std::max<size_t>(limit, 2);
    if (series.size() <= limit) {
        return {series.begin(), series.end()};
    }
    const size_t buckets = limit / 2;
    std::vector<ChartPoint> reduced;
    reduced.reserve(buckets * 2);
    for (size_t b = 0; b < buckets; ++b) {
        // Integer bounds that share the points out evenly; no bucket is empty because there
        // are more points than buckets.
        const size_t first = b * series.size() / buckets;
        // Each bucket ends where the next begins, so no point is lost or counted twice. Ten points
        // in three buckets give the ranges 0-3, 3-6 and 6-10, the end excluded.
        const size_t last = (b + 1) * series.size() / buckets;
        size_t low = first;
        size_t high = first;
        for (size_t i = first + 1; i < last; ++i) {
            if (series[i].y < series[low].y) {
                low = i;
            }
            if (series[i].y > series[high].y) {
                high = i;
            }
        }
        // The strict comparisons above leave both indices on the first point when all values in
        // the bucket are equal. Such a bucket gives one point, so the result can be shorter than
        // the limit.
        if (low == high) {
            reduced.push_back(series[low]);
        } else {
            // The earlier index goes first, so the drawn line does not run backwards in x.
            reduced.push_back(series[std::min(low, high)]);
            reduced.push_back(series[std::max(low, high)]);
        }
    }
    return reduced;
}

// Takes its own copy of the values, because the selection below reorders them.
double valuesQuantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    q = std::clamp(q, 0.0, 1.0);
    // Nearest rank: the smallest value with at least q of all values at or below it.
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    // A q of 0 gives rank 0, which is raised to 1 so that the index below stays valid. For five
    // values and q = 0.5 the rank is ceil(2.5) = 3, the third smallest.
    rank = std::clamp<size_t>(rank, 1, values.size());
    // Puts only the wanted rank in its sorted place, which is cheaper than sorting everything.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                     values.end());
    return values[rank - 1];
}

std::string formatDecimal(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, std::clamp(decimals, 0, 9));
    // Fixed notation writes out every digit, so a huge value such as 1e100 does not fit the buffer
    // and becomes "-", like a non-finite one.
    if (result.ec != std::errc{}) {
        return "-";
    }
    std::string text(buffer, result.ptr);
    // "-0.0" reads as a different number than it is.
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') {
        text.erase(0, 1);
    }
    return text;
}

std::string svgFrameTimeChart(const FrameTimeChart& chart) {
    // Leaves 54 units on the left for the y labels, 10 above and on the right, and 26 below for
    // the seconds.
    const PlotArea area{54, 10, chart.width - 64.0, chart.height - 36.0};
    std::string out = svgOpen("frame-chart", chart.title, chart.width, chart.height);
    out += plotFrame(area);
    if (chart.frames.empty()) {
        return out + noFrameTimes(area);
    }
    const std::vector<ChartPoint> points = reduceMinMax(chart.frames);
    double xMin = points.front().x;
    double xMax = points.back().x;
    // Starting from the two statistics keeps their lines inside the plot even when they lie above
    // every drawn point.
    double yMax = std::max(chart.p99Ms, chart.medianMs);
    for (const ChartPoint& p : points) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMax = std::max(yMax, p.y);
    }
    // Adds 5% of headroom, so a slowest frame of 20 ms gives a scale up to 21. If everything is 0
    // the scale is 1, which avoids dividing by zero.
    yMax = yMax > 0 ? yMax * 1.05 : 1;
    const double xSpan = xMax > xMin ? xMax - xMin : 1;
    out += yAxis(area, yMax, " ms");

    // The x values are milliseconds but the ticks are whole steps in seconds, counted from the
    // first drawn point. A span of 12000 ms gives a step of 5 and labels at 0, 5 and 10 s.
    const double xStepS = tickStep(xSpan / 1000, 5);
    for (int i = 0;; ++i) {
        const double seconds = xStepS * i;
        if (seconds * 1000 > xSpan * (1 + 1e-9)) {
            break;
        }
        const double x = area.left + seconds * 1000 / xSpan * area.width;
        out += textAt(x, area.top + area.height + 16, "middle",
                      formatDecimal(seconds, stepDecimals(xStepS)) + " s");
    }

    // The line, on the fine grid, drawn back at pixel scale.
    const auto gridX = [&](double x) {
        return std::lround((area.left + (x - xMin) / xSpan * area.width) * GRID);
    };
    const auto gridY = [&](double y) {
        return std::lround((area.top + area.height - y / yMax * area.height) * GRID);
    };
    std::string path;
    long lastX = gridX(points.front().x);
    long lastY = gridY(points.front().y);
    // One "M" sets the absolute start and one "l" makes all following pairs relative lines. The
    // moves are gathered in a string of their own so that appendPair can tell the first pair by
    // its being empty.
    path = "M" + std::to_string(lastX) + " " + std::to_string(lastY) + "l";
    std::string moves;
    if (points.size() == 1) {
        // A lone point has no line to draw, so it gets a move of one grid unit, a quarter of a
        // pixel, to give the stroke some length.
        appendPair(moves, 1, 0);
    }
    for (size_t i = 1; i < points.size(); ++i) {
        const long x = gridX(points[i].x);
        const long y = gridY(points[i].y);
        // Takes the difference of two already rounded positions. Rounding each step by itself
        // would let the error add up along the line.
        appendPair(moves, x - lastX, y - lastY);
        lastX = x;
        lastY = y;
    }
    // The scale undoes GRID and is written with two decimals, enough for 0.25; a finer grid such
    // as 8 would need 0.125 and so a third digit. The non-scaling stroke keeps the line width from
    // shrinking with the coordinates.
    out += "<g transform=\"scale(" + formatDecimal(1.0 / GRID, 2) +
           ")\"><path class=\"series\" vector-effect=\"non-scaling-stroke\" d=\"" + path + moves +
           "\"/></g>";

    const double medianY = area.top + area.height - chart.medianMs / yMax * area.height;
    const double p99Y = area.top + area.height - chart.p99Ms / yMax * area.height;
    out += horizontalLine(area, medianY, "median");
    out += horizontalLine(area, p99Y, "p99");
    // This label sits at the right end and the median's at the left, so they stay apart when the
    // two values are close.
    out += textAt(area.left + area.width - 4, p99Y - 4, "end",
                  "99th percentile " + formatDecimal(chart.p99Ms, 2) + " ms", "p99-label");
    out += textAt(area.left + 4, medianY - 4, "start",
                  "median " + formatDecimal(chart.medianMs, 2) + " ms", "median-label");
    return out + "</svg>";
}

std::string svgHistogram(const HistogramChart& chart) {
    const PlotArea area{40, 10, chart.width - 50.0, chart.height - 46.0};
    std::string out = svgOpen("histogram", chart.title, chart.width, chart.height);
    out += plotFrame(area);
    if (chart.values.empty()) {
        return out + noFrameTimes(area);
    }
    const auto [lowIt, highIt] = std::minmax_element(chart.values.begin(), chart.values.end());
    const double low = *lowIt;
    const double high = *highIt;
    // The bins span the bulk of the frames; the rare slow ones share one last bar of their
    // own, so a few stutters do not squeeze every other frame into the first bin.
    double top = std::min(high, valuesQuantile(chart.values, 0.995) * 1.25);
    // When nearly all values are 0 the quantile is 0 too and the bins would have no width, so they
    // reach up to the highest value instead.
    if (!(top > low)) {
        top = high;
    }
    const bool overflow = high > top;
    const int bins = std::max(chart.bins, 1);
    const int slots = bins + (overflow ? 1 : 0);
    // Equal values leave no range to divide by; with a span of 1 they all land in the first bin.
    const double span = top > low ? top - low : 1;
    std::vector<size_t> counts(static_cast<size_t>(slots), 0);
    for (double v : chart.values) {
        size_t bin = 0;
        if (v > top) {
            bin = static_cast<size_t>(bins);
        } else {
            // A value equal to top would get the index one past the last regular bin and is pulled
            // back. With low 10, top 20 and 40 bins, 12.6 goes to bin 10 and 20 to bin 39.
            bin = std::min(static_cast<size_t>((v - low) / span * bins),
                           static_cast<size_t>(bins - 1));
        }
        ++counts[bin];
    }
    const size_t most = *std::max_element(counts.begin(), counts.end());
    // At least one value was counted, so the scale is above zero. Adding 1 gives a single frame a
    // visible height: with 999 in the fullest bin the scale is 3, and a count of 1 reaches about a
    // tenth of the plot.
    const double scale = std::log10(1.0 + static_cast<double>(most));
    const double barWidth = area.width / slots;
    for (size_t b = 0; b < counts.size(); ++b) {
        if (counts[b] == 0) {
            continue;
        }
        // This index exists only when the overflow slot was added.
        const bool slow = static_cast<int>(b) == bins;
        const double h = std::log10(1.0 + static_cast<double>(counts[b])) / scale * area.height;
        const std::string range =
            slow ? "over " + formatDecimal(top, 2) + " ms"
                 : formatDecimal(low + span * static_cast<double>(b) / bins, 2) + " to " +
                       formatDecimal(low + span * static_cast<double>(b + 1) / bins, 2) + " ms";
        out += "<rect class=\"" + std::string(slow ? "bin slow" : "bin") + "\" x=\"" +
               formatDecimal(area.left + barWidth * static_cast<double>(b), 1) + "\" y=\"" +
               formatDecimal(area.top + area.height - h, 1) + "\" width=\"" +
               formatDecimal(std::max(barWidth - 0.5, 0.5), 1) + "\" height=\"" +
               formatDecimal(h, 1) + "\"><title>" + range + ": " + std::to_string(counts[b]) +
               (counts[b] == 1 ? " frame" : " frames") + "</title></rect>";
    }
    const double labelY = area.top + area.height + 16;
    out += textAt(area.left, labelY, "start", formatDecimal(low, 1) + " ms");
    // With an overflow bar, the label for top ends at that bar's left edge and a "+" marks
    // everything beyond it.
    if (overflow) {
        out += textAt(area.left + barWidth * bins, labelY, "end", formatDecimal(top, 1));
        out += textAt(area.left + area.width, labelY, "end", "+");
    } else {
        out += textAt(area.left + area.width, labelY, "end", formatDecimal(top, 1) + " ms");
    }
    out += textAt(area.left - 4, area.top + 10, "end", std::to_string(most));
    out += textAt(area.left - 4, area.top + area.height, "end", "0");
    out += textAt(area.left + area.width / 2, labelY + 14, "middle", "frames per bin, log scale");
    return out + "</svg>";
}

std::string svgRelativeBars(std::span<const RelativeBar> bars, int width) {
    constexpr int ROW = 18;
    const int height = static_cast<int>(bars.size()) * ROW + 4;
    const double labelWidth = 90;
    const double textWidth = 56;
    const double barSpace = width - labelWidth - textWidth;
    // A first value of zero or less cannot serve as the 100% that the others are divided by.
    const bool firstUsable = !bars.empty() && bars.front().present && bars.front().value > 0;
    double reference = firstUsable ? bars.front().value : 0;
    double largest = 0;
    for (const RelativeBar& bar : bars) {
        if (bar.present) {
            largest = std::max(largest, bar.value);
        }
    }
    if (!firstUsable) {
        reference = largest;
    }
    // The ratio that fills the whole bar space. With a first value of 50 and a largest of 100 it
    // is 2, so the first bar takes half the space.
    const double longest = reference > 0 ? std::max(largest / reference, 1.0) : 1.0;

    std::string out = svgOpen("bars", "values relative to the first run", width, height);
    for (size_t i = 0; i < bars.size(); ++i) {
        const RelativeBar& bar = bars[i];
        const double y = static_cast<double>(i) * ROW + 2;
        out += textAt(labelWidth - 4, y + 13, "end", bar.label);
        if (!bar.present) {
            out += textAt(labelWidth, y + 13, "start", "no result", "absent");
            continue;
        }
        // A negative value counts as 0, and its bar is still drawn one unit wide below.
        const double ratio = reference > 0 ? std::max(bar.value, 0.0) / reference : 0;
        const double length = ratio / longest * barSpace;
        out += "<rect class=\"" + std::string(i == 0 ? "bar first" : "bar") + "\" x=\"" +
               number(labelWidth) + "\" y=\"" + number(y + 2) + "\" width=\"" +
               formatDecimal(std::max(length, 1.0), 1) + "\" height=\"" + std::to_string(ROW - 5) +
               "\"/>";
        // Relative to the largest value a percentage would not refer to the first run, so the bars
        // then go without one.
        const std::string text = firstUsable ? formatDecimal(ratio * 100, 0) + " %" : "";
        out += textAt(labelWidth + length + 4, y + 13, "start", text);
    }
    return out + "</svg>";
}

}  // namespace brisquel
