// Finds the bytes of a texture a model names by path: relative to the model's folder, with
// either slash, never outside the texture root (the model's folder unless the user widens
// it); a path that leaves the root, or an absolute one, falls back to the same file name in
// the model's folder. Depends on the standard library only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brisquel::importer {

struct TextureLookup {
    std::filesystem::path modelFolder;
    std::filesystem::path root;  // textures must lie inside it
};

// Texture files larger than this are not read.
inline constexpr std::uintmax_t TEXTURE_FILE_MAX_BYTES = 256u << 20;

struct TextureFile {
    std::vector<std::uint8_t> bytes;
    std::filesystem::path path;  // the file read
    std::string error;           // why nothing was read
};

TextureFile readTextureFile(const std::string& reference, const TextureLookup& lookup);

// True when `path` lies inside `root` once both are made absolute and free of "." and "..".
bool insideFolder(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace brisquel::importer
