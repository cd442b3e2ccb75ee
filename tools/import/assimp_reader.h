// Reads a model file of any format Assimp knows into the importer's model: triangulated
// meshes with one texture-coordinate set and one colour set, bones, materials with their
// first colour texture decoded, the first animation, cameras and lights. What does not fit
// goes to the drop list. The only file that includes Assimp.
#pragma once

#include <filesystem>
#include <string>

#include "import_model.h"
#include "texture_source.h"

namespace brisquel::importer {

struct ReadResult {
    bool ok = false;
    std::string error;  // why the model could not be read
    ImportModel model;
};

ReadResult readModel(const std::filesystem::path& file, const TextureLookup& textures,
                     DropList& drops);

}  // namespace brisquel::importer
