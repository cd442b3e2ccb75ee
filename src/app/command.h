// Subcommands of the `brisquel` program. Each command's source registers itself with a
// file-scope CommandRegistration, so adding a command touches no other file.
#pragma once

#include <string>

#include "platform/exit_status.h"

namespace brisquel {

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
