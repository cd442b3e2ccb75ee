// A current OpenGL ES 1.1 context on Mesa's surfaceless EGL platform with a pbuffer, for GL
// tests. Real driver, nothing mocked. By default the config is the first with a 16-bit depth
// buffer (what the program's own request gets, RGB565 on Mesa); a test that needs exact
// channel sizes names them.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <vector>

#include "core/graphics_context.h"

namespace brisquel::testing {

class HeadlessGl {
  public:
    explicit HeadlessGl(int width = 480, int height = 640);
    // `exactAttributes`: name/value pairs (EGL_NONE at the end optional) the config must match
    // exactly; a pbuffer-capable OpenGL ES config is asked for besides.
    HeadlessGl(int width, int height, std::vector<EGLint> exactAttributes);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    bool ok() const { return ok_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The EGL objects in the form tests' init receives them.
    GraphicsContext& graphics() { return graphics_; }

    // RGBA pixels of the whole surface, bottom row first, as glReadPixels returns them.
    std::vector<uint8_t> readPixels() const;

  private:
    GraphicsContext graphics_;
    int width_;
    int height_;
    bool ok_ = false;
};

}  // namespace brisquel::testing
