// Reading back the frame a test drew and writing it as a PNG file, so a person (or a reference
// picture check) can see what was drawn. Depends on GLES and libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brisquel {

// RGBA pixels of the current read surface, bottom row first, as glReadPixels gives them.
std::vector<uint8_t> frameReadPixels(int32_t width, int32_t height);

// Writes bottom-row-first RGBA pixels as an 8-bit RGB PNG, top row first. False, with the
// reason in error, when the file cannot be written.
bool framePngWrite(const std::string& path, int32_t width, int32_t height,
                   const std::vector<uint8_t>& rgbaBottomUp, std::string& error);

}  // namespace brisquel
