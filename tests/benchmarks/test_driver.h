// Drives one test through the factory and the runner's calling order on the fake clock:
// create, init, then update / render / swap until update returns 0, then finish and destroy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/run_environment.h"
#include "core/test_descriptor.h"
#include "support/fake_clock.h"

namespace brisquel::testing {

struct DriveOutcome {
    int32_t initCode = 0;
    std::vector<int32_t> updateResults;  // one per frame, in order
    std::unique_ptr<TestResult> result;  // null when init failed
};

struct DriveOptions {
    // Milliseconds the clock moves after each frame's swap, given the 0-based frame index.
    std::function<uint32_t(int frame)> advance = [](int) { return 16u; };
    // Called once after init returned 0, before the first frame (nothing swapped yet).
    std::function<void(TestInstance instance)> afterInit;
    // Called after each frame's render, before its swap (the back buffer holds the frame).
    std::function<void(TestInstance instance, int frame, uint32_t elapsedMs)> afterRender;
    int maxFrames = 100000;  // a loop that never ends fails the test instead of hanging
};

DriveOutcome driveTest(TestId id, const RunEnvironment& env, GraphicsContext& graphics,
                       FakeClock& clock, const DriveOptions& options = {});

// The scene files and textures the build generates ("<build tree>/data/"), and a run
// environment of the given screen size on them.
std::string generatedDataFolder();
std::unique_ptr<RunEnvironment> generatedDataEnvironment(int width, int height);
// Success when the build has generated `file`; else a failure that says where it should be.
::testing::AssertionResult generatedFilePresent(const std::string& file);

}  // namespace brisquel::testing
