// The strip plot of one test's values across uploads.
#include <gtest/gtest.h>

#include "report/svg_distribution.h"

namespace brisquel {
namespace {

// Counts overlapping matches too, as the search goes on one character after the last hit: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(SvgDistribution, EvenSampleKeepsBothEndsAndAtMostTheLimit) {
    EXPECT_EQ(evenSample(0, 5), std::vector<size_t>{});
    EXPECT_EQ(evenSample(3, 5), (std::vector<size_t>{0, 1, 2}));
    // Five picks from 101 span 100 steps in four gaps of 25, so both ends are hit exactly.
    EXPECT_EQ(evenSample(101, 5), (std::vector<size_t>{0, 25, 50, 75, 100}));
    // A single pick cannot keep both ends, so the middle is taken: 10 / 2 = 5.
    EXPECT_EQ(evenSample(10, 1), std::vector<size_t>{5});
    std::vector<size_t> big = evenSample(100000, 150);
    ASSERT_EQ(big.size(), 150u);
    EXPECT_EQ(big.front(), 0u);
    EXPECT_EQ(big.back(), 99999u);
}

TEST(SvgDistribution, EveryDotLinksAndEveryTextIsEscaped) {
    DistributionChart chart;
    chart.title = "Swap <b>";
    DistributionRow row;
    row.label = "<script>alert(1)</script>";
    row.points = {{10, "/uploads/1", "#1 \"board\""}, {20, "/uploads/2?a=1&b=2", "#2"}};
    row.p10 = 10;
    row.median = 15;
    row.p90 = 20;
    row.count = 2;
    // The same row twice: two rows of two points give four circles, and each link appears twice.
    chart.rows = {row, row};
    const std::string svg = svgDistribution(chart);
    EXPECT_EQ(count(svg, "<circle"), 4u);
    EXPECT_EQ(count(svg, "<a href=\"/uploads/1\">"), 2u);
    // The ampersand has to be escaped inside the link's address as well as in visible text.
    EXPECT_EQ(count(svg, "/uploads/2?a=1&amp;b=2"), 2u);
    EXPECT_EQ(svg.find("<script>"), std::string::npos);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(count(svg, "class=\"median\""), 2u);
}

}  // namespace
}  // namespace brisquel
