// `brisquel run`: runs the selected tests without interaction, prints the results view to
// stdout and writes the reports asked for, one option per registered report format. Depends on
// the runner, the factory, the window systems and the report formats.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/command_line_upload.h"
#include "app/screenshot.h"
#include "benchmarks/factory.h"
#include "benchmarks/scene/user_scene_test.h"
#include "core/catalogue.h"
#include "core/results_view.h"
#include "core/runner.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/output_paths.h"
#include "platform/stop_signal.h"
#include "platform/system_load.h"
#include "platform/window_system.h"
#include "report/report_format.h"
#include "upload/device_info.h"

namespace brisquel {
namespace {

struct RunOptions {
    std::string tests = "all";  // "100,900" or "all" (every catalogue test)
    std::string window = "auto";
    std::string size;  // "WxH"
    std::string dataFolder;
    std::string swapInterval = "0";
    std::vector<std::string> reportPaths;     // one per report format
    std::vector<CLI::Option*> reportOptions;  // given when their count is not 0
    std::vector<std::string> backendOptions;  // one per window system, in registry order
    std::string screenshotDir;
    int32_t repeat = 1;
    bool discardFirst = false;
    bool frameTimes = false;
    std::string eglConfig;
    std::string pin;
    std::vector<std::string> scenes;  // --scene, in the order given
    unsigned sceneSeconds = USER_SCENE_DEFAULT_SECONDS;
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
    const auto backends = windowSystemBackends();
    options.backendOptions.resize(backends.size());
    for (size_t i = 0; i < backends.size(); ++i) {
        if (backends[i]->option != nullptr) {
            app.add_option(backends[i]->option, options.backendOptions[i],
                           std::string("With --window ") + backends[i]->name + ": " +
                               backends[i]->optionHelp)
                ->type_name(backends[i]->optionValue);
        }
    }
    const auto formats = reportFormats();
    options.reportPaths.resize(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        options.reportOptions.push_back(
            app.add_option(std::string("--") + formats[i]->option, options.reportPaths[i],
                           std::string(formats[i]->description) +
                               " ('-': stdout, and the results view goes to stderr)")
                ->type_name("FILE"));
    }
    app.add_option("--repeat", options.repeat,
                   "Run the whole selection N times; each test shows its median and spread")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_flag("--discard-first", options.discardFirst,
                 "Leave the first repetition out of the medians, as warm-up (needs --repeat 2 "
                 "or more)");
    app.add_flag("--frame-times", options.frameTimes,
                 "Put every frame time (microseconds) into the JSON report");
    app.add_option("--egl-config", options.eglConfig,
                   "EGL configuration to draw with: an EGL_CONFIG_ID or sizes such as "
                   "r8g8b8a0d24s0 (default: the first with a 16-bit depth buffer)");
    app.add_option("--pin", options.pin,
                   "Run on these CPUs only, e.g. 2,3 or 0-3 (as taskset's list)");
    app.add_option("--scene", options.scenes,
                   "Also play this M3G scene (from brisquel-import) as a test of its own; may be "
                   "given more than once. Without --tests only the scenes run")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--scene-seconds", options.sceneSeconds,
                   "How long each --scene plays, 1 to 3600 seconds")
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--screenshot", options.screenshotDir,
                   "Save the last frame of every test that drew frames as DIR/<TestId>.png");
    app.add_flag("--send", options.send,
                 "Send the run to the results server when it ends; one it does not accept is "
                 "kept for 'brisquel send'");
    addUploadOptions(app, options.upload);
}

void refuse(const std::string& text) {
    std::fprintf(stderr, "brisquel run: %s\n", text.c_str());
}

