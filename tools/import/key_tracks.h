// Key-frame tracks in the form the engine plays: whole milliseconds, strictly increasing,
// translations linear and orientations by the short way round; a track that ends before the
// loop length is repeated until it reaches it, since the engine plays every track once.
// Depends on the import model.
#pragma once

#include <cstdint>
#include <vector>

#include "import_model.h"

namespace brisquel::importer {

// At most this many keys per track after looping.
inline constexpr std::size_t TRACK_MAX_KEYS = 100000;

template <typename T>
struct MsTrack {
    std::vector<std::uint32_t> times;
    std::vector<T> values;
};

// Keys with times or values that are not finite are left out (counted in `invalid`); times
// are rounded to milliseconds and of keys that land on one millisecond the last is kept.
// `periodMs` is the animation's length; with loopMs above it, cycle k is shifted by k periods.
MsTrack<V3> positionTrack(const std::vector<Key<V3>>& keys, double scale, double periodMs,
                          double loopMs, int& invalid);
MsTrack<Q4> rotationTrack(const std::vector<Key<Q4>>& keys, double periodMs, double loopMs,
                          int& invalid);

}  // namespace brisquel::importer
