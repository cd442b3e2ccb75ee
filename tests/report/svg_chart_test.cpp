/*
 * Builds charts as SVG text and reads parts of them back with regular expressions, so what is
 * checked is what a page would show. Frame series come from evenFramesWithStutter, whose single
 * slow frame must survive both the thinning by reduceMinMax and the drawing. The helpers lineYs
 * and lineY turn the drawn path and the marker lines back into pixel heights, which can then be
 * compared with each other. The last cases cover the quantile and number formatting functions on
 * their own.
 */
#include "report/svg_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <regex>

namespace brisquel {
namespace {

// 40,000 frames of 1 ms with one of 100 ms at `spikeAt`; x is the time at the frame's end.
std::vector<ChartPoint> evenFramesWithStutter(size_t count, size_t spikeAt) {
    std::vector<ChartPoint> frames;
    double at = 0;
    for (size_t i = 0; i < count; ++i) {
        const double ms = i == spikeAt ? 100.0 : 1.0;
        // Added before the point is stored, because x is the end of the frame: a spike at frame 0
        // gives a first x of 100.
        at += ms;
        frames.push_back(ChartPoint{at, ms});
    }
    return frames;
}

TEST(ReduceMinMax, KeepsALoneStutterAmongFortyThousandFrames) {
    // The first, an inner and the last frame: the two ends are where cutting a series into buckets
    // could most easily lose a point.
    for (size_t spikeAt : {size_t{0}, size_t{12345}, size_t{39999}}) {
        const std::vector<ChartPoint> frames = evenFramesWithStutter(40000, spikeAt);
        const std::vector<ChartPoint> reduced = reduceMinMax(frames);
        EXPECT_LE(reduced.size(), CHART_POINT_LIMIT);
        EXPECT_GE(reduced.size(), CHART_POINT_LIMIT / 2);
        const auto spike = std::find_if(reduced.begin(), reduced.end(),
                                        [](const ChartPoint& p) { return p.y == 100.0; });
        ASSERT_NE(spike, reduced.end()) << "stutter at frame " << spikeAt << " was dropped";
        // The x must be that of the original frame, since points are picked and not averaged.
        EXPECT_DOUBLE_EQ(spike->x, frames[spikeAt].x);
        // The points stay in time order, so the line is drawn left to right.
        EXPECT_TRUE(
            std::is_sorted(reduced.begin(), reduced.end(),
                           [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; }));
        // All the other points are plain 1 ms frames, so the spike appears once and no in-between
        // value was made up.
        EXPECT_EQ(std::count_if(reduced.begin(), reduced.end(),
                                [](const ChartPoint& p) { return p.y == 1.0; }),
                  static_cast<long>(reduced.size()) - 1);
    }
}

TEST(ReduceMinMax, ShortSeriesAreKeptWhole) {
    // Exactly at the limit, which still counts as short: nothing may be dropped.
    const std::vector<ChartPoint> frames = evenFramesWithStutter(CHART_POINT_LIMIT, 7);
    const std::vector<ChartPoint> reduced = reduceMinMax(frames);
    ASSERT_EQ(reduced.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(reduced[i].x, frames[i].x);
        EXPECT_EQ(reduced[i].y, frames[i].y);
    }
    EXPECT_TRUE(reduceMinMax({}).empty());
    // Over the limit, each bucket gives its low and its high in the order they happened.
    const std::vector<ChartPoint> wave = {{1, 5}, {2, 1}, {3, 9}, {4, 4}, {5, 2}};
    const std::vector<ChartPoint> reducedWave = reduceMinMax(wave, 4);
    // Of the five points {4, 4} is the one to go: it is neither a low nor a high beside 9 and 2.
    const std::vector<std::pair<double, double>> expected = {{1, 5}, {2, 1}, {3, 9}, {5, 2}};
    ASSERT_EQ(reducedWave.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reducedWave[i].x, expected[i].first) << i;
        EXPECT_EQ(reducedWave[i].y, expected[i].second) << i;
    }
}

// The absolute y of every point of the chart's line, from its path (M x y l dx dy ...), in
// pixels.
std::vector<double> lineYs(const std::string& svg) {
    std::smatch match;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(std::regex_search(svg, match, std::regex("class=\"series\"[^>]* d=\"([^\"]*)\"")));
    const std::string path = match[1];
    EXPECT_EQ(path.front(), 'M');
    const std::regex numberPattern("-?[0-9]+");
    std::vector<long> numbers;
    for (auto it = std::sregex_iterator(path.begin(), path.end(), numberPattern);
         it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stol(it->str()));
    }
    std::smatch scale;
    EXPECT_TRUE(std::regex_search(svg, scale, std::regex("scale\\(([0-9.]+)\\)")));
    // The path holds whole numbers on a grid of its own; the scale factor brings them to pixels.
    const double factor = std::stod(scale[1]);
    std::vector<double> ys;
    long y = 0;
    // The numbers alternate x, y, dx, dy and so on, so the odd places hold the heights. The first
    // is absolute and the later ones are steps to add up: "M10 50l3 -4 2 6" gives 50, 46, 52
    // before scaling.
    for (size_t i = 1; i < numbers.size(); i += 2) {
        y = i == 1 ? numbers[i] : y + numbers[i];
        ys.push_back(static_cast<double>(y) * factor);
    }
    return ys;
}

