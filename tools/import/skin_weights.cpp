// Strongest first, largest remainder to the strongest, then a lexicographic sort on the
// (bone, weight) lists so that runs form.
#include "skin_weights.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brisquel::importer {

namespace {

// A bone with its weight as an integer share of WEIGHT_ONE. Integers make equality exact, so
// vertices with matching influences can be grouped; the ordering goes by bone first, then weight.
struct Quantised {
    int bone;
    std::int32_t weight;
    bool operator<(const Quantised& o) const {
        return bone != o.bone ? bone < o.bone : weight < o.weight;
    }
    bool operator==(const Quantised& o) const { return bone == o.bone && weight == o.weight; }
};

}  // namespace

SkinLayout layoutSkin(const std::vector<std::vector<Influence>>& influences, int maxWeights,
                      int fallbackBone) {
    SkinLayout out;
    const std::size_t n = influences.size();
    std::vector<std::vector<Quantised>> signature(n);
    out.kept.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        // Merge repeated bones, drop unusable weights.
        std::map<int, double> byBone;
        // Summing comes before the cut to maxWeights, so a bone listed twice takes one slot with
        // its full weight. NaN, infinite, zero and negative weights are skipped here.
        for (const Influence& in : influences[v]) {
            if (std::isfinite(in.weight) && in.weight > 0.0) {
                byBone[in.bone] += in.weight;
            }
        }
        std::vector<Influence> list;
        for (const auto& [bone, weight] : byBone) {
            list.push_back({bone, weight});
        }
        // The map yields bones in ascending order and the sort is stable, so of equal weights the
        // lower bone index survives the cut.
        std::stable_sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) {
            return a.weight > b.weight;
        });
        if (static_cast<int>(list.size()) > maxWeights) {
            ++out.limitedVertices;
            list.resize(static_cast<std::size_t>(maxWeights));
        }
        double sum = 0.0;
        for (const Influence& in : list) {
            sum += in.weight;
        }
        // Finite weights can still add up to infinity, which would turn the division below into
        // zeros or NaN; such a vertex is bound wholly to fallbackBone, as is one with no
        // influences left.
        if (list.empty() || !(sum > 0.0) || !std::isfinite(sum)) {
            ++out.unweightedVertices;
            list = {{fallbackBone, 1.0}};
            sum = 1.0;
        }
        std::vector<Quantised> q;
        std::int32_t total = 0;
        for (Influence& in : list) {
            in.weight /= sum;
            const auto w = static_cast<std::int32_t>(std::floor(in.weight * WEIGHT_ONE + 0.5));
            q.push_back({in.bone, w});
            total += w;
        }
        // Makes the integers add up to exactly WEIGHT_ONE. If that were 100, three equal weights
        // would round to 33 each and the first would become 34.
        q[0].weight += WEIGHT_ONE - total;  // the strongest takes the rounding
        q.erase(
            std::remove_if(q.begin(), q.end(), [](const Quantised& x) { return x.weight <= 0; }),
            q.end());
        // From strongest-first to bone order, so that equal influence sets compare equal. `kept`
        // stays strongest first, and still lists bones whose weight rounded to zero.
        std::sort(q.begin(), q.end());
        signature[v] = std::move(q);
        out.kept[v] = std::move(list);
    }
    out.order.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        out.order[v] = static_cast<std::uint32_t>(v);
    }
    // order[new] is the old vertex index; vertices with equal signatures keep their original
    // sequence.
    std::stable_sort(out.order.begin(), out.order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return signature[a] < signature[b]; });
    // Runs per bone: consecutive new vertices that hold the same (bone, weight).
    std::map<int, std::vector<BoneRun>> runs;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (const Quantised& q : signature[out.order[i]]) {
            std::vector<BoneRun>& list = runs[q.bone];
            // A run grows only if this bone had the same weight on the vertex just before. Held
            // equally by new vertices 0, 1 and 3, a bone gets two runs: first 0 count 2, and first
            // 3 count 1.
            if (!list.empty() && list.back().weight == q.weight &&
                list.back().first + list.back().count == i) {
                ++list.back().count;
            } else {
                list.push_back({q.bone, i, 1, q.weight});
            }
        }
    }
    // Output is grouped by ascending bone, and within a bone by ascending first vertex.
    for (auto& [bone, list] : runs) {
        out.runs.insert(out.runs.end(), list.begin(), list.end());
    }
    return out;
}

}  // namespace brisquel::importer
