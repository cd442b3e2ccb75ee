/*
 * Sets up an EGL display without a window system, picks a config, and makes an OpenGL ES context
 * current on a pbuffer. The constructor works in steps and returns at the first that fails,
 * leaving ok_ false and whatever exists so far in graphics_. The destructor reads the same fields
 * and releases just those objects. Drawing and readPixels need ok() to be true and the context
 * still current on the calling thread.
 */
#include "support/headless_gl.h"

#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <cstddef>
#include <utility>

namespace brisquel::testing {

namespace {

// The first config that eglChooseConfig offers with exactly the wanted values.
EGLConfig exactConfig(EGLDisplay display, std::vector<EGLint> wanted) {
    // EGL stops reading at the first EGL_NONE, so one left here would hide the pairs appended
    // below.
    if (!wanted.empty() && wanted.back() == EGL_NONE) {
        wanted.pop_back();
    }
    std::vector<EGLint> request = wanted;
    request.insert(request.end(), {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_ES_BIT, EGL_NONE});
    EGLConfig configs[256];
    EGLint count = 0;
    if (!eglChooseConfig(display, request.data(), configs, 256, &count)) {
        return nullptr;
    }
    // eglChooseConfig takes channel sizes as minimums and sorts deeper colour first, so a request
    // for 5-6-5 may list 8-8-8 before it. Each candidate's values are therefore read back and
    // compared.
    for (EGLint k = 0; k < count; ++k) {
        bool exact = true;
        for (size_t at = 0; at + 1 < wanted.size(); at += 2) {
            EGLint value = 0;
            eglGetConfigAttrib(display, configs[k], wanted[at], &value);
            exact = exact && value == wanted[at + 1];
        }
        if (exact) {
            return configs[k];
        }
    }
    return nullptr;
}

EGLConfig firstConfig(EGLDisplay display) {
    const EGLint attributes[] = {
        EGL_DEPTH_SIZE,    16,      EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
        EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call also succeeds when nothing matches, so the count has to be checked as well.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count != 1) {
        return nullptr;
    }
    return config;
}

}  // namespace

HeadlessGl::HeadlessGl(int width, int height) : HeadlessGl(width, height, {}) {}

HeadlessGl::HeadlessGl(int width, int height, std::vector<EGLint> exactAttributes)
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
    // Stored only after eglInitialize succeeded, because the destructor takes EGL_NO_DISPLAY to
    // mean there is nothing to undo.
    graphics_.display = display;
    graphics_.eglMajor = major;
    graphics_.eglMinor = minor;
    graphics_.config = exactAttributes.empty() ? firstConfig(display)
                                               : exactConfig(display, std::move(exactAttributes));
    if (graphics_.config == nullptr) {
        return;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    // With no attribute list EGL creates a version 1 context, the one with the fixed-function
    // calls.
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

HeadlessGl::~HeadlessGl() {
    if (graphics_.display == EGL_NO_DISPLAY) {
        return;
    }
    // A context that is still current is only marked for deletion, so it is released first.
    eglMakeCurrent(graphics_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (graphics_.context != EGL_NO_CONTEXT) {
        eglDestroyContext(graphics_.display, graphics_.context);
    }
    if (graphics_.surface != EGL_NO_SURFACE) {
        eglDestroySurface(graphics_.display, graphics_.surface);
    }
    eglTerminate(graphics_.display);
}

std::vector<uint8_t> HeadlessGl::readPixels() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    // Rows must be packed tightly to fit the buffer. With an alignment of 8 a row of 3 pixels
    // would take 16 bytes, not 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

}  // namespace brisquel::testing
