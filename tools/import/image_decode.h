// Decodes the texture images models name or embed (PNG, JPEG, TGA) from bytes in memory, and
// resamples an image to power-of-two sides no larger than a limit. Every decoder distrusts
// its input: sizes are checked before anything is allocated. Depends on libpng and libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import_model.h"

namespace brisquel::importer {

// Images larger than this on either side are refused before decoding.
inline constexpr int DECODE_MAX_SIDE = 8192;

// The image, or an empty one (width 0) with the reason in `error`.
ImportImage decodeImage(const std::uint8_t* bytes, std::size_t size, std::string& error);

// The power of two nearest to `side` (at least 1) and no larger than maxSide (itself a power
// of two).
int powerOfTwoSide(int side, int maxSide);

// A copy with both sides powers of two (see powerOfTwoSide): box-filtered where it shrinks,
// bilinear where it grows. The same image when it already fits.
ImportImage resampleToPowerOfTwo(const ImportImage& image, int maxSide);

// Multiplies every pixel by an RGBA colour (components 0..1); adds an alpha channel when the
// colour's alpha is below 1.
ImportImage tintImage(const ImportImage& image, const std::array<double, 4>& color);

// True when some pixel's alpha is below 255 (RGB images never are).
bool hasTransparency(const ImportImage& image);

}  // namespace brisquel::importer
