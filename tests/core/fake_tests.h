// Fake tests for the runner: each records its calls in a log and behaves as its entry in
// `fakeBehaviours` says (init code, run length, a tap or Ctrl-C at a given frame). They draw
// with the real driver through the real window system.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/test_descriptor.h"
#include "platform/headless_window_system.h"

namespace brisquel::testing {

struct FakeBehaviour {
    int32_t initCode = 0;
    uint32_t durationMs = 1000;
    int tapAtFrame = -1;    // the window system reports a tap after this frame
    int stopAtFrame = -1;   // Ctrl-C after this frame
    int closeAtFrame = -1;  // the window is closed after this frame
    bool allocationFailsInInit = false;
    int allocationFailsAtFrame = -1;  // render throws std::bad_alloc at this frame
};

// A headless window system whose events, failures and swaps the test controls and counts.
class TestWindowSystem : public HeadlessWindowSystem {
  public:
    enum class Failure { None, Window, Display, Surface, Config };

    explicit TestWindowSystem(Failure failure = Failure::None);

    bool createWindow() override;
    void destroyWindow() override;
    EGLDisplay eglDisplay() override;
    EGLint surfaceTypeBit() const override;
    EGLSurface createSurface(EGLDisplay display, EGLConfig config) override;
    void afterSwap() override;
    WindowEvent poll() override;

    Failure failure;
    WindowEvent pending = WindowEvent::None;
    int swaps = 0;
    int windowsOpen = 0;
};

extern std::map<TestId, FakeBehaviour> fakeBehaviours;
extern std::vector<std::string> fakeLog;
extern TestWindowSystem* fakeWindowSystem;

// The descriptor factory handed to the runner: fake operations for ids in fakeBehaviours.
std::unique_ptr<TestDescriptor> makeFakeDescriptor(TestId id);

}  // namespace brisquel::testing
