/*
 * Prepares finished runs for the HTML page and writes the page out. A run is first copied into an
 * HtmlRun with its details picked per test, then verdicts against the first run and thumbnails are
 * added to that copy, and htmlReportText turns the result into the page. Verdicts and thumbnails
 * are stored by test id, so either step may come first, but both need the copied store. writeHtml
 * is the path for a single run and therefore adds no verdicts.
 */
#include "report/html_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/run_record.h"
#include "platform/file_io.h"
#include "platform/registry.h"
#include "report/report_format.h"
#include "report/run_comparison.h"

namespace brisquel {
namespace {

// Thumbnails of the run's pictures at `side`; returns their encoded bytes.
size_t loadRunScreenshots(const std::string& folder, HtmlRun& run, int side,
                          std::vector<std::string>& problems) {
    // Counts only the PNG bytes of thumbnails made in this call, which loadScreenshots adds up
    // over the runs and holds against its budget. An empty folder name means no pictures and
    // counts as 0.
    size_t bytes = 0;
    if (folder.empty()) {
        return bytes;
    }
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    for (int i = 0; i < run.store.resultCount; ++i) {
        const TestResult* result = run.store.results[static_cast<size_t>(i)].get();
        if (result == nullptr) {
            continue;
        }
        const std::string path = base + std::to_string(result->testId) + ".png";
        struct stat info {};
        // A file that cannot be found is passed over in silence; only a picture that is there but
        // cannot be turned into a thumbnail reaches `problems`.
        if (stat(path.c_str(), &info) != 0) {
            continue;
        }
        Thumbnail thumbnail;
        std::string error;
        if (makeThumbnail(path, side, thumbnail, error)) {
            bytes += thumbnail.png.size();
            // Assigning replaces the thumbnail of an earlier, larger pass. The index operator
            // creates the test's entry if addDetails made none, so a picture shows even for a run
            // without details.
            run.tests[result->testId].screenshot = std::move(thumbnail);
        } else {
            problems.push_back(error);
        }
    }
    return bytes;
}

// The page's run needs a store of its own, since a FinishedRun only points at one. Results are
// rebuilt one by one, and empty slots are skipped, so positions in the copy can differ from those
// in the source.
ResultsStore copyStore(const ResultsStore& from) {
    ResultsStore to = storeFactsOf(from);
    for (int i = 0; i < from.resultCount; ++i) {
        if (const TestResult* r = from.results[static_cast<size_t>(i)].get()) {
            appendResult(to, makeResult(r->testId, r->kind, r->errorCode, r->reserved,
                                        r->durationMs, r->value));
        }
    }
    to.details = from.details;
    return to;
}

bool writeHtml(const FinishedRun& run, const std::string& path, std::string& error) {
    std::vector<HtmlRun> runs;
    runs.push_back(htmlRunFromFinished(run, ""));
    std::vector<std::string> problems;
    const std::vector<std::string> folders = {run.info.screenshotFolder};
    loadScreenshots(runs, folders, problems);
    // Picture problems are only printed; the page is still written, and the return value speaks
    // for the file alone.
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "brisquel: %s\n", problem.c_str());
    }
    return writeHtmlPage(path, htmlReportText(runs), error);
}

// The record the page shows for a test: its median repetition's, else its last.
const TestRecord* shownRecord(const RunDetails& details, TestId id) {
    if (const TestSummary* summary = findTestSummary(details, id)) {
        if (const TestRecord* record = findTestRecord(details, id, summary->medianRepetition)) {
            return record;
        }
    }
    const TestRecord* last = nullptr;
    for (const Repetition& repetition : details.repetitions) {
        for (const TestRecord& record : repetition.tests) {
            if (record.result.testId == id) {
                last = &record;
            }
        }
    }
    return last;
}

