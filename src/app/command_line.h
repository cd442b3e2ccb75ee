// Command-line parsing shared by every command, with messages a person reads: a repeated
// option, an unknown option (with the nearest known one suggested), a missing value and the
// parser's other refusals each become one line "brisquel run: ..." on stderr, and nothing
// starts. Also the checks several commands make of their option values.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace brisquel {

// Parses argv into `app` (its name, "brisquel run", leads every message). Returns nothing when
// the command goes on; otherwise the exit status to end with: EXIT_OK after --help,
// EXIT_BAD_ARGUMENTS after a message. Options given twice are refused, except those the
// command made MultiOptionPolicy::TakeAll.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

// "brisquel run: text" on stderr.
void refuseArgument(const CLI::App& app, const std::string& text);

// The known option nearest to `given` ("--test" gives "--tests"), or "" when none is close.
std::string nearestOption(const CLI::App& app, const std::string& given);

// A swap interval: a whole number from 0 to 1000. False with a message in `error` otherwise.
bool parseSwapInterval(const std::string& text, int32_t& interval, std::string& error);

// A screen size "WxH", each side a whole number from 1 to 16384 and nothing else around it.
bool parseScreenSize(const std::string& text, int32_t& width, int32_t& height);

}  // namespace brisquel
