// The finished run as every report format receives it: what the runner left in the results
// store (results, driver facts, screen) and what the program knew about the run. A report of a
// new kind of measurement adds its field here, and each format writes what it knows of.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/results_store.h"

namespace brisquel {

struct ReportInfo {
    std::string programVersion;
    std::string windowSystem;  // "headless", "x11", ...
    int format = 0;            // set by the JSON reader: the report's format number
    // Optional facts; empty when the run (or an older report) does not have them.
    std::string startedAt = {};         // UTC, "2026-12-22T10:44:31Z"
    std::string device = {};            // the device model, processor and system, in one line
    std::string screenshotFolder = {};  // where `run --screenshot` saved the pictures
    std::string host = {};              // the host name of the machine the run was made on
    // The options the run was given, by name ("--tests", "100,900"), in the order of its help.
    std::vector<std::pair<std::string, std::string>> options = {};
    std::string eglPlatform = {};       // "surfaceless", "device 0", "x11", "wayland", "gbm"
};

struct FinishedRun {
    const ResultsStore* store = nullptr;  // never null in a run handed to a writer
    ReportInfo info;
};

// A run read back from a report: it owns what a FinishedRun only points at.
struct SavedRun {
    std::unique_ptr<ResultsStore> store = resultsStoreCreate();
    ReportInfo info;

    FinishedRun finished() const { return FinishedRun{store.get(), info}; }
};

}  // namespace brisquel
