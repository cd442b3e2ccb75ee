// `brisquel run`: runs the selected tests without interaction, prints the results view to
// stdout and writes the reports asked for, one option per registered report format. Depends on
// the runner, the factory, the window systems and the report formats.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/command_line_upload.h"
#include "app/screenshot.h"
#include "benchmarks/factory.h"
#include "core/catalogue.h"
#include "core/results_view.h"
#include "core/runner.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/output_paths.h"
#include "platform/stop_signal.h"
#include "platform/window_system.h"
#include "report/report_format.h"

namespace brisquel {
namespace {

struct RunOptions {
    std::string tests = "all";  // "100,900" or "all" (every catalogue test)
    std::string window = "auto";
    std::string size;  // "WxH"
    std::string dataFolder;
    std::string swapInterval = "0";
    std::vector<std::string> reportPaths;  // one per report format
    std::vector<CLI::Option*> reportOptions;  // given when their count is not 0
    std::string screenshotDir;
    bool send = false;
    CommandLineUpload upload;
};

void addRunOptions(CLI::App& app, RunOptions& options) {
    app.add_option("--tests", options.tests,
                   "Comma-separated test ids (see 'brisquel --list'), or 'all' (the default: "
                   "every catalogue test)");
    app.add_option("--window", options.window, "Window system:\n" + windowSystemHelp());
    app.add_option("--size", options.size,
                   "Screen size WxH (default: the window system's, see --window)");
    app.add_option("--data", options.dataFolder,
                   "Folder of scene files and textures (default: data/ beside the program)");
    app.add_option("--swap-interval", options.swapInterval,
                   "EGL swap interval during the run, 0 or more")
        ->type_name("N")
        ->capture_default_str();
    const auto formats = reportFormats();
    options.reportPaths.resize(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        options.reportOptions.push_back(
            app.add_option(std::string("--") + formats[i]->option, options.reportPaths[i],
                           std::string(formats[i]->description) +
                               " ('-': stdout, and the results view goes to stderr)")
                ->type_name("FILE"));
    }
    app.add_option("--screenshot", options.screenshotDir,
                   "Save the last frame of every test that drew frames as DIR/<TestId>.png");
    app.add_flag("--send", options.send, "Send the run to the results server when it ends");
    addUploadOptions(app, options.upload);
}

void refuse(const std::string& text) {
    std::fprintf(stderr, "brisquel run: %s\n", text.c_str());
}

// "100,900" or "all" into test ids. False (after a message) for an empty list and anything not
// a catalogue test.
bool parseTestList(const std::string& text, std::vector<TestId>& ids) {
    if (text.find_first_not_of(" ,") == std::string::npos) {
        refuse("--tests is empty: give test ids separated by commas, e.g. --tests 100,900 "
               "(see 'brisquel --list'), or all");
        return false;
    }
    if (text == "all") {
        for (const CatalogueEntry& entry : catalogueTests()) {
            ids.push_back(entry.id);
        }
        return true;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t used = 0;
        long id = 0;
        try {
            id = std::stol(item, &used, 10);
        } catch (...) {
            used = 0;
        }
        if (item.empty() || used != item.size()) {
            refuse("'" + item + "' in --tests is not a test id (see 'brisquel --list')");
            return false;
        }
        const char* name = testName(static_cast<TestId>(id));
        if (id <= 0 || id >= TEST_LIST_END || std::string(name) == "Unknown Test") {
            refuse(std::to_string(id) + " is not a test of the catalogue (see 'brisquel --list')");
            return false;
        }
        ids.push_back(static_cast<TestId>(id));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
}

bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
    if (text.empty()) {
        return true;
    }
    unsigned w = 0;
    unsigned h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 16384 ||
        h > 16384) {
        refuse("--size wants WIDTHxHEIGHT, each 1 to 16384, e.g. 480x640; not '" + text + "'");
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

struct ProgressLine {
    bool shown = false;
};

// "test 2 of 6: Swapbuffers, 3 s of 10 s" on one stderr line that rewrites itself.
void showProgress(const RunProgress& progress, void* user) {
    auto* line = static_cast<ProgressLine*>(user);
    if (progress.phase == RunPhase::TestFinished) {
        return;
    }
    const unsigned seconds = progress.elapsedMs / 1000;
    if (progress.nominalMs > 0) {
        std::fprintf(stderr, "\r\033[Ktest %d of %d: %s, %u s of %u s", progress.testIndex,
                     progress.testCount, progress.testName, seconds, progress.nominalMs / 1000);
    } else {
        std::fprintf(stderr, "\r\033[Ktest %d of %d: %s, %u s", progress.testIndex,
                     progress.testCount, progress.testName, seconds);
    }
    std::fflush(stderr);
    line->shown = true;
}

int runMain(int argc, char** argv) {
    CLI::App app{"Runs benchmark tests and prints their results and the graphics information.",
                 "brisquel run"};
    RunOptions options;
    addRunOptions(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }

    std::vector<TestId> ids;
    WindowSystemOptions windowOptions;
    int32_t swapInterval = 0;
    std::string error;
    if (!parseTestList(options.tests, ids) ||
        !parseSize(options.size, windowOptions.width, windowOptions.height)) {
        return EXIT_BAD_ARGUMENTS;
    }
    if (options.window != "auto" && findWindowSystem(options.window) == nullptr) {
        refuse("--window wants " + windowSystemChoices() + "; not '" + options.window + "'");
        return EXIT_BAD_ARGUMENTS;
    }
    if (!parseSwapInterval(options.swapInterval, swapInterval, error)) {
        refuse(error);
        return EXIT_BAD_ARGUMENTS;
    }
    // Every report asked for, whatever its format, is checked the same way before the run.
    std::string onStdout;  // the option whose report takes stdout
    for (size_t i = 0; i < options.reportPaths.size(); ++i) {
        if (options.reportOptions[i]->count() == 0) {
            continue;
        }
        const std::string option = options.reportOptions[i]->get_name();
        if (!checkOutputFile(option, options.reportPaths[i], error)) {
            refuse(error);
            return EXIT_BAD_ARGUMENTS;
        }
        if (options.reportPaths[i] == STDOUT_PATH) {
            if (!onStdout.empty()) {
                refuse(onStdout + " and " + option + " cannot both write to stdout");
                return EXIT_BAD_ARGUMENTS;
            }
            onStdout = option;
        }
    }
    if (app.count("--screenshot") > 0 &&
        !prepareOutputFolder("--screenshot", options.screenshotDir, error)) {
        refuse(error);
        return EXIT_BAD_ARGUMENTS;
    }
    // A report on stdout takes stdout for itself; the results view goes to stderr then.
    FILE* const view = onStdout.empty() ? stdout : stderr;
    // The login is settled before the run, so a long run never ends at a prompt.
    PreparedUpload upload;
    if (options.send) {
        if (!prepareUpload(options.upload, upload, error)) {
            refuse(error);
            return EXIT_BAD_ARGUMENTS;
        }
    } else if (!options.upload.userName.empty() || !options.upload.deviceName.empty() ||
               !options.upload.serverUrl.empty() || !options.upload.passwordFile.empty()) {
        refuse("--user, --device-name, --server and --password-file go with --send");
        return EXIT_BAD_ARGUMENTS;
    }
    const WindowSystemBackend* backend = chooseWindowSystem(options.window);
    std::string why;
    if (backend == nullptr) {
        refuse("no window system can run here");
        return EXIT_GRAPHICS_FAILED;
    }
    if (!backend->canRunHere(why)) {
        refuse(why);
        return EXIT_GRAPHICS_FAILED;
    }

    SelectionList selection;
    selectionListFill(selection, ids);
    std::unique_ptr<WindowSystem> windowSystem = backend->make(windowOptions);

    RunSettings settings;
    settings.windowSystem = windowSystem.get();
    settings.makeDescriptor = makeTestDescriptor;
    if (!options.screenshotDir.empty()) {
        screenshotBegin(options.screenshotDir, makeTestDescriptor);
        settings.makeDescriptor = screenshotDescriptor;
    }
    settings.dataFolder = folderWithSlash(options.dataFolder);
    settings.swapInterval = swapInterval;
    ProgressLine progressLine;
    if (isatty(STDERR_FILENO)) {
        settings.progress = showProgress;
        settings.progressUser = &progressLine;
    }

    bool errorShown = false;
    setMessageSink([&](MessageCaption caption, const std::string& text) {
        if (progressLine.shown) {
            std::fputs("\r\033[K", stderr);
        }
        errorShown = errorShown || caption == MessageCaption::Error;
        std::fprintf(stderr, "%s: %s\n", messageCaptionText(caption), text.c_str());
    });
    const int ran = runBenchmark(selection, settings);
    setMessageSink({});
    bool screenshotsFailed = false;
    if (!options.screenshotDir.empty()) {
        for (const std::string& failure : screenshotEnd()) {
            refuse("no screenshot: " + failure);
            screenshotsFailed = true;
        }
    }
    if (progressLine.shown) {
        std::fputs("\r\033[K", stderr);
    }
    if (ran == RUN_SETUP_FAILED) {
        if (!errorShown) {
            refuse(std::string("graphics set-up failed on ") + windowSystem->name() +
                   " (no window, or no EGL configuration with a 16-bit depth buffer)");
        }
        return EXIT_GRAPHICS_FAILED;
    }

    const ResultsStore& store = *programResultsStore();
    for (const std::string& line : resultsViewLines(store)) {
        std::fprintf(view, "%s\n", line.c_str());
    }
    std::fflush(view);

    const FinishedRun finished{&store, ReportInfo{BRISQUEL_VERSION, windowSystem->name()}};
    bool reportsWritten = true;
    const auto formats = reportFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (options.reportOptions[i]->count() > 0 &&
            !writeReport(*formats[i], finished, options.reportPaths[i], error)) {
            refuse(error);
            reportsWritten = false;  // the other reports are still written
        }
    }
    if (!reportsWritten) {
        return EXIT_FAILURE_GENERIC;
    }
    if (ran == RUN_CONTEXT_LOST) {
        if (options.send) {
            refuse("the graphics context was lost during the run, so it was not sent");
        }
        return EXIT_GRAPHICS_FAILED;
    }
    int status = stopRequested() ? EXIT_INTERRUPTED : EXIT_OK;
    if (options.send && stopRequested()) {
        refuse("the run was interrupted, so it was not sent");
    } else if (options.send) {
        status = uploadFromCommandLine(store, upload, false);
    }
    // A picture asked for and not written is a failure of the run, even when all else went well.
    return status == EXIT_OK && screenshotsFailed ? EXIT_FAILURE_GENERIC : status;
}

const CommandRegistration registration(Command{
    "run", "run the benchmark without interaction and print the results", runMain});

}  // namespace
}  // namespace brisquel
