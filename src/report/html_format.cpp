#include "report/html_format.h"

#include <cstdio>

#include "platform/file_io.h"
#include "platform/registry.h"
#include "report/html_run_json.h"
#include "report/report_format.h"

namespace brisquel {
namespace {

ResultsStore copyStore(const ResultsStore& from) {
    ResultsStore to;
    to.configCount = from.configCount;
    to.glStrings = from.glStrings;
    to.eglStrings = from.eglStrings;
    to.configs = from.configs;
    to.glIntegers = from.glIntegers;
    to.glRangeFirst = from.glRangeFirst;
    to.glRangeSecond = from.glRangeSecond;
    to.selectedConfig = from.selectedConfig;
    for (int i = 0; i < from.resultCount; ++i) {
        if (const TestResult* r = from.results[static_cast<size_t>(i)].get()) {
            appendResult(to, makeResult(r->testId, r->kind, r->errorCode, r->reserved,
                                        r->durationMs, r->value));
        }
    }
    to.screenWidth = from.screenWidth;
    to.screenHeight = from.screenHeight;
    return to;
}

bool writeHtml(const FinishedRun& run, const std::string& path, std::string& error) {
    std::vector<HtmlRun> runs;
    runs.push_back(htmlRunFromFinished(run, ""));
    std::vector<std::string> problems;
    const std::vector<std::string> folders = {run.info.screenshotFolder};
    loadScreenshots(runs, folders, problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "brisquel: %s\n", problem.c_str());
    }
    return writeHtmlPage(path, htmlReportText(runs), error);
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
    return run;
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
