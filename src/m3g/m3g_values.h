// Conversions of file values into the engine's: floats to 16.16 by truncation, and the two
// factors that turn file length units into scene units (one scene unit is 100 file units).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/fixed.h"

namespace brisquel {

// 655.36 and 0.01 exactly as the single-precision constants the loader multiplies by.
inline const float M3G_TRANSLATION_TO_FIXED = std::bit_cast<float>(0x4423D70Au);
inline const float M3G_FILE_TO_SCENE = std::bit_cast<float>(0x3C23D70Au);

// value x 65536 in single precision, truncated toward zero. Values beyond the 32-bit range
// saturate and NaN gives 0, where a plain conversion would be undefined.
inline Fixed floatToFixedScaled(float scaled) {
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (scaled < -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<Fixed>(scaled);
}

inline Fixed m3gFloatToFixed(float value) {
    return floatToFixedScaled(value * 65536.0f);
}

}  // namespace brisquel
