/*
 * Keeps the program's subcommands in one list, sorted again at each registration, which lookups by
 * name and listings then walk in order.
 */
#include "app/command.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brisquel {
namespace {

// Built on first use, so a file-scope registration in another source works whatever order the
// files are initialized in.
std::vector<Command>& registry() {
    static std::vector<Command> commands;
    return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
    std::vector<Command>& commands = registry();
    commands.push_back(command);
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
}

// The pointer leads into the list itself, so a later registration can invalidate it.
const Command* findCommand(const std::string& name) {
    for (const Command& command : registry()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

void forEachCommand(void (*visit)(const Command& command, void* user), void* user) {
    for (const Command& command : registry()) {
        visit(command, user);
    }
}

}  // namespace brisquel
