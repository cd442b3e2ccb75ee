// The HTML report: one or more saved runs as one self-contained page (inline SVG charts,
// embedded thumbnails, no script, nothing fetched), openable from a mail attachment. Depends on
// core (results store, catalogue) and this library's charts and thumbnails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/frame_times.h"
#include "core/results_store.h"
#include "core/test_id.h"
#include "report/thumbnail.h"

namespace brisquel {

// The spread of a test's value over its repetitions.
struct ValueSpread {
    int count = 0;
    double median = 0;
    double min = 0;
    double max = 0;
    double cvPercent = 0;
};

// What a run recorded about one test beyond its result record.
struct HtmlTest {
    // Absent when the test drew no frames (or an old report).
    std::optional<FrameStatistics> frames;
    std::vector<double> frameTimesUs;  // every frame in order, when the run saved them
    bool frameTimesTruncated = false;
    std::optional<ValueSpread> spread;  // with repetitions
    std::string unit;                   // "Fps", "Triangles/s", ... ; empty when none
    std::optional<double> measure;      // the number compared across runs (higher is better)
    std::optional<Thumbnail> screenshot;
};

// The comparison of a test in a later run with the first run.
struct TestVerdict {
    std::string verdict;  // "faster", "slower" or "same"
    double changePercent = 0;
    std::string basis;  // how the verdict was reached, for the reader who asks
};

struct HtmlRun {
    std::string label;      // the run's name in column heads (its file name)
    std::string startedAt;  // when the run started, as the report says; may be empty
    std::string device;     // the device's description; may be empty
    std::string programVersion;
    std::string windowSystem;
    std::string configReason;  // why the run drew with its EGL configuration; may be empty
    ResultsStore store;
    std::map<TestId, HtmlTest> tests;
    std::map<TestId, TestVerdict> verdicts;  // against the first run; empty for the first
};

// The whole page. With several runs, every table has one column per run and each test's
// values are drawn as bars relative to the first run.
std::string htmlReportText(std::span<const HtmlRun> runs);

}  // namespace brisquel
