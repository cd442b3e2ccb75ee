/*
 * Brings up an EGL display without a window system, picks a config whose attributes equal the
 * requested ones, and makes a pbuffer context current on it. The constructor returns early at the
 * first failed step and sets ok_ only at the end, so the destructor has to cope with a partly
 * filled graphics_. Pixel read-back relies on that context still being current.
 */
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
    // Stored only after eglInitialize has succeeded, because the destructor terminates whatever
    // display it finds here.
    graphics_.display = display;
    graphics_.eglMajor = major;
    graphics_.eglMinor = minor;
    // EGL stops reading at the first EGL_NONE, so a caller's terminator would hide the attributes
    // appended below.
    if (!attributes.empty() && attributes.back() == EGL_NONE) {
        attributes.pop_back();
    }
    const std::vector<EGLint> wanted = attributes;
    attributes.insert(attributes.end(), {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                         EGL_OPENGL_ES_BIT, EGL_NONE});
    // eglChooseConfig puts deeper colour first; take the first config that has exactly the
    // sizes asked for.
    EGLConfig configs[256];
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes.data(), configs, 256, &count)) {
        return;
    }
    // Colour sizes are only minimums to eglChooseConfig: a request for 5 red bits also returns
    // 8-bit configs, which the comparison rejects. The appended bit masks are not in wanted, since
    // a config may support further surface types. With no requested attributes the first config is
    // taken.
    for (EGLint k = 0; k < count && graphics_.config == nullptr; ++k) {
        bool exact = true;
        for (size_t at = 0; at + 1 < wanted.size(); at += 2) {
            EGLint value = 0;
            eglGetConfigAttrib(display, configs[k], wanted[at], &value);
            exact = exact && value == wanted[at + 1];
        }
        if (exact) {
            graphics_.config = configs[k];
        }
    }
    if (graphics_.config == nullptr) {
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
    // A context or surface that is still current is only marked for deletion, so both are released
    // first.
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
    // Keeps rows unpadded to match the buffer: at width 3 a row is 12 bytes, which an alignment of
    // 8 would stretch to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

}  // namespace brisquel::testing
