// brisquel-import: turns a model of any format Assimp reads (glTF 2.0, OBJ, Collada, FBX, PLY,
// STL, ...) into an M3G scene that `brisquel run --scene` plays, with its textures as PNG
// files beside it. Prints what it wrote and, once at the end, what it could not carry over.
// Exit status: 0 nothing lost, 1 something dropped, 2 bad arguments, 3 the model could not be
// read, 4 the scene could not be written.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "assimp_reader.h"
#include "scene_export.h"

namespace {

namespace fs = std::filesystem;
using namespace brisquel::importer;

constexpr int EXIT_NOTHING_LOST = 0;
constexpr int EXIT_SOMETHING_DROPPED = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_UNREADABLE = 3;
constexpr int EXIT_NOT_WRITTEN = 4;

// Works on the path's text without resolving links, so it also serves an output file that does not
// exist yet. On an error the result is an empty path.
fs::path absoluteNormal(const fs::path& p) {
    std::error_code ec;
    return fs::absolute(p, ec).lexically_normal();
}

// The ordered JSON type keeps the keys in the order given here. `boneRecords` counts runs of
// vertices bound to a bone, `boneNodes` the distinct nodes behind them, and `activeCamera` is an
// object index with 0 for none.
nlohmann::ordered_json summaryJson(const ExportSummary& s, const std::vector<std::string>& drops) {
    return {{"scale", s.scale},
            {"groups", s.groups},
            {"skeletonGroups", s.skeletonGroups},
            {"meshes", s.meshes},
            {"skinnedMeshes", s.skinnedMeshes},
            {"splitMeshes", s.splitMeshes},
            {"triangles", s.triangles},
            {"vertices", s.vertices},
            {"boneRecords", s.bones},
            {"boneNodes", s.boneNodes},
            {"tracks", s.tracks},
            {"keyframes", s.keyframes},
            {"cameras", s.cameras},
            {"activeCamera", s.activeCamera},
            {"lights", s.lights},
            {"bytes", s.bytes},
            {"images", s.images},
            {"dropped", drops}};
}

}  // namespace

