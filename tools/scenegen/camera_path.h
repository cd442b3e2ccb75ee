// Key-frame paths: the map camera's flight over the landscape, vehicles driving round the
// town's ring road, and circles (creatures walking, a light orbiting). Times in ms, positions
// in scene units. Depends on det_math.
#pragma once

#include <cstdint>
#include <vector>

#include "writer_names.h"

namespace brisquel::scenegen {

struct PathKeys {
    std::vector<std::uint32_t> times;
    std::vector<V3> positions;
    std::vector<Q4> orientations;  // unit quaternions, each on the hemisphere of the one before
};

// Round the town and over the hills for `durationMs`, looking ahead and down at the town.
PathKeys mapCameraFlight(std::uint32_t durationMs, std::uint32_t stepMs);
// Once round the square ring road of half side `halfSide` in `durationMs`, starting at the
// fraction `phase` of the way round; vehicles face their local +X along the road.
PathKeys ringRoadDrive(double halfSide, double phase, bool clockwise, std::uint32_t durationMs,
                       std::uint32_t stepMs);
// Round a circle at height y, `laps` times in durationMs, facing +X along the way.
PathKeys circlePath(V3 centre, double radius, double phase, double laps, std::uint32_t durationMs,
                    std::uint32_t stepMs);

}  // namespace brisquel::scenegen
