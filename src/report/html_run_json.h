// The parts of a saved JSON report that only the HTML report draws: frame statistics and frame
// times, repetitions' spread, the compared measure and why the EGL configuration was chosen.
// All of them are optional, so older reports still make a page; the screenshots' thumbnails.
// Depends on nlohmann-json and libpng.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "report/html_report.h"

namespace brisquel {

// Fills run.tests and run.configReason from the report's text; the store and the run's facts
// are read by the JSON report reader. False with a reason when a field that is present has the
// wrong type.
bool readHtmlRunExtras(const std::string& jsonText, HtmlRun& run, std::string& error);

// The embedded pictures of one page stay within this many bytes (before base64), so a page of
// three whole runs stays a mail attachment.
inline constexpr size_t THUMBNAIL_BUDGET = 1300 * 1024;

// Adds to every run the thumbnails of FOLDER/<TestId>.png of its tests (folders[i] for runs[i];
// "" for none). A missing picture is no failure (the test drew none); a damaged one adds its
// reason to `problems`. When the thumbnails together pass `budget`, all of them are made again
// smaller until they fit.
void loadScreenshots(std::span<HtmlRun> runs, std::span<const std::string> folders,
                     std::vector<std::string>& problems, size_t budget = THUMBNAIL_BUDGET);

}  // namespace brisquel
