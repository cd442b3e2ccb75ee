// The EGL objects of one run, handed to every test's init.
#pragma once

#include <EGL/egl.h>

#include <cstdint>

namespace brisquel {

struct GraphicsContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;  // replaced after every test that ran
    EGLSurface surface = EGL_NO_SURFACE;
    int32_t eglMajor = 0;
    int32_t eglMinor = 0;
};

}  // namespace brisquel
