// Runs the selected tests from the main window: the benchmark draws through the chosen
// window system while the terminal shows test k of n, its name and time; Enter (or Space)
// on the terminal skips the running test and Ctrl-C stops the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/runner.h"
#include "platform/window_system.h"

namespace brisquel {

struct RunOptions {
    std::string windowSystem = "auto";  // a backend's name or auto
    WindowSystemOptions window;
    std::string dataFolder;  // empty: beside the program
    int32_t swapInterval = 0;
};

// The keys shown while a run goes on.
inline constexpr const char* RUN_KEYS = "Enter: skip this test   Ctrl-C: stop the run";

// The main window's frame around the run: draws title, menu bar and keys.
using FramePainter = std::function<void(const char* keys)>;

// runBenchmark's result; 0 also when the window system cannot be made (after an "Error" box).
int runWithProgress(const SelectionList& selection, const RunOptions& options,
                    const FramePainter& frame);

// The lines the terminal shows while a test runs.
std::vector<std::string> progressLines(const RunProgress& progress);

}  // namespace brisquel
