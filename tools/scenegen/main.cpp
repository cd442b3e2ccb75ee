// scenegen: writes the program's scene files (map.m3g, lanydino5.m3g, texturedcar2n.m3g) and
// the images they name into a folder, and prints what each file holds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "scenes.h"

namespace {

using brisquel::scenegen::SceneSummary;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: scenegen [--quiet] FOLDER\n"
                 "Writes map.m3g, lanydino5.m3g and texturedcar2n.m3g and their textures into\n"
                 "FOLDER (created if missing). The output is the same, byte for byte, on every\n"
                 "run and machine.\n");
}

void print(const SceneSummary& s, double ms) {
    // A section counts as zlib when its scheme byte is 1, the value of Compression::Zlib.
    int compressed = 0;
    for (const auto& sec : s.sections) {
        compressed += sec.scheme == 1 ? 1 : 0;
    }
    std::printf(
        "%s: %zu bytes, %zu sections (%d zlib), %d meshes (%d skinned), %zu triangles, "
        "%d bones, %d key frames, %zu images, %.0f ms\n",
        s.file.c_str(), s.bytes, s.sections.size(), compressed, s.stats.meshes,
        s.stats.skinnedMeshes, s.stats.triangles, s.stats.bones, s.stats.keyframes, s.images.size(),
        ms);
    for (const auto& img : s.images) {
        std::printf("  %s %dx%d %s\n", img.file.c_str(), img.width, img.height,
                    img.channels == 4 ? "RGBA" : "RGB");
    }
}

}  // namespace

// The exit status is 0 when the scenes were generated or help was asked for, 1 when the folder or
// a scene failed, and 2 for a wrong command line. Arguments are read in order, so --help has no
// effect after an argument that was already rejected.
int main(int argc, char** argv) {
    bool quiet = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (folder.empty() && argv[i][0] != '-') {
            folder = argv[i];
        } else {
            // Reached by an unknown option and by a second folder. A folder whose name starts with
            // a dash needs a path in front of it, such as ./-out.
            usage(stderr);
            return 2;
        }
    }
    // Still empty after --quiet alone, or when the folder was given as an empty argument.
    if (folder.empty()) {
        usage(stderr);
        return 2;
    }
    // The error_code overload reports failure through ec instead of throwing; a folder that
    // already exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "scenegen: cannot create %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return 1;
    }
    using Generator = SceneSummary (*)(const std::string&);
    const Generator generators[] = {&brisquel::scenegen::generateMapScene,
                                    &brisquel::scenegen::generateDinoScene,
                                    &brisquel::scenegen::generateCarScene};
    int status = 0;
    // A failed scene does not stop the ones after it, and status stays 1 even if they succeed.
    // Errors are printed under --quiet too.
    for (Generator g : generators) {
        const auto start = std::chrono::steady_clock::now();
        const SceneSummary s = g(folder);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!s.error.empty()) {
            std::fprintf(stderr, "scenegen: %s\n", s.error.c_str());
            status = 1;
        } else if (!quiet) {
            print(s, ms);
        }
    }
    return status;
}
