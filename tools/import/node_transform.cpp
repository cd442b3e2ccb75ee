// Polar-free decomposition: column lengths give the scale (one negated for a mirror), the
// normalised columns the rotation; recomposing and comparing tells whether anything was lost.
#include "node_transform.h"

#include <cmath>

namespace brisquel::importer {

Q4 quatNormalized(const Q4& q) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated test also catches NaN. Callers get the identity instead of a division by almost
    // nothing.
    if (!(n > 1e-12) || !std::isfinite(n)) {
        return {0.0, 0.0, 0.0, 1.0};
    }
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// Each branch divides by a component that is known to be large, so `s` stays well away from 0. A
// half turn about X has trace -1 and takes the second branch: s = 4 and q = (1, 0, 0, 0).
Q4 quatFromBasis(V3 x, V3 y, V3 z) {
    const double trace = x.x + y.y + z.z;
    Q4 q{};
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25 * s};
    } else if (x.x > y.y && x.x > z.z) {
        const double s = std::sqrt(1.0 + x.x - y.y - z.z) * 2.0;
        q = {0.25 * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
    } else if (y.y > z.z) {
        const double s = std::sqrt(1.0 + y.y - x.x - z.z) * 2.0;
        q = {(y.x + x.y) / s, 0.25 * s, (z.y + y.z) / s, (z.x - x.z) / s};
    } else {
        const double s = std::sqrt(1.0 + z.z - x.x - y.y) * 2.0;
        q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25 * s, (x.y - y.x) / s};
    }
    return quatNormalized(q);
}

Q4 quatLookingAlong(V3 forward, V3 up) {
    // The view runs down -Z, so the Z axis is the reverse of `forward`. With no usable direction
    // it falls back to +Z, which looks along -Z.
    V3 z = scenewriter::normalize(forward * -1.0);
    if (scenewriter::length(z) == 0.0) {
        z = {0.0, 0.0, 1.0};
    }
    V3 x = scenewriter::normalize(scenewriter::cross(up, z));
    if (scenewriter::length(x) < 1e-9) {
        // Looking straight along `up`: any perpendicular will do.
        x = scenewriter::normalize(scenewriter::cross(V3{1.0, 0.0, 0.0}, z));
        // When z itself lies along X that product vanishes as well, and Y is then certain to be
        // perpendicular.
        if (scenewriter::length(x) < 1e-9) {
            x = scenewriter::normalize(scenewriter::cross(V3{0.0, 1.0, 0.0}, z));
        }
    }
    const V3 y = scenewriter::cross(z, x);
    return quatFromBasis(x, y, z);
}

// Does not fail: what cannot be represented is replaced by defaults and reported through `exact`.
Decomposed decompose(const Mat4d& m) {
    Decomposed d;
    d.translation = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
    V3 c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = {m.at(0, i), m.at(1, i), m.at(2, i)};
    }
    double s[3] = {scenewriter::length(c[0]), scenewriter::length(c[1]), scenewriter::length(c[2])};
    const double det = scenewriter::dot(c[0], scenewriter::cross(c[1], c[2]));
    // A mirror cannot be a rotation, so one scale takes the sign. diag(1, -1, 1) becomes scale
    // (-1, 1, 1) with a half turn about Z, which multiply back to the same matrix.
    if (det < 0.0) {
        s[0] = -s[0];
    }
    bool finite = std::isfinite(det);
    for (double& v : s) {
        finite = finite && std::isfinite(v);
    }
    // A collapsed axis leaves no direction to normalise. The rotation stays the identity, while
    // finite lengths and the translation are kept.
    if (!finite || std::fabs(s[0]) < 1e-12 || std::fabs(s[1]) < 1e-12 || std::fabs(s[2]) < 1e-12) {
        d.exact = false;
        if (!finite) {
            d.translation = {};
            return d;
        }
        d.scale = {s[0], s[1], s[2]};
        return d;
    }
    d.scale = {s[0], s[1], s[2]};
    d.rotation = quatFromBasis(c[0] * (1.0 / s[0]), c[1] * (1.0 / s[1]), c[2] * (1.0 / s[2]));
    // A shear shows up as columns that differ after recomposing, a projection as a bottom row
    // other than 0, 0, 0, 1.
    const Mat4d back = compose(d);
    double error = 0.0;
    double size = 1e-9;
    for (int i = 0; i < 16; ++i) {
        error = std::max(error, std::fabs(back.m[static_cast<std::size_t>(i)] -
                                          m.m[static_cast<std::size_t>(i)]));
        size = std::max(size, std::fabs(m.m[static_cast<std::size_t>(i)]));
    }
    // Relative to the largest element: a matrix reaching 200 may be off by 0.02.
    d.exact = error <= 1e-4 * size;
    // The earlier finiteness test covers only the upper 3 x 3 part, so the translation needs its
    // own.
    if (!std::isfinite(d.translation.x) || !std::isfinite(d.translation.y) ||
        !std::isfinite(d.translation.z)) {
        d.translation = {};
        d.exact = false;
    }
    return d;
}

Mat4d compose(const Decomposed& d) {
    const double x = d.rotation[0], y = d.rotation[1], z = d.rotation[2], w = d.rotation[3];
    Mat4d r;
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - z * w);
    r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w);
    r.at(2, 1) = 2 * (y * z + x * w);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    const double s[3] = {d.scale.x, d.scale.y, d.scale.z};
    // Scaling columns, not rows, applies the scale before the rotation.
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) {
            r.at(row, c) *= s[c];
        }
    }
    r.at(0, 3) = d.translation.x;
    r.at(1, 3) = d.translation.y;
    r.at(2, 3) = d.translation.z;
    return r;
}

}  // namespace brisquel::importer