// Called with the run's own store, which works because only the other fields of `run` are written.
// Without details the tests stay empty and the page falls back on the plain results.
void addDetails(const ResultsStore& store, HtmlRun& run) {
    const RunDetails& details = store.details;
    if (!details.present) {
        return;
    }
    run.configReason = details.eglConfig.reason;
    for (int i = 0; i < store.resultCount; ++i) {
        const TestResult* result = store.results[static_cast<size_t>(i)].get();
        if (result == nullptr) {
            continue;
        }
        HtmlTest& test = run.tests[result->testId];
        if (const TestRecord* record = shownRecord(details, result->testId)) {
            if (record->hasFrames) {
                test.frames = record->frames;
            }
            if (record->hasFrameTimes) {
                test.frameTimesUs.assign(record->frameTimesUs.begin(), record->frameTimesUs.end());
                test.frameTimesTruncated = record->frameTimesTruncated;
            }
            if (record->measure.present) {
                test.unit = record->measure.unit;
                test.measure = record->measure.precise;
            }
        }
        if (const TestSummary* summary = findTestSummary(details, result->testId)) {
            // The spread describes the precise measure when there is one, else the integer result
            // value, so its figures may be finer than the value printed beside them.
            const SampleSummary& spread = summary->hasPrecise ? summary->precise : summary->value;
            if (spread.count > 0) {
                test.spread = ValueSpread{static_cast<int>(spread.count), spread.median, spread.min,
                                          spread.max, spread.cvPercent};
            }
            // Must follow the record's step above: the median over the repetitions replaces the
            // single record's measure. With precise values 58.2, 60.1 and 61.0 the bars compare
            // 60.1.
            if (summary->hasPrecise && summary->precise.count > 0) {
                test.measure = summary->precise.median;
            }
        }
    }
}

}  // namespace

HtmlRun htmlRunFromFinished(const FinishedRun& finished, const std::string& label) {
    HtmlRun run;
    run.label = label;
    run.startedAt = finished.info.startedAt;
    run.device = finished.info.device;
    run.programVersion = finished.info.programVersion;
    run.windowSystem = finished.info.windowSystem;
    run.store = copyStore(*finished.store);
    addDetails(run.store, run);
    return run;
}

// The first run is the base and gets no verdicts; with no run or one run the loop does nothing.
// Tests the comparison leaves out get no entry, and the page then shows no badge for them.
void compareWithFirst(std::span<HtmlRun> runs) {
    for (size_t r = 1; r < runs.size(); ++r) {
        const RunComparison comparison =
            compareRuns(runs[0].store, runs[r].store, DEFAULT_THRESHOLD_PERCENT);
        for (const TestComparison& test : comparison.tests) {
            const SampleVerdict& v = test.verdict;
            TestVerdict& shown = runs[r].verdicts[test.testId];
            shown.verdict = verdictName(v.verdict);
            // Without a change the percentage is stored as 0, because the field has no absent
            // state; the verdict's name still tells the cases apart.
            shown.changePercent = v.hasChange ? v.changePercent : 0;
            shown.basis = v.basis == VerdictBasis::Welch
                              ? "Welch's t-test over " + std::to_string(test.baseCount) + " and " +
                                    std::to_string(test.newCount) + " repetitions"
                              : "threshold only: fewer than 3 repetitions on a side";
        }
    }
}

void loadScreenshots(std::span<HtmlRun> runs, std::span<const std::string> folders,
                     std::vector<std::string>& problems, size_t budget) {
    // The smallest side still worth showing; below it the budget is allowed to give.
    constexpr int SMALLEST_SIDE = 32;
    int side = THUMBNAIL_SIDE;
    for (;;) {
        // Both are started afresh in each pass, so a damaged picture is reported once and not once
        // per size tried.
        size_t total = 0;
        std::vector<std::string> found;
        for (size_t r = 0; r < runs.size() && r < folders.size(); ++r) {
            total += loadRunScreenshots(folders[r], runs[r], side, found);
        }
        // At the smallest side the result is accepted even above the budget, which also guarantees
        // that the loop ends.
        if (total <= budget || side <= SMALLEST_SIDE) {
            problems.insert(problems.end(), found.begin(), found.end());
            return;
        }
        // Encoded size goes roughly with the pixel count, so the side shrinks with the root.
        const double scale = std::sqrt(static_cast<double>(budget) / static_cast<double>(total));
        // `total` is above the budget here, so it is not zero and the scale is below 1. The extra
        // 0.95 leaves a margin, as small pictures compress less evenly. Pictures of side 200 that
        // take four times the budget give 200 x 0.5 x 0.95 = 95 for the next pass.
        side = std::max(SMALLEST_SIDE, static_cast<int>(side * scale * 0.95));
    }
}

bool writeHtmlPage(const std::string& path, const std::string& page, std::string& error) {
    return writeFileReplacing(path, page, error);
}

BRISQUEL_REGISTER(brisquel_report_html, ReportFormat,
                  {"html",
                   "Write an HTML page of the run to FILE: results, frame-time charts, "
                   "screenshots (with --screenshot) and the driver's facts",
                   writeHtml, nullptr})

}  // namespace brisquel
