// popen-based command runner and the call of the tests' own M3G checker (tests/support).
#include "m3gcheck.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace brisquel::testing {

CommandOutput runCommand(const std::string& command) {
    CommandOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // The default status of -1 tells the caller that nothing ran.
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // Reading to the end before pclose keeps a command with much output from blocking on a full
    // pipe.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and also gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string m3gcheckPath() {
    const char* source = std::getenv("BRISQUEL_SOURCE_DIR");
    return std::string(source != nullptr ? source : SCENEDATA_SOURCE_DIR) +
           "/tests/support/m3gcheck.py";
}

nlohmann::json m3gcheck(const std::string& file) {
    const CommandOutput r = runCommand("python3 '" + m3gcheckPath() + "' --json '" + file + "'");
    if (r.status != 0) {
        return nullptr;
    }
    // With exceptions off, bad output parses to a discarded value, which is not an array and so
    // ends as null below.
    const nlohmann::json all = nlohmann::json::parse(r.out, nullptr, false);
    if (!all.is_array() || all.size() != 1) {
        return nullptr;
    }
    return all[0];
}

}  // namespace brisquel::testing
