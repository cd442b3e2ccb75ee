// The CSV report of a run: one row per test and repetition under a header row, for
// spreadsheets. Columns are documented in the README. Registered as the "csv" report format
// (`run --csv FILE`).
#pragma once

#include <string>

#include "core/results_store.h"

namespace brisquel {

std::string reportCsvText(const ResultsStore& store);

// False with a reason in `error` when the file cannot be written.
bool writeCsvReport(const std::string& path, const ResultsStore& store, std::string& error);

}  // namespace brisquel
