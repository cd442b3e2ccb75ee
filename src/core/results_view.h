// The text of the results view: the result lines of a run, then the GL strings, EGL strings,
// GL integers and GL pairs, separated by empty lines. The terminal UI and `brisquel run` show
// exactly these lines.
#pragma once

#include <string>
#include <vector>

#include "core/results_store.h"

namespace brisquel {

// One entry per line, without line breaks.
std::vector<std::string> resultsViewLines(const ResultsStore& store);

}  // namespace brisquel
