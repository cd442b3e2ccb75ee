/*
 * Scripted test operations and a window system that together let a runner be observed and
 * disturbed at chosen points. Creating an instance copies its script from fakeBehaviours, and the
 * later calls act on that copy while most of them append a line to fakeLog. Rendering plants tap
 * and close events in the window system registered in fakeWindowSystem, and the next poll that has
 * no event of its own delivers them. A TestWindowSystem must therefore exist before a script with
 * a tap or close frame is rendered.
 */
#include "fake_tests.h"

#include <GLES/gl.h>

#include <new>

#include "platform/stop_signal.h"

namespace brisquel::testing {

// Shared by the whole process: scripts and log lines stay until a test clears them.
std::map<TestId, FakeBehaviour> fakeBehaviours;
std::vector<std::string> fakeLog;
// Not owned; points to the TestWindowSystem constructed last.
TestWindowSystem* fakeWindowSystem = nullptr;

namespace {

struct FakeInstance {
    TestId id;
    FakeBehaviour behaviour;
    int frames = 0;
};

// The texture the last init made, to see whether the next test still has it.
GLuint lastTexture = 0;

void log(const std::string& entry) {
    fakeLog.push_back(entry);
}

TestInstance fakeCreate(TestId id, const RunEnvironment* env) {
    log("create " + std::to_string(id) + " " + std::to_string(env->screenWidth) + "x" +
        std::to_string(env->screenHeight));
    // The indexing would insert a default script for an unlisted id; makeFakeDescriptor refuses
    // such ids beforehand.
    return new FakeInstance{id, fakeBehaviours[id]};
}

int32_t fakeInit(TestInstance instance, GraphicsContext*) {
    auto* fake = static_cast<FakeInstance*>(instance);
    // Must be read before glGenTextures overwrites the name. The texture is left undeleted on
    // purpose, so "inherited" in the log means the current context still knows it.
    const bool inherited = lastTexture != 0 && glIsTexture(lastTexture);
    glGenTextures(1, &lastTexture);
    // A generated name counts as a texture only once bound; without this glIsTexture would report
    // false next time.
    glBindTexture(GL_TEXTURE_2D, lastTexture);
    log("init " + std::to_string(fake->id) + (inherited ? " inherited" : " fresh"));
    // Thrown after the log line and the texture, so a failed init still leaves both behind.
    if (fake->behaviour.allocationFailsInInit) {
        throw std::bad_alloc();
    }
    return fake->behaviour.initCode;
}

int32_t fakeUpdate(TestInstance instance, uint32_t elapsedMs) {
    auto* fake = static_cast<FakeInstance*>(instance);
    log("update " + std::to_string(fake->id) + " " + std::to_string(elapsedMs));
    // With a duration of 1000, elapsed 999 continues and 1000 ends the run; a duration of 0 ends
    // it at the first update.
    return elapsedMs < fake->behaviour.durationMs ? 1 : 0;
}

void fakeRender(TestInstance instance) {
    auto* fake = static_cast<FakeInstance*>(instance);
    glClear(GL_COLOR_BUFFER_BIT);
    // Counted before the comparisons, so scripted frames are numbered from 1 and the default -1
    // never matches.
    ++fake->frames;
    if (fake->frames == fake->behaviour.tapAtFrame) {
        fakeWindowSystem->pending = WindowEvent::Tap;
    }
    // There is one pending slot, so a close scripted for the same frame replaces the tap.
    if (fake->frames == fake->behaviour.closeAtFrame) {
        fakeWindowSystem->pending = WindowEvent::Stop;
    }
    if (fake->frames == fake->behaviour.stopAtFrame) {
        requestStop();
    }
    if (fake->frames == fake->behaviour.allocationFailsAtFrame) {
        throw std::bad_alloc();
    }
}

std::unique_ptr<TestResult> fakeFinish(TestInstance instance) {
    auto* fake = static_cast<FakeInstance*>(instance);
    log("finish " + std::to_string(fake->id));
    // Reports the scripted duration, not a measured one, with the number of rendered frames as the
    // value.
    return makeResult(fake->id, RESULT_FRAMES_IN_TIME, 0, 0,
                      static_cast<int32_t>(fake->behaviour.durationMs), fake->frames);
}

void fakeDestroy(TestInstance instance) {
    auto* fake = static_cast<FakeInstance*>(instance);
    log("destroy " + std::to_string(fake->id));
    delete fake;
}

}  // namespace

std::unique_ptr<TestDescriptor> makeFakeDescriptor(TestId id) {
    if (fakeBehaviours.count(id) == 0) {
        return nullptr;
    }
    auto descriptor = std::make_unique<TestDescriptor>();
    descriptor->create = fakeCreate;
    descriptor->init = fakeInit;
    descriptor->update = fakeUpdate;
    descriptor->render = fakeRender;
    descriptor->finish = fakeFinish;
    descriptor->destroy = fakeDestroy;
    descriptor->testId = id;
    return descriptor;
}

namespace {
WindowSystemOptions smallSurface() {
    WindowSystemOptions options;
    options.width = 64;
    options.height = 48;
    options.terminalTap = false;
    return options;
}
}  // namespace

TestWindowSystem::TestWindowSystem(Failure failure)
    : HeadlessWindowSystem(smallSurface()), failure(failure) {
    fakeWindowSystem = this;
}

bool TestWindowSystem::createWindow() {
    if (failure == Failure::Window) {
        return false;
    }
    // Counted before the base class tries, so only the scripted failure leaves the count
    // unchanged.
    ++windowsOpen;
    return HeadlessWindowSystem::createWindow();
}

void TestWindowSystem::destroyWindow() {
    // Reset rather than decremented, so destroying twice, or after a failed creation, cannot make
    // it negative.
    windowsOpen = 0;
    HeadlessWindowSystem::destroyWindow();
}

EGLDisplay TestWindowSystem::eglDisplay() {
    return failure == Failure::Display ? EGL_NO_DISPLAY : HeadlessWindowSystem::eglDisplay();
}

EGLint TestWindowSystem::surfaceTypeBit() const {
    // No configuration offers every surface type at once.
    return failure == Failure::Config
               ? EGL_PBUFFER_BIT | EGL_PIXMAP_BIT | EGL_WINDOW_BIT | EGL_MULTISAMPLE_RESOLVE_BOX_BIT
               : HeadlessWindowSystem::surfaceTypeBit();
}

EGLSurface TestWindowSystem::createSurface(EGLDisplay display, EGLConfig config) {
    return failure == Failure::Surface ? EGL_NO_SURFACE
                                       : HeadlessWindowSystem::createSurface(display, config);
}

void TestWindowSystem::afterSwap() {
    ++swaps;
    HeadlessWindowSystem::afterSwap();
}

WindowEvent TestWindowSystem::poll() {
    // An event from the base class goes first and the planted one waits for a later poll; clearing
    // it on delivery makes it arrive once.
    WindowEvent event = HeadlessWindowSystem::poll();
    if (event == WindowEvent::None && pending != WindowEvent::None) {
        event = pending;
        pending = WindowEvent::None;
    }
    return event;
}

}  // namespace brisquel::testing
