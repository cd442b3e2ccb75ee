// `brisquel report`: one or more saved JSON reports as one self-contained HTML page. Depends on
// the JSON report reader and the HTML report.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "platform/safe_text.h"
#include "report/html_format.h"
#include "report/html_report.h"
#include "report/json_report.h"

namespace brisquel {
namespace {

namespace fs = std::filesystem;

// Messages name folders and files that a report names: a crafted report must not be able to
// send the terminal control codes through them.
void refuse(const std::string& text) {
    std::fprintf(stderr, "brisquel report: %s\n", printableText(text).c_str());
}

// A folder named inside a report is taken relative to the report's own folder.
std::string folderBesideReport(const std::string& reportPath, const std::string& folder) {
    // An empty name has to stay empty, since loadRun takes that as no screenshots; joined to the
    // parent path it would become the report's own folder. "shots" named in out/a.json gives
    // out/shots.
    if (folder.empty() || fs::path(folder).is_absolute()) {
        return folder;
    }
    return (fs::path(reportPath).parent_path() / folder).string();
}

// `screenshotOverride`: the folder given on the command line, "-" for none, "" for the one the
// report names.
bool loadRun(const std::string& path, const std::string& screenshotOverride, HtmlRun& run,
             std::string& screenshotFolder, std::vector<std::string>& problems,
             std::string& error) {
    SavedRun saved;
    if (!readJsonReport(path, *saved.store, saved.info, error)) {
        return false;
    }
    run = htmlRunFromFinished(saved.finished(), fs::path(path).filename().string());
    screenshotFolder = saved.info.screenshotFolder;
    std::string folder = screenshotOverride;
    // An empty override means the command line gave none for this report, so the folder named in
    // the report is used; "-" ends up as an empty folder, which skips the check below.
    if (folder.empty()) {
        folder = folderBesideReport(path, screenshotFolder);
    } else if (folder == "-") {
        folder.clear();
    }
    if (!folder.empty()) {
        std::error_code code;
        // A missing folder is judged by who named it: one from the report is noted and the run
        // goes on without pictures, one from the command line fails the load. The error_code form
        // of is_directory reports trouble as false instead of throwing.
        if (!fs::is_directory(folder, code) && screenshotOverride.empty()) {
            problems.push_back(path + ": screenshot folder " + folder + " is not there");
            folder.clear();
        } else if (!fs::is_directory(folder, code)) {
            error = "--screenshots " + folder + " is not a folder";
            return false;
        }
    }
    screenshotFolder = folder;
    return true;
}

// Compares the files themselves, not the spelling, so a.json, ./a.json and a link to it all match.
// An output that does not exist yet gives false, which lets a new page be written.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    return fs::equivalent(a, b, code) && !code;
}

// Arguments are checked before a report is read, and those refusals return EXIT_BAD_ARGUMENTS;
// failures while loading or writing return EXIT_FAILURE_GENERIC.
int reportMain(int argc, char** argv) {
    CLI::App app{
        "Makes one self-contained HTML page of saved runs: results, frame-time charts, "
        "screenshots and the driver's facts; several runs side by side, compared "
        "with the first.",
        "brisquel report"};
    std::vector<std::string> reports;
    std::string outputPath;
    std::vector<std::string> screenshotFolders;
    app.add_option("REPORT", reports,
                   "JSON reports written by 'brisquel run --json'; the first is the one the "
                   "others are compared with")
        ->required();
    app.add_option("-o,--output", outputPath, "The HTML file to write")->required();
    // One value per --screenshots: in "--screenshots shots b.json" the second word stays a report
    // instead of being taken as another folder.
    app.add_option("--screenshots", screenshotFolders,
                   "Folder of a run's screenshots ('brisquel run --screenshot DIR'); given once "
                   "per report, in the reports' order; '-' for none. Default: the folder the "
                   "report names")
        ->allow_extra_args(false);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }
    // Folders pair with reports by position, so a surplus one would belong to no report. Fewer are
    // fine.
    if (screenshotFolders.size() > reports.size()) {
        refuse("more --screenshots folders (" + std::to_string(screenshotFolders.size()) +
               ") than reports (" + std::to_string(reports.size()) + ")");
        return EXIT_BAD_ARGUMENTS;
    }
    for (const std::string& report : reports) {
        if (sameFile(report, outputPath)) {
            refuse("the output " + outputPath + " is one of the reports; it would be overwritten");
            return EXIT_BAD_ARGUMENTS;
        }
    }
    // A bare page.html has an empty parent path, so the current folder is checked instead. Making
    // a file in a folder needs both write and search permission on it.
    const fs::path parent = fs::path(outputPath).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        refuse("cannot write into " + folder);
        return EXIT_BAD_ARGUMENTS;
    }

    const auto started = std::chrono::steady_clock::now();
    // runs, folders and reports share one index; sizing the first two now lets loadRun fill each
    // slot in place.
    std::vector<HtmlRun> runs(reports.size());
    std::vector<std::string> folders(reports.size());
    std::vector<std::string> problems;
    for (size_t i = 0; i < reports.size(); ++i) {
        const std::string override = i < screenshotFolders.size() ? screenshotFolders[i] : "";
        std::string error;
        if (!loadRun(reports[i], override, runs[i], folders[i], problems, error)) {
            refuse(error);
            return EXIT_FAILURE_GENERIC;
        }
    }
    // Must come before the problems are printed, because it can add to them. Problems are only
    // reported and leave the exit status alone.
    loadScreenshots(runs, folders, problems);
    compareWithFirst(runs);
    for (const std::string& problem : problems) {
        refuse(problem);
    }
    const std::string page = htmlReportText(runs);
    std::string error;
    if (!writeHtmlPage(outputPath, page, error)) {
        refuse(error);
        return EXIT_FAILURE_GENERIC;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    // The size is rounded up to whole KB: 2048 bytes print as 2, 2049 as 3.
    std::printf("%s: %zu run%s, %zu KB in %lld ms\n", outputPath.c_str(), runs.size(),
                runs.size() == 1 ? "" : "s", (page.size() + 1023) / 1024,
                static_cast<long long>(ms));
    return EXIT_OK;
}

const CommandRegistration registration(Command{
    "report", "make an HTML page with charts and screenshots of saved runs", reportMain});

}  // namespace
}  // namespace brisquel