// Gives the height of the first line element of that class, in pixels. The class name goes into
// the pattern as it is, so it must hold no characters special to a regular expression, and y1 must
// follow the class in the tag.
double lineY(const std::string& svg, const std::string& className) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(
        svg, match, std::regex("<line class=\"" + className + "\"[^>]* y1=\"([0-9.]+)\"")));
    return std::stod(match[1]);
}

TEST(FrameTimeChart, TheStutterReachesTheTopOfThePlot) {
    FrameTimeChart chart;
    chart.title = "frame times";
    chart.frames = evenFramesWithStutter(40000, 20000);
    chart.medianMs = 1;
    chart.p99Ms = 1;
    const std::string svg = svgFrameTimeChart(chart);
    const std::vector<double> ys = lineYs(svg);
    ASSERT_GE(ys.size(), CHART_POINT_LIMIT / 2);
    EXPECT_LE(ys.size(), CHART_POINT_LIMIT);
    // SVG heights grow downwards, so the smallest y is the highest point.
    const double top = *std::min_element(ys.begin(), ys.end());
    const double bottom = *std::max_element(ys.begin(), ys.end());
    const double medianY = lineY(svg, "median");
    // Pixel heights above the plot's floor (value 0): the stutter is a hundred times the
    // median's, up to the rounding of the path's grid.
    const double floorY = 10 + (220 - 36);
    // The lowest points of the line are the 1 ms frames and the median is 1 ms too, so both stand
    // equally high. The floor works out at 194 and has to be changed along with the chart's
    // layout.
    EXPECT_NEAR(floorY - bottom, floorY - medianY, 0.5);
    // With 100 ms fitted into 184 pixels, 1 ms is less than 2 pixels high, so a rounding of a few
    // hundredths of a pixel already moves the ratio by a few units.
    EXPECT_NEAR((floorY - top) / (floorY - medianY), 100.0, 3.0);
    EXPECT_NE(svg.find("99th percentile 1.00 ms"), std::string::npos);
    EXPECT_NE(svg.find(">100 ms<"), std::string::npos) << "the y axis does not reach 100 ms";
}

TEST(FrameTimeChart, EmptyAndSinglePointSeriesStillDraw) {
    FrameTimeChart chart;
    chart.title = "<none>";
    const std::string empty = svgFrameTimeChart(chart);
    EXPECT_NE(empty.find("no frame times recorded"), std::string::npos);
    EXPECT_NE(empty.find("&lt;none&gt;"), std::string::npos);
    EXPECT_EQ(empty.find("<none>"), std::string::npos);
    chart.frames = {{16.7, 16.7}};
    chart.medianMs = chart.p99Ms = 16.7;
    // One frame still gives two points in the path, so that the line has a length to be seen.
    EXPECT_EQ(lineYs(svgFrameTimeChart(chart)).size(), 2u);
}

