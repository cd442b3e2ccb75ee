/*
 * Runs one benchmark through its whole life for the GL tests: create, init, a loop of update,
 * render and swap, then finish and destroy. The caller's callbacks look at the instance after init
 * and after each render, and choose how far the fake clock moves between frames. The remaining
 * helpers point an environment at the generated scene files and check that a file is there.
 */
#include "test_driver.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "benchmarks/factory.h"
#include "platform/clock.h"

namespace brisquel::testing {

DriveOutcome driveTest(TestId id, const RunEnvironment& env, GraphicsContext& graphics,
                       FakeClock& clock, const DriveOptions& options) {
    DriveOutcome outcome;
    std::unique_ptr<TestDescriptor> descriptor = makeTestDescriptor(id);
    EXPECT_NE(descriptor, nullptr) << "no test " << id;
    if (descriptor == nullptr) {
        return outcome;
    }
    descriptor->instance = descriptor->create(id, &env);
    outcome.initCode = descriptor->init(descriptor->instance, &graphics);
    // A failed init skips finish and the callbacks but still destroys the instance; the caller
    // sees the code and a null result.
    if (outcome.initCode != 0) {
        descriptor->destroy(descriptor->instance);
        return outcome;
    }
    if (options.afterInit) {
        options.afterInit(descriptor->instance);
    }
    // Taken after afterInit, so time spent in setup does not count towards the test's duration.
    const uint32_t start = tickCount();
    for (int frame = 0; frame < options.maxFrames; ++frame) {
        const uint32_t elapsed = tickCount() - start;
        const int32_t more = descriptor->update(descriptor->instance, elapsed);
        outcome.updateResults.push_back(more);
        // Runs even when update has just returned 0, so the ending frame is also drawn, reported
        // and swapped before finish.
        descriptor->render(descriptor->instance);
        if (options.afterRender) {
            options.afterRender(descriptor->instance, frame, elapsed);
        }
        eglSwapBuffers(graphics.display, graphics.surface);
        if (more == 0) {
            outcome.result = descriptor->finish(descriptor->instance);
            break;
        }
        // advance(0) sets the gap between frames 0 and 1; after the ending frame the clock stays
        // put.
        clock.advance(options.advance(frame));
    }
    // Reaching maxFrames without an ending update leaves the result null and fails here.
    EXPECT_NE(outcome.result, nullptr) << "test " << id << " never ended";
    descriptor->destroy(descriptor->instance);
    return outcome;
}

std::string generatedDataFolder() {
    // Every test binary has BRISQUEL_BINARY_DIR (tests/support/test_paths.cpp).
    return std::string(std::getenv("BRISQUEL_BINARY_DIR")) + "/data/";
}

std::unique_ptr<RunEnvironment> generatedDataEnvironment(int width, int height) {
    return runEnvironmentCreate(generatedDataFolder(), "/prog/", width, height, 0);
}

::testing::AssertionResult generatedFilePresent(const std::string& file) {
    if (std::filesystem::exists(generatedDataFolder() + file)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the build generates the scene files into " << generatedDataFolder();
}

}  // namespace brisquel::testing