// "100,900" or "all" into test ids. False (after a message) for an empty list and anything not
// a catalogue test.
bool parseTestList(const std::string& text, std::vector<TestId>& ids) {
    if (text.find_first_not_of(" ,") == std::string::npos) {
        refuse(
            "--tests is empty: give test ids separated by commas, e.g. --tests 100,900 "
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
    if (!parseScreenSize(text, width, height)) {
        refuse("--size wants WIDTHxHEIGHT, each 1 to 16384, e.g. 480x640; not '" + text + "'");
        return false;
    }
    return true;
}

// "2026-12-22T10:44:31Z": when the run started, for the reports.
std::string utcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    if (gmtime_r(&now, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

// The device in one line for the reports: model, processor, system (what the system tells).
std::string deviceLine() {
    DeviceInfo device;
    collectDeviceInfo(device, 0);
    std::string line;
    for (const std::string* part : {&device.deviceName, &device.cpuName, &device.platformName}) {
        if (!part->empty()) {
            line += (line.empty() ? "" : ", ") + *part;
        }
    }
    return line;
}

// Each --scene file becomes a test of this run. False (after a message) for a file that is not
// there, a duration out of range or too many scenes.
bool addScenes(const std::vector<std::string>& files, unsigned seconds, std::vector<TestId>& ids) {
    if (seconds < 1 || seconds > 3600) {
        refuse("--scene-seconds wants 1 to 3600; not " + std::to_string(seconds));
        return false;
    }
    std::vector<UserScene> scenes;
    for (const std::string& file : files) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(file, ec);
        if (ec || !std::filesystem::is_regular_file(path, ec)) {
            refuse("--scene " + file + ": no such file");
            return false;
        }
        scenes.push_back({path.lexically_normal().string(), seconds * 1000u});
    }
    std::string error;
    if (!userScenesRegister(scenes, ids, error)) {
        refuse(error);
        return false;
    }
    return true;
}

struct ProgressLine {
    bool terminal = false;  // the line is drawn only on a terminal
    bool shown = false;
    TestId testId = 0;  // the test running now, for the messages about its data
    std::string testName;
    uint64_t startNs = 0;
    uint64_t plannedMs = 0;  // nominal length of the whole run, CPU tests counted at 2 s
    uint64_t doneMs = 0;     // nominal length of the tests finished so far
};

// What a test is expected to take; the CPU tests depend on the device and take about 2 s here.
uint64_t plannedTestMs(TestId id) {
    const uint32_t nominal = nominalDurationMs(id);
    return nominal > 0 ? nominal : 2000;
}

// "about 3 min left" from the share of the planned run done so far, scaled by the time it took.
std::string timeLeftText(const ProgressLine& line, uint32_t elapsedInTestMs) {
    const uint64_t spentMs = (nanoClock() - line.startNs) / 1000000u;
    const uint64_t doneMs = line.doneMs + elapsedInTestMs;
    if (doneMs == 0 || spentMs < 1000 || line.plannedMs <= doneMs) {
        return "";
    }
    const double left = static_cast<double>(line.plannedMs - doneMs) *
                        static_cast<double>(spentMs) / static_cast<double>(doneMs) / 1000.0;
    char text[48];
    if (left >= 90) {
        std::snprintf(text, sizeof text, ", about %.0f min left", left / 60);
    } else {
        std::snprintf(text, sizeof text, ", about %.0f s left", left);
    }
    return text;
}

// "repetition 2 of 5, test 2 of 6: Swapbuffers, 3 s of 10 s, about 4 min left" on one stderr
// line that rewrites itself.
void showProgress(const RunProgress& progress, void* user) {
    auto* line = static_cast<ProgressLine*>(user);
    if (progress.phase == RunPhase::TestStarting) {
        line->testId = progress.testId;
        line->testName = progress.testName;
    }
    if (progress.phase == RunPhase::TestFinished) {
        line->doneMs += plannedTestMs(progress.testId);
        return;
    }
    if (!line->terminal) {
        return;
    }
    std::string repetition;
    if (progress.repetitionCount > 1) {
        repetition = "repetition " + std::to_string(progress.repetition) + " of " +
                     std::to_string(progress.repetitionCount) + ", ";
    }
    const unsigned seconds = progress.elapsedMs / 1000;
    const std::string left = timeLeftText(
        *line, std::min<uint32_t>(progress.elapsedMs,
                                  static_cast<uint32_t>(plannedTestMs(progress.testId))));
    if (progress.nominalMs > 0) {
        std::fprintf(stderr, "\r\033[K%stest %d of %d: %s, %u s of %u s%s", repetition.c_str(),
                     progress.testIndex, progress.testCount, progress.testName, seconds,
                     progress.nominalMs / 1000, left.c_str());
    } else {
        std::fprintf(stderr, "\r\033[K%stest %d of %d: %s, %u s%s", repetition.c_str(),
                     progress.testIndex, progress.testCount, progress.testName, seconds,
                     left.c_str());
    }
    std::fflush(stderr);
    line->shown = true;
}

// Says before the run when no selected test that loads a scene file will find its file, so a
// wrong --data is known at once; the files named here are not named again during the run.
void checkSceneFiles(const std::vector<TestId>& ids, const std::string& dataFolder,
                     std::set<std::string>& named) {
    std::vector<std::string> tests;
    std::set<std::string> paths;
    std::string missing;
    for (TestId id : ids) {
        const CatalogueEntry* entry = catalogueFind(id);
        if (entry == nullptr || entry->sceneFile == nullptr) {
            continue;
        }
        const std::string path = dataFolder + entry->sceneFile;
        if (access(path.c_str(), R_OK) == 0) {
            return;  // at least one scene test has its data
        }
        tests.push_back(std::to_string(id));
        if (paths.insert(path).second) {
            missing += (missing.empty() ? "" : ", ") + path + ": " + std::strerror(errno);
        }
    }
    if (tests.empty()) {
        return;
    }
    named.insert(paths.begin(), paths.end());
    std::string list;
    for (const std::string& id : tests) {
        list += (list.empty() ? "" : ",") + id;
    }
    std::fprintf(stderr,
                 "Error: no scene test asked for finds its data (%s); %s %s will be "
                 "recorded Failed. --data DIR names the data folder.\n",
                 missing.c_str(), tests.size() == 1 ? "test" : "tests", list.c_str());
}

// The options given on the command line with their values ("true" for a flag), for the
// report: enough to make the same run again. No secret is ever an option.
std::vector<std::pair<std::string, std::string>> givenOptions(const CLI::App& app) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0 && option->get_name() != "--help" && !option->results().empty()) {
            given.emplace_back(option->get_name(), option->results().back());
        }
    }
    return given;
}

