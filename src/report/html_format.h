// The HTML report as a report format (`run --html FILE`) and the page writer that
// `brisquel report` shares with it. Depends on the HTML report and the report formats.
#pragma once

#include <span>
#include <string>

#include "report/finished_run.h"
#include "report/html_report.h"

namespace brisquel {

// The run's store, info and screenshots as the page shows them; `label` names it in the page.
HtmlRun htmlRunFromFinished(const FinishedRun& finished, const std::string& label);

// Writes the page through a temporary file renamed over `path` (platform/file_io.h), so a
// failed write never leaves half a page where a good one was. False with a reason in `error`.
bool writeHtmlPage(const std::string& path, const std::string& page, std::string& error);

}  // namespace brisquel
