/*
 * Groups one test's values by renderer and reduces each group to a count and three interpolated
 * percentiles. summarise sorts each group before it calls percentile, which relies on ascending
 * order, so values may arrive in any order.
 */
#include "server/summary.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brisquel::server {

double percentile(const std::vector<int32_t>& sorted, double p) {
    const double rank = p / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(std::floor(rank));
    // The top rank has no higher neighbour, so the index stays on the last element. For 10, 20,
    // 30, 40 and p = 90 the rank is 2.7, giving 30 + 0.7 * 10 = 37.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = rank - static_cast<double>(below);
    return static_cast<double>(sorted[below]) +
           fraction * (static_cast<double>(sorted[above]) - static_cast<double>(sorted[below]));
}

std::vector<RendererSummary> summarise(const std::vector<TestValue>& values) {
    std::map<std::string, std::vector<int32_t>> byRenderer;
    for (const TestValue& value : values) {
        byRenderer[value.renderer].push_back(value.value);
    }
    std::vector<RendererSummary> rows;
    for (auto& [renderer, list] : byRenderer) {
        std::sort(list.begin(), list.end());
        rows.push_back(RendererSummary{renderer, static_cast<int64_t>(list.size()),
                                       percentile(list, 50), percentile(list, 10),
                                       percentile(list, 90)});
    }
    return rows;
}

}  // namespace brisquel::server
