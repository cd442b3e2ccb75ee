// A current OpenGL ES 1.1 context on Mesa's surfaceless EGL platform, like HeadlessGl, but on
// a config of the caller's choosing (for the quality tests at 8 bits per channel). Real driver.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <vector>

#include "core/graphics_context.h"

namespace brisquel::testing {

class ConfiguredGl {
  public:
    // `attributes`: name/value pairs (EGL_NONE at the end optional) that the config must match
    // exactly; a pbuffer-capable OpenGL ES config is asked for besides.
    ConfiguredGl(int width, int height, std::vector<EGLint> attributes);
    ~ConfiguredGl();
    ConfiguredGl(const ConfiguredGl&) = delete;
    ConfiguredGl& operator=(const ConfiguredGl&) = delete;

    bool ok() const { return ok_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GraphicsContext& graphics() { return graphics_; }
    // RGBA pixels of the whole surface, bottom row first.
    std::vector<uint8_t> readPixels() const;

  private:
    GraphicsContext graphics_;
    int width_;
    int height_;
    bool ok_ = false;
};

}  // namespace brisquel::testing
