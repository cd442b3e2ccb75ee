// A current OpenGL ES 1.1 context on Mesa's surfaceless EGL platform with a pbuffer, for GL
// tests. Real driver, nothing mocked.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <vector>

#include "core/graphics_context.h"

namespace brisquel::testing {

class HeadlessGl {
public:
    explicit HeadlessGl(int width = 480, int height = 640);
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
