// Program entry: `brisquel` alone opens the main window on a terminal; `brisquel COMMAND ...`
// runs one command (run, inspect, send, ...); --list, --version and --help answer at once.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/command.h"
#include "core/catalogue.h"
#include "platform/safe_text.h"
#include "platform/window_system.h"

using namespace brisquel;

namespace {

void printUsage(FILE* out) {
    std::fprintf(
        out,
        "Brisquel %s, an OpenGL ES 1.x benchmark.\n\n"
        "Usage:\n"
        "  brisquel [OPTIONS]       open the main window (needs a terminal); options:\n"
        "                           --window %s, --size WxH, --data DIR,\n"
        "                           --swap-interval N, --server URL\n"
        "  brisquel COMMAND [ARGS]  run a command; 'brisquel COMMAND --help' for its options\n"
        "  brisquel --list          print the test catalogue\n"
        "  brisquel --version       print the version\n\n"
        "Commands:\n",
        BRISQUEL_VERSION, windowSystemChoices("|").c_str());
    forEachCommand(
        [](const Command& command, void* user) {
            if (command.name[0] != '\0') {
                std::fprintf(static_cast<FILE*>(user), "  %-10s %s\n", command.name,
                             command.summary);
            }
        },
        out);
}

// Id, name and nominal duration, tab-separated: "200	Brisquel HD ES 1.0	30 s".
void printCatalogue() {
    for (const CatalogueEntry& entry : catalogueTests()) {
        const std::string duration =
            entry.nominalMs > 0 ? std::to_string(entry.nominalMs / 1000) + " s" : "until done";
        std::printf("%d\t%s\t%s\n", entry.id, entry.name, duration.c_str());
    }
}

// No exception leaves a command: what one did not handle ends it with a line saying what
// failed and the generic failure status, never with an abort.
int runCommand(const Command& command, const char* label, int argc, char** argv) {
    try {
        return command.main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", label);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: failed: %s\n", label, printableText(error.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "%s: failed with an unknown error\n", label);
    }
    return EXIT_FAILURE_GENERIC;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        const Command* window = findCommand("");
        if (window == nullptr) {
            printUsage(stderr);
            return EXIT_BAD_ARGUMENTS;
        }
        return runCommand(*window, "brisquel", argc, argv);
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        printUsage(stdout);
        return EXIT_OK;
    }
    if (first == "--version" || first == "-V") {
        std::printf("brisquel %s\n", BRISQUEL_VERSION);
        return EXIT_OK;
    }
    if (first == "--list") {
        printCatalogue();
        return EXIT_OK;
    }
    // Options without a command are the main window's own (--window, --size, ...).
    if (first.size() > 1 && first[0] == '-') {
        if (const Command* window = findCommand("")) {
            return runCommand(*window, "brisquel", argc, argv);
        }
    }
    const Command* command = first.empty() ? nullptr : findCommand(first);
    if (command == nullptr) {
        std::fprintf(stderr, "brisquel: unknown command or option '%s'\n\n", first.c_str());
        printUsage(stderr);
        return EXIT_BAD_ARGUMENTS;
    }
    std::string name = "brisquel " + first;
    argv[1] = name.data();
    return runCommand(*command, name.c_str(), argc - 1, argv + 1);
}
