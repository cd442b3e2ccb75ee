/*
 * Draws a strip plot in two passes over the rows: the first finds the largest value and fixes one
 * axis for all of them, the second paints each row. Within a row the spread line comes first, then
 * the dots, then the quantile marks, so the marks stay visible over crowded dots. The quantiles
 * are taken as given, not computed from the points. A separate function picks evenly spaced
 * indices from a long list, without touching the drawing.
 */
#include "report/svg_distribution.h"

#include <algorithm>
#include <cmath>

#include "report/html_text.h"
#include "report/svg_chart.h"

namespace brisquel {
namespace {

// The fixed space around the rows: the label column, the margin on the right, the gap above and
// the strip for the axis numbers below.
constexpr int LABEL_WIDTH = 200;
constexpr int RIGHT_MARGIN = 16;
constexpr int TOP = 8;
constexpr int AXIS_HEIGHT = 26;

std::string number(double value) {
    return formatDecimal(value, 1);
}

// Rounds the largest value up to a round axis end. For 130 the power is 100 and the factor 2, so
// the axis ends at 200 and its quarters are 50, 100 and 150. Zero, negative and non-finite values
// give 1, so the axis can be divided by.
double niceTop(double value) {
    if (!(value > 0) || !std::isfinite(value)) {
        return 1;
    }
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (value <= factor * power) {
            return factor * power;
        }
    }
    return 10 * power;
}

// A label cut to what fits beside the plot; the whole text stays in the row's tooltip.
std::string shortLabel(const std::string& text) {
    // Counted in bytes, so text with multi-byte characters is cut after fewer visible ones.
    constexpr size_t LIMIT = 30;
    if (text.size() <= LIMIT) {
        return text;
    }
    // If the byte at the cut continues a character, the cut moves back to that character's first
    // byte and the whole character is dropped.
    size_t cut = LIMIT - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;  // never in the middle of a UTF-8 sequence
    }
    return text.substr(0, cut) + "\u2026";
}

}  // namespace

std::vector<size_t> evenSample(size_t count, size_t limit) {
    std::vector<size_t> indices;
    if (count == 0 || limit == 0) {
        return indices;
    }
    if (count <= limit) {
        for (size_t i = 0; i < count; ++i) {
            indices.push_back(i);
        }
        return indices;
    }
    // The formula below divides by limit - 1, so a single pick is handled here and takes the
    // middle item.
    if (limit == 1) {
        return {count / 2};
    }
    for (size_t i = 0; i < limit; ++i) {
        // Ten items with a limit of 4 give 0, 3, 6 and 9. As count is above limit here,
        // neighbouring indices differ by at least 1 and no item is picked twice.
        indices.push_back(i * (count - 1) / (limit - 1));
    }
    return indices;
}

std::string svgDistribution(const DistributionChart& chart) {
    double largest = 0;
    for (const DistributionRow& row : chart.rows) {
        for (const DistributionPoint& point : row.points) {
            largest = std::max(largest, point.value);
        }
        // The dots may be only a sample of the group, so the 90th percentile can lie above all of
        // them and has to count for the axis too.
        largest = std::max(largest, row.p90);
    }
    const double top = niceTop(largest);
    const int rows = static_cast<int>(chart.rows.size());
    // Without rows the picture keeps the height of one, so the axis still has a plot above it.
    const int height = TOP + std::max(rows, 1) * chart.rowHeight + AXIS_HEIGHT;
    const double plotLeft = LABEL_WIDTH;
    const double plotWidth = std::max(chart.width - LABEL_WIDTH - RIGHT_MARGIN, 40);
    // Clamping keeps a negative value on the left edge of the plot instead of over the labels.
    auto x = [&](double value) { return plotLeft + std::clamp(value / top, 0.0, 1.0) * plotWidth; };

    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart distribution\" "
                      "viewBox=\"0 0 " + std::to_string(chart.width) + " " +
                      std::to_string(height) + "\" width=\"" + std::to_string(chart.width) +
                      "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"" +
                      htmlEscape(chart.title) + "\"><title>" + htmlEscape(chart.title) +
                      "</title>";
    const double axisY = TOP + std::max(rows, 1) * chart.rowHeight;
    for (int i = 0; i <= 4; ++i) {
        const double value = top * i / 4;
        const double at = x(value);
        out += "<line class=\"grid\" x1=\"" + number(at) + "\" x2=\"" + number(at) + "\" y1=\"" +
               std::to_string(TOP) + "\" y2=\"" + number(axisY) + "\"/>";
        // The last label ends at its line, so it stays inside the picture.
        out += "<text class=\"axis\" x=\"" + number(at) + "\" y=\"" + number(axisY + 16) +
               "\" text-anchor=\"" + (i == 4 ? "end" : i == 0 ? "start" : "middle") + "\">" +
               htmlEscape(formatDecimal(value, value == std::round(value) ? 0 : 1) + chart.unit) +
               "</text>";
    }
    for (int r = 0; r < rows; ++r) {
        const DistributionRow& row = chart.rows[static_cast<size_t>(r)];
        const double middle = TOP + (r + 0.5) * chart.rowHeight;
        // A title inside the group is the tooltip for the whole row and carries the uncut label; a
        // dot's own title takes its place over that dot.
        out += "<g class=\"row\"><title>" + htmlEscape(row.label) + ": " +
               std::to_string(row.count) + " runs, median " + formatDecimal(row.median, 1) +
               "</title>";
        out += "<text class=\"label\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" +
               number(middle + 4) + "\" text-anchor=\"end\">" + htmlEscape(shortLabel(row.label)) +
               "</text>";
        out += "<line class=\"spread\" x1=\"" + number(x(row.p10)) + "\" x2=\"" +
               number(x(row.p90)) + "\" y1=\"" + number(middle) + "\" y2=\"" + number(middle) +
               "\"/>";
        for (size_t i = 0; i < row.points.size(); ++i) {
            const DistributionPoint& point = row.points[i];
            // A fixed jitter pattern: the same page every time for the same data.
            const double offset = (static_cast<double>((i * 7) % 11) / 10.0 - 0.5) *
                                  (chart.rowHeight * 0.6);
            std::string dot = "<circle class=\"dot\" cx=\"" + number(x(point.value)) +
                              "\" cy=\"" + number(middle + offset) + "\" r=\"3\"><title>" +
                              htmlEscape(point.label) + "</title></circle>";
            // Only a dot with somewhere to lead is wrapped in a link; an empty href would point
            // back to the page itself.
            if (!point.link.empty()) {
                dot = "<a href=\"" + htmlEscape(point.link) + "\">" + dot + "</a>";
            }
            out += dot;
        }
        for (double mark : {row.p10, row.median, row.p90}) {
            // Compares values, not positions in the list, so a 10th or 90th percentile equal to
            // the median is drawn in the median's style and does not cover it with the other one.
            const bool isMedian = mark == row.median;
            out += "<line class=\"" + std::string(isMedian ? "median" : "quantile") +
                   "\" x1=\"" + number(x(mark)) + "\" x2=\"" + number(x(mark)) + "\" y1=\"" +
                   number(middle - chart.rowHeight * 0.4) + "\" y2=\"" +
                   number(middle + chart.rowHeight * 0.4) + "\"/>";
        }
        out += "</g>";
    }
    out += "</svg>";
    return out;
}

}  // namespace brisquel
