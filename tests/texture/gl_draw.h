// Draws the bound texture over a viewport of a chosen size with nearest-texel sampling, so a
// viewport as large as one mip-map level shows exactly that level's texels.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdint>
#include <vector>

namespace brisquel::testing {

// The headless surface may be 5-6-5; texel values are compared through an 8-bit RGBA
// renderbuffer bound for the lifetime of this object.
class RgbaTarget {
  public:
    // Needs a current context. size bounds the viewport that can be drawn and read back, so the
    // default serves levels up to 256 x 256. The framebuffer stays bound afterwards, and
    // drawTexture then draws into it without being told.
    explicit RgbaTarget(int size = 256) {
        genFramebuffers_ = reinterpret_cast<PFNGLGENFRAMEBUFFERSOESPROC>(
            eglGetProcAddress("glGenFramebuffersOES"));
        bindFramebuffer_ = reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(
            eglGetProcAddress("glBindFramebufferOES"));
        deleteFramebuffers_ = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSOESPROC>(
            eglGetProcAddress("glDeleteFramebuffersOES"));
        genRenderbuffers_ = reinterpret_cast<PFNGLGENRENDERBUFFERSOESPROC>(
            eglGetProcAddress("glGenRenderbuffersOES"));
        bindRenderbuffer_ = reinterpret_cast<PFNGLBINDRENDERBUFFEROESPROC>(
            eglGetProcAddress("glBindRenderbufferOES"));
        deleteRenderbuffers_ = reinterpret_cast<PFNGLDELETERENDERBUFFERSOESPROC>(
            eglGetProcAddress("glDeleteRenderbuffersOES"));
        auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEOESPROC>(
            eglGetProcAddress("glRenderbufferStorageOES"));
        auto attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>(
            eglGetProcAddress("glFramebufferRenderbufferOES"));
        auto status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>(
            eglGetProcAddress("glCheckFramebufferStatusOES"));
        // All nine entry points are checked before any object is made. A driver lacking one leaves
        // framebuffer_ at 0, and the destructor then calls nothing through a null pointer.
        if (!genFramebuffers_ || !bindFramebuffer_ || !deleteFramebuffers_ || !genRenderbuffers_ ||
            !bindRenderbuffer_ || !deleteRenderbuffers_ || !storage || !attach || !status) {
            return;
        }
        genFramebuffers_(1, &framebuffer_);
        bindFramebuffer_(GL_FRAMEBUFFER_OES, framebuffer_);
        genRenderbuffers_(1, &renderbuffer_);
        bindRenderbuffer_(GL_RENDERBUFFER_OES, renderbuffer_);
        // Eight bits per channel bring texel values back unchanged. In a 5-bit channel 100 would
        // be stored as 12 and read back as 99. If the driver refuses this format, the framebuffer
        // is incomplete and ok_ stays false.
        storage(GL_RENDERBUFFER_OES, GL_RGBA8_OES, size, size);
        attach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffer_);
        ok_ = status(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
    }
    ~RgbaTarget() {
        // GL never hands out the name 0, so it marks a target that was not built. Otherwise the
        // context must still be current here, so this object has to go before the one that owns
        // the context.
        if (!framebuffer_)
            return;
        bindFramebuffer_(GL_FRAMEBUFFER_OES, 0);
        deleteFramebuffers_(1, &framebuffer_);
        deleteRenderbuffers_(1, &renderbuffer_);
    }
    // A copy would delete the same GL objects a second time.
    RgbaTarget(const RgbaTarget&) = delete;
    RgbaTarget& operator=(const RgbaTarget&) = delete;
    bool ok() const { return ok_; }

  private:
    PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers_ = nullptr;
    PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer_ = nullptr;
    PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers_ = nullptr;
    PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers_ = nullptr;
    PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer_ = nullptr;
    PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers_ = nullptr;
    GLuint framebuffer_ = 0;
    GLuint renderbuffer_ = 0;
    bool ok_ = false;
};

// RGBA of the width x height viewport, bottom row first. Texturing replaces the colour
// (1, 2, 3, 4), which therefore shows wherever the texture is incomplete.
inline std::vector<uint8_t> drawTexture(GLuint name, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, name);
    // The level follows from the shrink factor: a 256-texel texture in a 64-pixel viewport has 4
    // texels to a pixel, log2(4) = 2, so level 2 is sampled, itself 64 wide. The filter is stored
    // in the texture object and stays set after the call.
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Replacing takes the texel without mixing in the vertex colour. A texture without alpha keeps
    // the vertex alpha, so its pixels read back with alpha 4.
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    // With both matrices at identity, corners at -1 and 1 are the edges of the viewport, so the
    // quad covers it exactly.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Values this small need the 8-bit target: in 5-6-5 the 1, 2 and 3 would all round to 0, the
    // same as the cleared background.
    glColor4ub(1, 2, 3, 4);
    static const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // Coordinate (0, 0) sits at the bottom left, so the first row uploaded is the first row read
    // back and the two arrays compare directly.
    static const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // This puts back GL's default of 4, not the value the caller had. The matrices, viewport and
    // colour are left as set here.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

}  // namespace brisquel::testing
