// Test helpers around the tests' own M3G checker (python3 tests/support/m3gcheck.py --json) and
// running a command for its output.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace brisquel::testing {

// Output of a shell command and its exit status.
struct CommandOutput {
    std::string out;
    int status = -1;
};
CommandOutput runCommand(const std::string& command);

std::string m3gcheckPath();
// The checker's summary of one file (its "problems" array lists every fault it found); a null
// value when the checker could not be run.
nlohmann::json m3gcheck(const std::string& file);

}  // namespace brisquel::testing
