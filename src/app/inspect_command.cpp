// `brisquel inspect FILE.m3g`: loads a scene file on a headless OpenGL ES context the way a
// scene test loads it and prints what the engine holds (--json for the same as JSON).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/command.h"
#include "app/command_line.h"
#include "app/inspect_scene.h"
#include "core/runner.h"
#include "platform/folders.h"
#include "platform/headless_window_system.h"
#include "platform/safe_text.h"

namespace brisquel {
namespace {

int inspectMain(int argc, char** argv) {
    CLI::App app{"Loads an M3G scene file as a scene test does and prints what the engine holds.",
                 "brisquel inspect"};
    std::string file;
    std::string dataFolder;
    int32_t options = 0;
    bool json = false;
    bool es11 = false;
    app.add_option("FILE", file, "the M3G file")->required();
    app.add_option("--data", dataFolder,
                   "folder of the images the file names (default: the file's folder)");
    app.add_option("--options", options, "scene option word (1 mip-maps, 2 lighting, ...)");
    app.add_flag("--es11", es11,
                 "probe the driver as an OpenGL ES 1.1 test does (buffer objects, palette)");
    app.add_flag("--json", json, "print the report as JSON");
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }
    // The error_code overload keeps a failed lookup of the current folder from throwing.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    InspectRequest request;
    request.file = absolute.string();
    request.options = options;
    // Taking the parent of the absolute path gives a bare name a folder too: scene.m3g inside
    // /tmp/a yields /tmp/a/, where the relative path would yield an empty one.
    request.dataFolder =
        folderWithSlash(dataFolder.empty() ? absolute.parent_path().string() : dataFolder);
    request.es11 = es11 ? 1 : 0;
    // The scene is loaded on the headless window system a run would use, at its screen size.
    WindowSystemOptions windowOptions;
    windowOptions.terminalTap = false;
    HeadlessWindowSystem windowSystem(windowOptions);
    GraphicsContext graphics;
    // initGraphics runs only once the window exists and reports failure as 0. Either failure ends
    // in the same message, and destroyWindow is called for both.
    if (!windowSystem.createWindow() || initGraphics(windowSystem, graphics) == 0) {
        std::fprintf(stderr,
                     "brisquel inspect: no OpenGL ES context on the headless window system\n");
        windowSystem.destroyWindow();
        return EXIT_GRAPHICS_FAILED;
    }
    // Read after createWindow, so the scene is set up for the size of the window that was really
    // made.
    request.screenWidth = windowSystem.screenWidth();
    request.screenHeight = windowSystem.screenHeight();
    nlohmann::ordered_json report;
    // The order down to destroyWindow matters: scene, graphics, window, each released while what
    // it depends on still exists. The report is plain data and can be printed afterwards.
    const int32_t result = inspectScene(request, report);  // releases the scene while current
    shutdownGraphics(graphics);
    windowSystem.destroyWindow();
    // Printed for a failed load as well, since the report carries the result and the loader's
    // messages. The explanations below go to stderr, so stdout stays valid JSON with --json.
    if (json) {
        std::cout << report.dump(1) << "\n";
    } else {
        std::cout << inspectReportText(report);
    }
    if (result == 3) {
        std::fprintf(stderr, "brisquel inspect: the driver offers no OpenGL ES 1.1\n");
    } else if (result == 1) {
        std::fprintf(stderr, "brisquel inspect: cannot open %s\n",
                     printableText(request.file).c_str());
    } else if (result != 0) {
        std::fprintf(stderr, "brisquel inspect: %s is not a readable M3G file (result %d)\n",
                     printableText(request.file).c_str(), result);
    }
    // Every nonzero result ends in the same exit status; only the message and the report tell them
    // apart.
    return result == 0 ? EXIT_OK : EXIT_FAILURE_GENERIC;
}

// Registers the command during static initialisation, before main runs.
const CommandRegistration registration{
    {"inspect", "load an M3G scene file and print what the engine holds", inspectMain}};

}  // namespace
}  // namespace brisquel
