// Double-precision references and conversions shared by the math tests.
#pragma once

#include <cmath>
#include <numbers>

#include "math/fixed.h"

namespace brisquel::test {

inline double toDouble(Fixed v) {
    return static_cast<double>(v) / 65536.0;
}

inline Fixed toFixed(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

// Exact value in raw units of a Fixed result, for error measurement.
inline double raw(double v) {
    return v * 65536.0;
}

inline double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace brisquel::test
