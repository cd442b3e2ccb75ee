// The files of src/server/web, compiled into the program by the build (cmake/EmbedFiles.cmake),
// so that an installed server needs no template folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace brisquel::server {

struct WebAsset {
    std::string_view name;
    std::string_view text;
};

extern const WebAsset WebAssets[];
extern const size_t WebAssetCount;

}  // namespace brisquel::server
