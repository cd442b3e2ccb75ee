#include "configured_gl.h"

#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <cstddef>

namespace brisquel::testing {

ConfiguredGl::ConfiguredGl(int width, int height, std::vector<EGLint> attributes)
    : width_(width), height_(height) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        return;
    }
    graphics_.display = display;
    graphics_.eglMajor = major;
    graphics_.eglMinor = minor;
    if (!attributes.empty() && attributes.back() == EGL_NONE) {
        attributes.pop_back();
    }
    attributes.insert(attributes.end(), {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                         EGL_OPENGL_ES_BIT, EGL_NONE});
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes.data(), &graphics_.config, 1, &count) || count != 1) {
        return;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    graphics_.context = eglCreateContext(display, graphics_.config, EGL_NO_CONTEXT, nullptr);
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    graphics_.surface = eglCreatePbufferSurface(display, graphics_.config, size);
    if (graphics_.context == EGL_NO_CONTEXT || graphics_.surface == EGL_NO_SURFACE) {
        return;
    }
    ok_ = eglMakeCurrent(display, graphics_.surface, graphics_.surface, graphics_.context);
    if (ok_) {
        glViewport(0, 0, width, height);
    }
}

ConfiguredGl::~ConfiguredGl() {
    if (graphics_.display == EGL_NO_DISPLAY) {
        return;
    }
    eglMakeCurrent(graphics_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (graphics_.context != EGL_NO_CONTEXT) {
        eglDestroyContext(graphics_.display, graphics_.context);
    }
    if (graphics_.surface != EGL_NO_SURFACE) {
        eglDestroySurface(graphics_.display, graphics_.surface);
    }
    eglTerminate(graphics_.display);
}

std::vector<uint8_t> ConfiguredGl::readPixels() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

}  // namespace brisquel::testing
