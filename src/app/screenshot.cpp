// The capture wraps update (to learn which frame is the last: the one after update returned
// 0) and render (to read that frame back before the runner swaps). One test runs at a time,
// so one set of wrapped operations is kept.
#include "app/screenshot.h"

#include <EGL/egl.h>
#include <unistd.h>

#include "scene/frame_capture.h"

namespace brisquel {
namespace {

struct Capture {
    std::string folder;
    DescriptorFactory factory = nullptr;
    TestDescriptor wrapped;  // operations of the running test
    bool lastFrame = false;
    std::vector<std::string> failures;
};

Capture& capture() {
    static Capture state;
    return state;
}

int32_t update(TestInstance instance, uint32_t elapsedMs) {
    Capture& c = capture();
    const int32_t more = c.wrapped.update(instance, elapsedMs);
    c.lastFrame = more == 0;
    return more;
}

void render(TestInstance instance) {
    Capture& c = capture();
    c.wrapped.render(instance);
    if (!c.lastFrame) {
        return;
    }
    c.lastFrame = false;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint width = 0;
    EGLint height = 0;
    if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE ||
        !eglQuerySurface(display, surface, EGL_WIDTH, &width) ||
        !eglQuerySurface(display, surface, EGL_HEIGHT, &height)) {
        c.failures.push_back("test " + std::to_string(c.wrapped.testId) +
                             ": no surface to read the frame from");
        return;
    }
    const std::string path = c.folder + std::to_string(c.wrapped.testId) + ".png";
    std::string error;
    if (!framePngWrite(path, width, height, frameReadPixels(width, height), error)) {
        c.failures.push_back(error);
    }
}

}  // namespace

void screenshotBegin(const std::string& folder, DescriptorFactory factory) {
    Capture& c = capture();
    c.folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    c.factory = factory;
    c.wrapped = TestDescriptor{};
    c.lastFrame = false;
    c.failures.clear();
}

std::unique_ptr<TestDescriptor> screenshotDescriptor(TestId id) {
    Capture& c = capture();
    std::unique_ptr<TestDescriptor> descriptor = c.factory(id);
    if (!descriptor) {
        return descriptor;
    }
    c.wrapped = *descriptor;
    c.lastFrame = false;
    if (descriptor->update != nullptr && descriptor->render != nullptr) {
        descriptor->update = update;
        descriptor->render = render;
    }
    return descriptor;
}

std::vector<std::string> screenshotEnd() {
    Capture& c = capture();
    std::vector<std::string> failures = std::move(c.failures);
    c = Capture{};
    return failures;
}

}  // namespace brisquel
