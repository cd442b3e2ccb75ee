// Writes RGBA pictures of GL read-backs to PNG files (libpng), for looking at what a test drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brisquel::testing {

// `pixels` are width x height RGBA bytes with row 0 at the bottom (glReadPixels order); the
// file has the top row first and no alpha. False when the file cannot be written.
bool writePngBottomUp(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& pixels);

}  // namespace brisquel::testing
