// Quaternion interpolation and axis-angle conversion for orientation key frames.
// Depends on math/quat.h and the scalar operations.
#include "math/quat.h"

namespace brisquel {

void quatSlerp(const Quat& q1, const Quat& q2, Fixed t, Quat& out) {
    Quat from = q1;
    Fixed dot = fixedAdd(fixedAdd(fixedMul(from.x, q2.x), fixedMul(from.y, q2.y)),
                         fixedAdd(fixedMul(from.z, q2.z), fixedMul(from.w, q2.w)));
    // q and -q are the same rotation; take the shorter way round.
    if (dot < 0) {
        from = {fixedNeg(from.x), fixedNeg(from.y), fixedNeg(from.z), fixedNeg(from.w)};
        dot = fixedNeg(dot);
    }
    Fixed s0;
    Fixed s1;
    if (fixedSub(FIXED_ONE, dot) > 100) {
        Fixed w = fixedAcos(dot);
        Fixed sw = fixedSin(w);
        s0 = fixedDiv(fixedSin(fixedMul(fixedSub(FIXED_ONE, t), w)), sw);
        s1 = fixedDiv(fixedSin(fixedMul(w, t)), sw);
    } else {
        // Nearly equal: the sine of the tiny angle is too coarse to divide by.
        s0 = fixedSub(FIXED_ONE, t);
        s1 = t;
    }
    out = {fixedAdd(fixedMul(from.x, s0), fixedMul(q2.x, s1)),
           fixedAdd(fixedMul(from.y, s0), fixedMul(q2.y, s1)),
           fixedAdd(fixedMul(from.z, s0), fixedMul(q2.z, s1)),
           fixedAdd(fixedMul(from.w, s0), fixedMul(q2.w, s1))};
}

void quatToAxisAngle(Quat& q) {
    Fixed w = q.w;
    Fixed d = fixedSqrt(fixedSub(FIXED_ONE, fixedMul(w, w)));
    if (d == 0) {
        return;
    }
    q.x = fixedDiv(q.x, d);
    q.y = fixedDiv(q.y, d);
    q.z = fixedDiv(q.z, d);
    q.w = fixedAcos(w) * 2;
}

}  // namespace brisquel
