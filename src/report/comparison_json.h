// The comparison of a base run with one or more new runs as JSON, for `brisquel compare --json`
// and for anything else that shows verdicts.
#pragma once

#include <string>
#include <vector>

#include "report/run_comparison.h"

namespace brisquel {

struct NamedComparison {
    std::string path;
    std::string baseVersion;
    std::string newVersion;
    RunComparison comparison;
};

// Pretty-printed, ends with a line break.
std::string comparisonJsonText(const std::string& basePath, double thresholdPercent,
                               const std::vector<NamedComparison>& comparisons);

}  // namespace brisquel