// Arguments and paths are checked before the model is read, so a bad call ends without writing
// anything. After that come reading, export and the report, with one DropList passed through all
// three.
int main(int argc, char** argv) {
    CLI::App app{
        "Turns a model (glTF 2.0 and .glb, OBJ with its materials, Collada, FBX, PLY, STL and "
        "every\n"
        "other format Assimp reads) into an M3G scene for `brisquel run --scene`. Textures are\n"
        "written as PNG files, resized to powers of two. Exit status: 0 nothing was lost, 1\n"
        "something was dropped (listed at the end), 2 bad arguments, 3 the model could not be\n"
        "read, 4 the scene could not be written.",
        "brisquel-import"};
    std::string model;
    std::string output;
    std::string textureFolder;
    std::string textureRoot;
    int maxTextureSize = 1024;
    double sceneSize = 10.0;
    double loopSeconds = 30.0;
    bool json = false;
    bool quiet = false;
    bool noCamera = false;
    app.add_option("MODEL", model, "the model file")->required();
    app.add_option("-o,--output", output, "the M3G scene to write (SCENE.m3g)")->required();
    app.add_option(
        "--textures", textureFolder,
        "folder for the PNG textures: the scene's folder (the default) or one inside it");
    app.add_option("--texture-root", textureRoot,
                   "textures the model names are read only from inside this folder (default: the "
                   "model's folder)");
    app.add_option("--max-texture-size", maxTextureSize,
                   "largest texture side, a power of two (default 1024)");
    app.add_option("--size", sceneSize,
                   "scene units the model's largest side is scaled to (default 10)");
    app.add_option("--loop-seconds", loopSeconds,
                   "animations repeat until they have run this long; 0 plays them once "
                   "(default 30, the length of a scene run)");
    app.add_flag("--no-camera", noCamera,
                 "write none of the model's cameras, so that the run circles the scene");
    app.add_flag("--json", json, "print the summary as JSON");
    app.add_flag("-q,--quiet", quiet, "print only what was dropped");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as an exception, with status 0. The library's other
        // codes are folded into the single status for bad arguments.
        const int status = app.exit(error);
        return status == 0 ? EXIT_NOTHING_LOST : EXIT_BAD_ARGUMENTS;
    }
    // Returns the status as well as printing, so that each check below can report and leave in one
    // statement.
    auto bad = [](const std::string& message) {
        std::fprintf(stderr, "brisquel-import: %s\n", message.c_str());
        return EXIT_BAD_ARGUMENTS;
    };
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992. Zero would pass that test, so the range is checked first.
    if (maxTextureSize < 1 || maxTextureSize > 8192 ||
        (maxTextureSize & (maxTextureSize - 1)) != 0) {
        return bad("--max-texture-size must be a power of two from 1 to 8192");
    }
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(sceneSize > 0.0) || sceneSize > 1000.0) {
        return bad("--size must be above 0 and at most 1000 scene units");
    }
    // Zero is allowed: loopMs is then 0, which is never above the period, and the tracks stay at
    // one cycle.
    if (!(loopSeconds >= 0.0) || loopSeconds > 3600.0) {
        return bad("--loop-seconds must be from 0 to 3600");
    }
    const fs::path modelPath = absoluteNormal(model);
    std::error_code ec;
    // With the error code overload a path that cannot be examined gives false instead of an
    // exception.
    if (!fs::is_regular_file(modelPath, ec)) {
        std::fprintf(stderr, "brisquel-import: %s: no such file\n", model.c_str());
        return EXIT_UNREADABLE;
    }
    const fs::path scenePath = absoluteNormal(output);
    if (scenePath.extension() != ".m3g" && scenePath.extension() != ".M3G") {
        return bad("the scene file's name must end in .m3g");
    }
    // Compares the files themselves and not their names, so a link or another spelling of the
    // model's path is caught. A scene file that does not exist yet gives false and passes.
    if (fs::equivalent(scenePath, modelPath, ec)) {
        return bad("the scene file would overwrite the model");
    }
    const fs::path sceneFolder = scenePath.parent_path();
    const fs::path textures = textureFolder.empty() ? sceneFolder : absoluteNormal(textureFolder);
    // The engine finds images relative to the scene's folder, so they must be inside it.
    const fs::path relative = textures.lexically_relative(sceneFolder);
    // For a scene in /a/b, textures in /a/b/tex give "tex" and pass, while /a/c gives "../c" and
    // is refused. The result is empty when no relative path can be formed.
    if (relative.empty() || *relative.begin() == "..") {
        return bad("--textures must be the scene's folder or a folder inside it");
    }
    if (relative.generic_string().size() > 200) {
        return bad("--textures: the folder's path inside the scene's folder is too long");
    }
    // Only the scene's folder has to exist beforehand; the exporter creates the texture folder
    // itself.
    if (!fs::is_directory(sceneFolder, ec)) {
        std::fprintf(stderr, "brisquel-import: %s: no such folder\n", sceneFolder.c_str());
        return EXIT_NOT_WRITTEN;
    }

    DropList drops;
    TextureLookup lookup;
    lookup.modelFolder = modelPath.parent_path();
    lookup.root = textureRoot.empty() ? lookup.modelFolder : absoluteNormal(textureRoot);
    // The reader and the exporter add to the same list, so the final report covers the losses of
    // both steps.
    ReadResult read = readModel(modelPath, lookup, drops);
    if (!read.ok) {
        std::fprintf(stderr, "brisquel-import: %s cannot be read: %s\n", model.c_str(),
                     read.error.c_str());
        return EXIT_UNREADABLE;
    }
    // Cleared before the export, so no camera node is written and the World's active camera stays
    // 0.
    if (noCamera) {
        read.model.cameras.clear();
    }
    ExportOptions options;
    options.scene = scenePath;
    options.textureFolder = textures;
    options.maxTextureSize = maxTextureSize;
    options.sceneSize = sceneSize;
    options.loopMs = loopSeconds * 1000.0;
    const ExportSummary summary = writeScene(read.model, options, drops);
    if (!summary.error.empty()) {
        std::fprintf(stderr, "brisquel-import: %s\n", summary.error.c_str());
        // A prefix test: this text must match the start of the message that Exporter::run builds
        // when checkModel fails. Change one and the other has to follow, or an inconsistent model
        // ends with status 4 instead of 3.
        return summary.error.rfind("the model is inconsistent", 0) == 0 ? EXIT_UNREADABLE
                                                                        : EXIT_NOT_WRITTEN;
    }
    // Noted before the lines are collected, so an empty scene is listed and also turns the exit
    // status into 1.
    if (summary.triangles == 0) {
        drops.note("the model has no triangles: the scene draws nothing");
    }
    const std::vector<std::string> lost = drops.lines();
    // JSON output carries the dropped lines itself and takes no notice of --quiet.
    if (json) {
        std::cout << summaryJson(summary, lost).dump(1) << "\n";
    } else {
        if (!quiet) {
            std::printf(
                "%s: %zu bytes, %d groups (%d in skeleton copies), %d meshes (%d skinned, %d from "
                "splits), %zu triangles, %zu vertices, %d bone records over %d bones, %d tracks "
                "with %d key frames, %d cameras (%s), %d lights, %zu textures; scale %g scene "
                "units per model unit\n",
                output.c_str(), summary.bytes, summary.groups, summary.skeletonGroups,
                summary.meshes, summary.skinnedMeshes, summary.splitMeshes, summary.triangles,
                summary.vertices, summary.bones, summary.boneNodes, summary.tracks,
                summary.keyframes, summary.cameras,
                summary.activeCamera != 0 ? "the first is active" : "none active: the run circles",
                summary.lights, summary.images.size(), summary.scale);
        }
        // Outside the quiet test, since --quiet silences the summary but not the losses.
        if (!lost.empty()) {
            std::printf("not carried over:\n");
            for (const std::string& line : lost) {
                std::printf("  %s\n", line.c_str());
            }
        }
    }
    return lost.empty() ? EXIT_NOTHING_LOST : EXIT_SOMETHING_DROPPED;
}
