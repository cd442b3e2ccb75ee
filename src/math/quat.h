// Quaternions (x, y, z, w with w the scalar part, the order of orientation key frames):
// spherical interpolation and conversion to axis and angle. Depends on math/fixed.h.
#pragma once

#include "math/fixed.h"

namespace brisquel {

struct Quat {
    Fixed x = 0;
    Fixed y = 0;
    Fixed z = 0;
    Fixed w = 0;

    friend bool operator==(const Quat&, const Quat&) = default;
};

// Interpolates from q1 (t = 0) to q2 (t = 1.0) along the shorter arc; the result is not
// renormalised. out may be q1 or q2.
void quatSlerp(const Quat& q1, const Quat& q2, Fixed t, Quat& out);

// In place: x, y, z become the rotation axis and w the angle in Fixed degrees.
void quatToAxisAngle(Quat& q);

}  // namespace brisquel