// Prints the results view on `view` and writes every report asked for. False when a report
// could not be written (after saying why; the other reports are still written).
bool showAndSaveRun(const ResultsStore& store, const RunOptions& options, const ReportInfo& info,
                    FILE* view) {
    for (const std::string& line : resultsViewLines(store)) {
        std::fprintf(view, "%s\n", line.c_str());
    }
    std::fflush(view);
    const FinishedRun finished{&store, info};
    bool reportsWritten = true;
    const auto formats = reportFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        std::string error;
        if (options.reportOptions[i]->count() > 0 &&
            !writeReport(*formats[i], finished, options.reportPaths[i], error)) {
            refuse(error);
            reportsWritten = false;
        }
    }
    return reportsWritten;
}

// "2026-12-22T10:44:31Z" into "run-20261222-104431": a file name that sorts by when the run
// started.
std::string runFileStem(const std::string& startedAt) {
    std::string digits;
    for (char c : startedAt) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    if (digits.size() != 14) {
        return "run";
    }
    return "run-" + digits.substr(0, 8) + "-" + digits.substr(8);
}

// Saves the run as a JSON report of its own in the state folder, under a new name. False with
// the reason when it cannot; nothing is left behind then.
bool saveInStateFolder(const FinishedRun& run, std::string& path, std::string& error) {
    const ReportFormat* const json = findReportFormat("json");
    const std::string folder = stateFolder();
    if (json == nullptr) {
        error = "this build writes no JSON report";
        return false;
    }
    if (folder.empty()) {
        error = "there is no home folder to keep it in (HOME is not set)";
        return false;
    }
    if (!makeFolders(folder, 0700, error) ||
        !createNewFile(folder, runFileStem(run.info.startedAt), "json", path, error)) {
        return false;
    }
    if (!writeReport(*json, run, path, error)) {
        // The file was made empty for this run a moment ago: there is no old report to keep.
        unlink(path.c_str());
        const std::string kept = " (the old file is kept)";
        if (error.ends_with(kept)) {
            error.erase(error.size() - kept.size());
        }
        return false;
    }
    return true;
}