TEST(Histogram, ASingleSlowFrameHasABarOfItsOwn) {
    HistogramChart chart;
    chart.title = "histogram";
    chart.values.assign(40000, 1.0);
    for (size_t i = 0; i < chart.values.size(); i += 2) {
        chart.values[i] = 1.2;
    }
    // Index 777 is odd, so the slow frame replaces a 1.0: 19999 frames of 1.0 remain and the 20000
    // looked for below are those of 1.2. In a shared bar they would read 39999.
    chart.values[777] = 100.0;
    const std::string svg = svgHistogram(chart);
    std::smatch match;
    // The singular "1 frame" matches when the slow bar holds that frame alone.
    ASSERT_TRUE(std::regex_search(
        svg, match,
        std::regex("<rect class=\"bin slow\"[^>]* height=\"([0-9.]+)\"><title>over "
                   "[0-9.]+ ms: 1 frame</title>")));
    EXPECT_GT(std::stod(match[1]), 5.0) << "the slow frame's bar is too small to see";
    // The quick frames keep their own bins: 1.0 and 1.2 are not in one bar.
    EXPECT_NE(svg.find(": 20000 frames</title>"), std::string::npos);
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n'), 0);
}

TEST(RelativeBars, LengthsFollowTheFirstRun) {
    const std::vector<RelativeBar> bars = {
        {"run 1", 200, true}, {"run 2", 100, true}, {"run 3", 0, false}, {"run 4", 300, true}};
    const std::string svg = svgRelativeBars(bars);
    const std::regex barPattern("<rect class=\"bar[^\"]*\"[^>]* width=\"([0-9.]+)\"");
    std::vector<double> widths;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), barPattern);
         it != std::sregex_iterator(); ++it) {
        widths.push_back(std::stod((*it)[1]));
    }
    // Run 3 has no value and gets no bar, so the third width belongs to run 4: 300 / 200 = 1.5.
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_NEAR(widths[1] / widths[0], 0.5, 0.01);
    EXPECT_NEAR(widths[2] / widths[0], 1.5, 0.01);
    for (const char* text : {">100 %<", ">50 %<", ">no result<", ">150 %<"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    // Without a first value there is nothing to be relative to: bars, but no percentages.
    const std::vector<RelativeBar> noFirst = {{"run 1", 0, false}, {"run 2", 10, true}};
    const std::string other = svgRelativeBars(noFirst);
    // Searches the whole text, so the SVG may not use a percent sign anywhere, not even for a
    // size.
    EXPECT_EQ(other.find('%'), std::string::npos);
    EXPECT_NE(other.find("class=\"bar\""), std::string::npos);
}

TEST(ValuesQuantile, NearestRank) {
    // Given in falling order, so the function cannot count on sorted input. The rank is q times 10
    // rounded up and at least 1: 0.11 gives 1.1 and so the second smallest, 0.0 the smallest.
    const std::vector<double> ten = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    const std::pair<double, double> cases[] = {{0.0, 1}, {0.1, 1},   {0.11, 2}, {0.5, 5},
                                               {0.9, 9}, {0.99, 10}, {1.0, 10}};
    for (const auto& [q, expected] : cases) {
        EXPECT_EQ(valuesQuantile(ten, q), expected) << q;
    }
    EXPECT_EQ(valuesQuantile({}, 0.5), 0);
    EXPECT_EQ(valuesQuantile({4}, 0.99), 4);
}

TEST(FormatDecimal, FixedPointWhateverTheLocale) {
    EXPECT_EQ(formatDecimal(1.005, 1), "1.0");
    EXPECT_EQ(formatDecimal(2.5, 0), "2");  // round half to even, as printf does
    // Rounds to zero, and the minus sign must go with it.
    EXPECT_EQ(formatDecimal(-0.01, 1), "0.0");
    EXPECT_EQ(formatDecimal(1234567.891, 2), "1234567.89");
    EXPECT_EQ(formatDecimal(std::numeric_limits<double>::infinity(), 2), "-");
}

}  // namespace
}  // namespace brisquel
