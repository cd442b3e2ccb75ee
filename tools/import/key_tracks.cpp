// Clean, round, loop: the three steps every track goes through.
#include "key_tracks.h"

#include <algorithm>
#include <cmath>

#include "node_transform.h"

namespace brisquel::importer {
namespace {

// Times up to this bound fit both a signed and an unsigned 32-bit integer, so the casts in clean
// and loop cannot wrap.
constexpr double MAX_MS = 2147483647.0;

bool finite(const V3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const Q4& q) {
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

// Bad keys go before the sort, since a NaN time would break the ordering that std::stable_sort
// relies on.
template <typename T>
MsTrack<T> clean(const std::vector<Key<T>>& keys, int& invalid) {
    std::vector<Key<T>> sorted;
    for (const Key<T>& k : keys) {
        if (!std::isfinite(k.timeMs) || k.timeMs < 0.0 || k.timeMs > MAX_MS || !finite(k.value)) {
            ++invalid;
            continue;
        }
        sorted.push_back(k);
    }
    // Stable, so keys with equal times stay in input order and the later one wins below.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Key<T>& a, const Key<T>& b) { return a.timeMs < b.timeMs; });
    MsTrack<T> out;
    for (const Key<T>& k : sorted) {
        const auto ms = static_cast<std::uint32_t>(std::llround(k.timeMs));
        // Keys at 9.8 and 10.2 ms both round to 10: one entry remains, with the value of the 10.2
        // key.
        if (!out.times.empty() && out.times.back() == ms) {
            out.values.back() = k.value;
        } else {
            out.times.push_back(ms);
            out.values.push_back(k.value);
        }
    }
    return out;
}

// Appends shifted copies of the track in place; a track it cannot loop is left as it was.
template <typename T>
void loop(MsTrack<T>& track, double periodMs, double loopMs) {
    // The negated comparisons also turn away NaN, and a period of at least 1 keeps k * period
    // growing.
    if (track.times.size() < 2 || !(periodMs >= 1.0) || !(loopMs > periodMs) ||
        !std::isfinite(loopMs)) {
        return;
    }
    const auto period = static_cast<std::uint64_t>(std::llround(periodMs));
    const std::size_t perCycle = track.times.size();
    const MsTrack<T> first = track;
    // With a period of 1000 and loopMs 2500, k runs over 1 and 2. Cycles are added whole, so the
    // track may end past loopMs.
    for (std::uint64_t k = 1; k * period < loopMs; ++k) {
        for (std::size_t i = 0; i < perCycle; ++i) {
            const std::uint64_t t = first.times[i] + k * period;
            if (t > static_cast<std::uint64_t>(MAX_MS) || track.times.size() >= TRACK_MAX_KEYS) {
                return;
            }
            // A cycle's first key may fall on the previous cycle's last: the new cycle wins.
            if (t <= track.times.back()) {
                // Times earlier than the last one are skipped, which keeps the track strictly
                // increasing when keys run past the period.
                if (t == track.times.back()) {
                    track.values.back() = first.values[i];
                }
                continue;
            }
            track.times.push_back(static_cast<std::uint32_t>(t));
            track.values.push_back(first.values[i]);
        }
    }
}

}  // namespace

MsTrack<V3> positionTrack(const std::vector<Key<V3>>& keys, double scale, double periodMs,
                          double loopMs, int& invalid) {
    MsTrack<V3> track = clean(keys, invalid);
    for (V3& v : track.values) {
        v = v * scale;
    }
    loop(track, periodMs, loopMs);
    return track;
}

MsTrack<Q4> rotationTrack(const std::vector<Key<Q4>>& keys, double periodMs, double loopMs,
                          int& invalid) {
    MsTrack<Q4> track = clean(keys, invalid);
    for (Q4& q : track.values) {
        q = quatNormalized(q);
    }
    // Looping comes before the hemisphere pass, so the seams between cycles are covered too.
    loop(track, periodMs, loopMs);
    // Neighbouring keys in one hemisphere, so interpolation takes the short way.
    for (std::size_t i = 1; i < track.values.size(); ++i) {
        track.values[i] = scenewriter::quatNear(track.values[i], track.values[i - 1]);
    }
    return track;
}

}  // namespace brisquel::importer
