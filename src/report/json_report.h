// The JSON report of a run: everything the results store holds plus the program version and
// the window system, and the reader that turns such a report back into a store (so a saved
// run can be sent later). Fields are documented in the README. Registered as the "json" report
// format (`run --json FILE`).
#pragma once

#include <string>

#include "core/results_store.h"
#include "report/finished_run.h"

namespace brisquel {

// The most of a report file that is read. A report of the whole catalogue on Mesa, with its 70
// EGL configurations, is about 70 KB; with every frame time (--frame-times) it is about 3 MB per
// repetition on llvmpipe, so a run of several repetitions passes 4 MiB. 64 MiB reads such runs
// back (report, send) and still keeps a huge or endless file (/dev/zero) from taking the memory.
inline constexpr size_t REPORT_MAX_BYTES = size_t{64} << 20;

// The report as JSON text (pretty-printed, ends with a line break).
std::string reportJsonText(const ResultsStore& store, const ReportInfo& info);

// Writes the report to `path` through a temporary file renamed over it, so a failed write keeps
// the old report. False with a reason in `error` when it cannot be written.
bool writeJsonReport(const std::string& path, const ResultsStore& store, const ReportInfo& info,
                     std::string& error);

// Reads a report back. False with a reason in `error` (store and info then unspecified) when
// the text is not a report this program wrote: every field must be present with its type, the
// arrays must have their table lengths and at most 63 results are accepted.
bool parseJsonReport(const std::string& text, ResultsStore& store, ReportInfo& info,
                     std::string& error);
bool readJsonReport(const std::string& path, ResultsStore& store, ReportInfo& info,
                    std::string& error);

}  // namespace brisquel
