// `brisquel inspect FILE.m3g`: loads a scene file on a headless OpenGL ES context the way a
// scene test loads it and prints what the engine holds (--json for the same as JSON).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/command.h"
#include "app/inspect_scene.h"
#include "platform/folders.h"

namespace brisquel {
namespace {

// A current OpenGL ES 1.x context on Mesa's surfaceless platform; nothing is shown.
class SurfacelessContext {
  public:
    SurfacelessContext() {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            return;
        }
        display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
            display_ = EGL_NO_DISPLAY;
            return;
        }
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display_, attributes, &config, 1, &count) || count != 1) {
            return;
        }
        eglBindAPI(EGL_OPENGL_ES_API);
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
        const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, size);
        ok_ = context_ != EGL_NO_CONTEXT && surface_ != EGL_NO_SURFACE &&
              eglMakeCurrent(display_, surface_, surface_, context_);
    }
    ~SurfacelessContext() {
        if (display_ == EGL_NO_DISPLAY) {
            return;
        }
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) {
            eglDestroyContext(display_, context_);
        }
        if (surface_ != EGL_NO_SURFACE) {
            eglDestroySurface(display_, surface_);
        }
        eglTerminate(display_);
    }
    SurfacelessContext(const SurfacelessContext&) = delete;
    SurfacelessContext& operator=(const SurfacelessContext&) = delete;
    bool ok() const { return ok_; }

  private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    bool ok_ = false;
};

int inspectMain(int argc, char** argv) {
    CLI::App app{"Loads an M3G scene file as a scene test does and prints what the engine holds.",
                 "brisquel inspect"};
    std::string file;
    std::string dataFolder;
    int32_t options = 0;
    bool json = false;
    app.add_option("FILE", file, "the M3G file")->required();
    app.add_option("--data", dataFolder,
                   "folder of the images the file names (default: the file's folder)");
    app.add_option("--options", options, "scene option word (1 mip-maps, 2 lighting, ...)");
    app.add_flag("--json", json, "print the report as JSON");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? EXIT_OK : EXIT_BAD_ARGUMENTS;
    }
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    InspectRequest request;
    request.file = absolute.string();
    request.options = options;
    request.dataFolder =
        folderWithSlash(dataFolder.empty() ? absolute.parent_path().string() : dataFolder);
    SurfacelessContext context;
    if (!context.ok()) {
        std::fprintf(stderr,
                     "brisquel inspect: no OpenGL ES context on the surfaceless EGL "
                     "platform\n");
        return EXIT_GRAPHICS_FAILED;
    }
    request.glVersion = parseGlVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    nlohmann::ordered_json report;
    const int32_t result = inspectScene(request, report);
    if (json) {
        std::cout << report.dump(1) << "\n";
    } else {
        std::cout << inspectReportText(report);
    }
    if (result == 1) {
        std::fprintf(stderr, "brisquel inspect: cannot open %s\n", request.file.c_str());
    } else if (result != 0) {
        std::fprintf(stderr, "brisquel inspect: %s is not a readable M3G file (result %d)\n",
                     request.file.c_str(), result);
    }
    return result == 0 ? EXIT_OK : EXIT_FAILURE_GENERIC;
}

const CommandRegistration registration{
    {"inspect", "load an M3G scene file and print what the engine holds", inspectMain}};

}  // namespace
}  // namespace brisquel