// A run that --send did not get accepted is kept to be sent later: in the --json report when
// there is one, else in a report of its own in the state folder. Says where, and the command
// that sends it.
void keepUnsentRun(const FinishedRun& run, const RunOptions& options) {
    const auto formats = reportFormats();
    std::string path;
    for (size_t i = 0; i < formats.size(); ++i) {
        if (std::string(formats[i]->option) == "json" && options.reportOptions[i]->count() > 0 &&
            options.reportPaths[i] != STDOUT_PATH) {
            path = options.reportPaths[i];
        }
    }
    std::string error;
    if (path.empty() && !saveInStateFolder(run, path, error)) {
        refuse("the run was not sent, and it could not be kept: " + error +
               "; --json FILE keeps a run");
        return;
    }
    refuse("the run was not sent; it is kept in " + path);
    std::fprintf(stderr, "Send it later with: %s\n", sendCommandFor(path, options.upload).c_str());
}

// The status of a run that a signal stopped: the shell's 128 + its number (130 for Ctrl-C).
int interruptedStatus() {
    return stopSignal() != 0 ? 128 + stopSignal() : EXIT_INTERRUPTED;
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
    // Scenes alone unless tests are named too.
    const bool testsNamed = app.count("--tests") > 0;
    if ((options.scenes.empty() || testsNamed) && !parseTestList(options.tests, ids)) {
        return EXIT_BAD_ARGUMENTS;
    }
    if (!parseSize(options.size, windowOptions.width, windowOptions.height)) {
        return EXIT_BAD_ARGUMENTS;
    }
    if (!options.scenes.empty() && !addScenes(options.scenes, options.sceneSeconds, ids)) {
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
    if (options.discardFirst && options.repeat < 2) {
        refuse("--discard-first needs --repeat 2 or more: it leaves the first repetition out");
        return EXIT_BAD_ARGUMENTS;
    }
    EglConfigRequest eglConfig;
    if (app.count("--egl-config") > 0 &&
        !parseEglConfigRequest(options.eglConfig, eglConfig, error)) {
        refuse(error);
        return EXIT_BAD_ARGUMENTS;
    }
    std::vector<int> pinCpus;
    if (app.count("--pin") > 0 && !parseCpuList(options.pin, pinCpus, error)) {
        refuse("--pin: " + error);
        return EXIT_BAD_ARGUMENTS;
    }
    // A report on stdout takes stdout for itself; the results view goes to stderr then.
    FILE* const view = onStdout.empty() ? stdout : stderr;
    // The login is settled before the run, so a long run never ends at a prompt.
    PreparedUpload upload;
    if (options.send) {
        if (!prepareUpload(options.upload, upload, error)) {
            refuse(error);
            return upload.refusalStatus;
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
    const auto backends = windowSystemBackends();
    for (size_t i = 0; i < backends.size(); ++i) {
        const std::string& value = options.backendOptions[i];
        if (value.empty()) {
            continue;
        }
        if (backends[i] != backend) {
            refuse(std::string(backends[i]->option) + " goes with --window " + backends[i]->name);
            return EXIT_BAD_ARGUMENTS;
        }
        if (backend->checkOption != nullptr && !backend->checkOption(value, why)) {
            refuse(why);
            return EXIT_BAD_ARGUMENTS;
        }
        windowOptions.backendOption = value;
    }
    windowOptions.swapInterval = swapInterval;
    if (!backend->canRunHere(why)) {
        refuse(why);
        return EXIT_GRAPHICS_FAILED;
    }

    if (!pinCpus.empty()) {
        std::string error;
        if (!pinProcess(pinCpus, error)) {
            refuse("--pin: " + error);
            return EXIT_BAD_ARGUMENTS;
        }
    }

    // Said before the run to whoever watches it; a script finds the same in the report's
    // conditions (busyAtStart), and its stderr stays for errors.
    const std::array<double, 3> load = loadAverages();
    if (isatty(STDERR_FILENO) && load[0] > onlineProcessors()) {
        std::fprintf(stderr,
                     "Info: the machine is busy (load %.2f on %d processors); the results will "
                     "vary more than usual.\n",
                     load[0], onlineProcessors());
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
    settings.repeat = options.repeat;
    settings.discardFirst = options.discardFirst;
    settings.keepFrameTimes = options.frameTimes;
    settings.eglConfig = eglConfig;
    settings.conditions.pinned = pinCpus.empty() ? "" : cpuListText(pinCpus);
    ProgressLine progressLine;
    progressLine.startNs = nanoClock();
    progressLine.terminal = isatty(STDERR_FILENO) != 0;
    for (int i = 0; i < selectionListLength(selection); ++i) {
        progressLine.plannedMs += plannedTestMs(selection.slots[static_cast<size_t>(i)]) *
                                  static_cast<uint64_t>(options.repeat);
    }
    // Always on: it also tells the data messages which test is running.
    settings.progress = showProgress;
    settings.progressUser = &progressLine;

    // A scene file or image that is missing or unreadable is named once, with the reason, and
    // the run goes on (the test records Failed, or draws without the picture).
    std::set<std::string> named;
    checkSceneFiles(ids, settings.dataFolder.empty() ? defaultDataFolder() : settings.dataFolder,
                    named);
    setSceneDataListener([&](const std::string& path, const std::string& why) {
        if (named.insert(path).second) {
            showError("test " + std::to_string(progressLine.testId) + " (" + progressLine.testName +
                      "): cannot read " + path + ": " + why);
        }
    });

    bool errorShown = false;
    setMessageSink([&](MessageCaption caption, const std::string& text) {
        if (progressLine.shown) {
            std::fputs("\r\033[K", stderr);
        }
        errorShown = errorShown || caption == MessageCaption::Error;
        std::fprintf(stderr, "%s: %s\n", messageCaptionText(caption), text.c_str());
    });
    const std::string startedAt = utcNowText();
    const auto runInfo = [&] {
        ReportInfo info{BRISQUEL_VERSION, windowSystem->name()};
        info.startedAt = startedAt;
        info.device = deviceLine();
        info.screenshotFolder = options.screenshotDir;
        info.host = hostName();
        info.options = givenOptions(app);
        info.eglPlatform = windowSystem->eglPlatform();
        return info;
    };
    // A display that goes away ends the program inside the run: what finished is still shown
    // and saved, the running and remaining tests as Skipped.
    setDisplayLostHandler([&](const std::string& why) {
        if (progressLine.shown) {
            std::fputs("\r\033[K", stderr);
        }
        refuse(why + "; the tests not finished are recorded as Skipped");
        recordUnfinishedAsSkipped();
        if (programResultsStore()) {
            showAndSaveRun(*programResultsStore(), options, runInfo(), view);
        }
    });
    // Results go to stdout after the run; a reader that went away must not cost the reports.
    signal(SIGPIPE, SIG_IGN);
    const int ran = runBenchmark(selection, settings);
    setDisplayLostHandler({});
    setMessageSink({});
    setSceneDataListener({});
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
                   (options.eglConfig.empty()
                        ? " (no window, or no EGL configuration with a 16-bit depth buffer)"
                        : " (no window, or no EGL configuration matches --egl-config " +
                              options.eglConfig + "; a JSON report lists them)"));
        }
        return EXIT_GRAPHICS_FAILED;
    }

    const ResultsStore& store = *programResultsStore();
    const bool reportsWritten = showAndSaveRun(store, options, runInfo(), view);
    if (!reportsWritten) {
        return EXIT_FAILURE_GENERIC;
    }
    if (ran == RUN_CONTEXT_LOST) {
        if (options.send) {
            refuse("the graphics context was lost during the run, so it was not sent");
        }
        return EXIT_GRAPHICS_FAILED;
    }
    if (options.send && !stopRequested() && options.repeat > 1) {
        std::fprintf(stderr, "Info: sending each test's median repetition (of %d%s)\n",
                     options.repeat - (options.discardFirst ? 1 : 0),
                     options.discardFirst ? " kept" : "");
    }
    int status = stopRequested() ? interruptedStatus() : EXIT_OK;
    if (options.send && stopRequested()) {
        refuse("the run was interrupted, so it was not sent");
    } else if (options.send) {
        status = uploadFromCommandLine(store, upload, false);
        if (status != EXIT_OK) {
            keepUnsentRun(FinishedRun{&store, runInfo()}, options);
        }
    }
    // A picture asked for and not written is a failure of the run, even when all else went well.
    return status == EXIT_OK && screenshotsFailed ? EXIT_FAILURE_GENERIC : status;
}

const CommandRegistration registration(Command{
    "run", "run the benchmark without interaction and print the results", runMain});

}  // namespace
}  // namespace brisquel
