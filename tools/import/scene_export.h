// Writes an imported model as an M3G scene the engine loads, with its textures as PNG files:
// every node a Group with its transform and tracks under one World, every mesh placement a
// Mesh (split where it has too many vertices), every skinned placement a SkinnedMesh with its
// own copy of the skeleton, one appearance per material whose texture is the material's
// image tinted by its colour (or the plain colour), the cameras and the lights. The model is
// scaled so that its largest side spans `sceneSize` scene units, the size the engine's fixed
// point is comfortable with. Depends on the scene writer and libpng (through it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "import_model.h"

namespace brisquel::importer {

// Bones per vertex the engine takes (its matrix-palette batches hold three weights).
inline constexpr int ENGINE_MAX_WEIGHTS = 3;

struct ExportOptions {
    std::filesystem::path scene;          // the .m3g file to write
    std::filesystem::path textureFolder;  // where the PNG files go; inside the scene's folder
    int maxTextureSize = 1024;            // a power of two
    double sceneSize = 10.0;              // scene units spanned by the model's largest side
    double loopMs = 30000.0;              // animations repeat until this long (0: play once)
};

struct ExportSummary {
    std::string error;   // empty when the files were written
    double scale = 1.0;  // scene units per model unit
    int groups = 0;      // one per node, plus the skeleton copies
    int skeletonGroups = 0;
    int meshes = 0;  // M3G Mesh and SkinnedMesh objects
    int skinnedMeshes = 0;
    int splitMeshes = 0;  // extra meshes made by splitting
    std::size_t triangles = 0;
    std::size_t vertices = 0;
    int bones = 0;      // bone records
    int boneNodes = 0;  // distinct bones over all skinned meshes
    int keyframes = 0;
    int tracks = 0;
    int cameras = 0;
    int lights = 0;
    std::uint32_t activeCamera = 0;  // its object index, 0 for none
    std::size_t bytes = 0;
    std::vector<std::string> images;  // file names, relative to the scene's folder
};

// Checks that the model's indices and hierarchy are consistent (node 0 the root, parents
// before children, every index in range); the reason when they are not.
std::string checkModel(const ImportModel& model);

// Writes the scene and its images; adds what it could not carry over to `drops`.
ExportSummary writeScene(const ImportModel& model, const ExportOptions& options, DropList& drops);

}  // namespace brisquel::importer
