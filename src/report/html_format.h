// The HTML report as a report format (`run --html FILE`) and the page writer that
// `brisquel report` shares with it. Depends on the HTML report and the report formats.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "report/finished_run.h"
#include "report/html_report.h"

namespace brisquel {

// The run's store, info and record (frame statistics and times of each test's median
// repetition, the spread over repetitions, the compared measure, why its EGL configuration was
// chosen) as the page shows them; `label` names it in the page. Screenshots are added by
// loadScreenshots.
HtmlRun htmlRunFromFinished(const FinishedRun& finished, const std::string& label);

// The verdicts of every later run against the first, as `brisquel compare` gives them.
void compareWithFirst(std::span<HtmlRun> runs);

// The embedded pictures of one page stay within this many bytes (before base64), so a page of
// three whole runs stays a mail attachment.
inline constexpr size_t THUMBNAIL_BUDGET = 1300 * 1024;

// Adds to every run the thumbnails of FOLDER/<TestId>.png of its tests (folders[i] for runs[i];
// "" for none). A missing picture is no failure (the test drew none); a damaged one adds its
// reason to `problems`. When the thumbnails together pass `budget`, all of them are made again
// smaller until they fit.
void loadScreenshots(std::span<HtmlRun> runs, std::span<const std::string> folders,
                     std::vector<std::string>& problems, size_t budget = THUMBNAIL_BUDGET);

// Writes the page through a temporary file renamed over `path` (platform/file_io.h), so a
// failed write never leaves half a page where a good one was. False with a reason in `error`.
bool writeHtmlPage(const std::string& path, const std::string& page, std::string& error);

}  // namespace brisquel
