// The JSON and CSV shapes of the read API. The shapes of one upload follow the program's own
// JSON report (screen, results, gl, egl), so a saved report and a stored upload compare field
// by field.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/store.h"
#include "server/summary.h"

namespace brisquel::server {

nlohmann::json uploadSummaryJson(const UploadSummary& upload);
// Everything stored of one upload; false when its fields no longer parse.
bool uploadJson(const StoredUpload& upload, nlohmann::json& out);
nlohmann::json summaryJson(int32_t testId, const std::vector<RendererSummary>& rows);

// One line per result of each upload (an upload without results gets one line).
std::string uploadsCsv(const std::vector<UploadSummary>& uploads);
std::string summaryCsv(int32_t testId, const std::vector<RendererSummary>& rows);

// A CSV cell: quoted when needed; text that a spreadsheet would run as a formula is led by "'".
std::string csvText(const std::string& text);

}  // namespace brisquel::server
