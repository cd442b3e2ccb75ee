// Subcommands of the `brisquel` program. Each command's source registers itself with a
// file-scope CommandRegistration, so adding a command touches no other file.
#pragma once

#include <string>

namespace brisquel {

// Exit statuses shared by every command.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_GENERIC = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_GRAPHICS_FAILED = 3;
constexpr int EXIT_UPLOAD_REFUSED = 4;
constexpr int EXIT_UPLOAD_UNREACHABLE = 5;

struct Command {
    const char* name;     // "run", "inspect", ...; "" for the program started without one
    const char* summary;  // one line for `brisquel --help`
    // argv[0] is "brisquel <name>"; the command parses the rest itself.
    int (*main)(int argc, char** argv);
};

struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

const Command* findCommand(const std::string& name);

// Every registered command, sorted by name.
void forEachCommand(void (*visit)(const Command& command, void* user), void* user);

}  // namespace brisquel
