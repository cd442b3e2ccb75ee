// The report formats a run can be written in: one registry row per format, registered by the
// format's own source file. The run command offers one option per row (`--json FILE`, ...) and
// writes every report asked for once the run is over; it knows no format itself.
#pragma once

#include <span>
#include <string>

#include "report/finished_run.h"

namespace brisquel {

struct ReportFormat {
    const char* option;       // the run command's option without its dashes: "json"
    const char* description;  // help text of the option, which takes FILE
    // Writes the run to `path`. False with a reason in `error` when it cannot.
    bool (*write)(const FinishedRun& run, const std::string& path, std::string& error);
    // Reads such a file back into `run`, as far as the format keeps a run; null for a format
    // that is only for reading by people. False with a reason when the file is not one of ours.
    bool (*read)(const std::string& path, SavedRun& run, std::string& error);
};

bool registryBefore(const ReportFormat& a, const ReportFormat& b);

// Every format of this build, by option name.
std::span<const ReportFormat* const> reportFormats();

// The format of that option name, or null.
const ReportFormat* findReportFormat(const std::string& option);

// Writes the run in `format` to `path`, or to stdout when the path is "-" (platform's
// STDOUT_PATH; every format's writer works on a file, so the report is written to a temporary
// file and copied out). False with a reason in `error` when it cannot.
bool writeReport(const ReportFormat& format, const FinishedRun& run, const std::string& path,
                 std::string& error);

}  // namespace brisquel
