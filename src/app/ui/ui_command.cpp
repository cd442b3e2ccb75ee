// `brisquel` without a command: the main window in the terminal. Checks for a terminal, keeps
// to one running copy per user, then hands the screen to the main window and gives it back on
// every way out.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command.h"
#include "app/command_line.h"
#include "app/ui/main_window.h"
#include "app/ui/single_instance.h"
#include "app/ui/terminal.h"

namespace brisquel {
namespace {

void printNoTerminal() {
    std::fprintf(stderr,
                 "brisquel: the main window needs a terminal on standard input and output.\n"
                 "Without one, run the benchmark with 'brisquel run', for example:\n"
                 "  brisquel run --tests all --window headless --json report.json\n"
                 "See 'brisquel run --help' and 'brisquel --help'.\n");
}

bool parseSize(const std::string& text, WindowSystemOptions& window) {
    return parseScreenSize(text, window.width, window.height);
}

int mainWindowCommand(int argc, char** argv) {
    MainWindowOptions options;
    std::string windowName = "auto";
    std::string size;
    std::string swapInterval = "0";
    CLI::App app{"Opens the main window in the terminal.", "brisquel"};
    app.add_option("--window", windowName,
                   "Window system of the benchmark:\n" + windowSystemHelp());
    app.add_option("--size", size, "Size of the benchmark surface, WxH");
    app.add_option("--data", options.run.dataFolder, "Folder of the scene files and textures");
    app.add_option("--swap-interval", swapInterval, "EGL swap interval, 0 or more");
    app.add_option("--server", options.serverUrl, "Results server URL for \"Send result\"");
    // A value here ends the command at once with that status; an empty optional means the checks
    // below go on.
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }
    std::string error;
    if (!parseSwapInterval(swapInterval, options.run.swapInterval, error)) {
        refuseArgument(app, error);
        return EXIT_BAD_ARGUMENTS;
    }
    options.run.windowSystem = windowName;
    // "auto" skips the lookup and is handed on as it stands. Another name has to be found, so a
    // misspelt one stops here, before the terminal is touched.
    if (windowName != "auto" && findWindowSystem(windowName) == nullptr) {
        std::fprintf(stderr, "brisquel: unknown window system '%s'\n", windowName.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    // An empty text, as when --size is not given, leaves the width and height at their defaults.
    if (!size.empty() && !parseSize(size, options.run.window)) {
        std::fprintf(stderr, "brisquel: --size wants WIDTHxHEIGHT, not '%s'\n", size.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    // Both ends are tested because either can be redirected alone: with `brisquel > log` the input
    // is still a terminal but the output is not.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        printNoTerminal();
        return EXIT_BAD_ARGUMENTS;
    }
    // The lock is a local object, so it lasts until this function returns: the main window has
    // ended and the screen is closed before its destructor runs.
    SingleInstanceLock lock(SingleInstanceLock::nameForCurrentUser());
    if (!lock.held()) {
        // A lock that is not held has two cases. Another running copy counts as success; the rest
        // is a failure explained by perror, which reads errno, so no call that may change errno
        // belongs before it.
        if (lock.busy()) {
            std::printf("Brisquel is already running.\n");
            return EXIT_OK;
        }
        std::perror("brisquel: cannot make the single-copy lock");
        return EXIT_FAILURE_GENERIC;
    }
    if (!Terminal::open()) {
        // getenv returns null for an unset variable, and a null pointer must not reach %s.
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "brisquel: cannot start the screen on this terminal (TERM=%s)\n",
                     term != nullptr ? term : "");
        return EXIT_FAILURE_GENERIC;
    }
    // The status is kept in a variable so that the terminal is closed before it is returned.
    const int status = runMainWindow(options);
    Terminal::close();
    return status;
}

// Constructing this constant at namespace scope registers the command during static
// initialisation; the empty name stands for a call without a command.
const CommandRegistration registration(Command{"", "open the main window (needs a terminal)",
                                               mainWindowCommand});

}  // namespace
}  // namespace brisquel
