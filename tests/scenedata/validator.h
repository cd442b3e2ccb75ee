// Test helpers around the shared M3G validator script (python3 m3ginfo.py --json) and running
// a command for its output.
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

std::string m3ginfoPath();
// The validator's summary of one file (its "problems" array lists every fault it found); a
// null value when the validator could not be run.
nlohmann::json m3ginfo(const std::string& file);

}  // namespace brisquel::testing
