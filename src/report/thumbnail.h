// Small pictures of a test's last frame for the HTML report: a saved PNG read, shrunk and
// written again as PNG bytes to embed. Depends on libpng.
#pragma once

#include <string>

namespace brisquel {

// Thumbnails fit in this many pixels on their longer side.
inline constexpr int THUMBNAIL_SIDE = 128;

struct Thumbnail {
    int width = 0;
    int height = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    std::string png;  // the encoded picture
};

// Reads the PNG at `path` and shrinks it (area average) to fit `side`; a smaller picture keeps
// its size. False, with the reason in `error`, when the file is missing or not a usable PNG.
bool makeThumbnail(const std::string& path, int side, Thumbnail& thumbnail, std::string& error);

}  // namespace brisquel
