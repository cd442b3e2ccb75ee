// Every argument is checked before anything starts: each refusal exits 2 with its message as
// the only line on stderr, prints nothing on stdout and writes no report (the test ids, window
// and size refusals are in run_command_test.cpp). The report options are found in the help
// text, so every report format gets the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::ProcessResult;
using testing::runProcess;

struct Refusal {
    std::string what;
    std::vector<std::string> args;  // after the program
    std::string message;            // part of the one line on stderr
};

// "--json", "--csv", ...: the options of `run` that write a report to FILE.
std::vector<std::string> reportOptions() {
    // If the help cannot be shown, no row matches and the list comes back empty. The caller has to
    // check for that, or its loop over the options would test nothing.
    const ProcessResult help = runProcess({brisquelPath(), "run", "--help"});
    std::vector<std::string> options;
    // A row such as "  --json FILE  Write ..." yields "--json". An option that takes a FILE but
    // whose description does not begin with "Write" is left out, as is a row that puts a short
    // option first.
    const std::regex row(R"(^\s+(--[a-z-]+) FILE\s+Write )");
    std::istringstream in(help.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            // The match refers to characters of `line`, so the name is stored as a string of its
            // own before the next line overwrites them.
            options.push_back(match[1]);
        }
    }
    return options;
}

// Runs one case and checks all that a refusal promises. `untouched` must not exist beforehand; as
// the callers pass the same path each time, a report written by one case would make the later ones
// fail as well.
void expectRefused(const Refusal& c, const std::string& untouched) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{brisquelPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A case that is wrongly accepted cannot hang the test: after the default 60 seconds the
    // program is killed, and the status is then 137, not 2.
    const ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One line: the message, and nothing of a run that started.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(untouched)) << "a report was written";
}

TEST(RunArguments, EachRefusalExitsTwoBeforeAnythingStarts) {
    const testing::TempFolder temp;
    // This file is never created. Cases that name it as input to `send`, `compare` or `report`
    // therefore also show that the options are checked before the file is opened, since the
    // message must be about the option.
    const std::string report = temp.path("run.json");
    const std::string file = temp.path("a-file");
    // An ordinary file, so a path such as a-file/shots has a parent that is not a folder and
    // cannot be created.
    std::ofstream(file) << "x";
    // The folder /proc/self exists but accepts no new file, even from root, so that case does not
    // depend on the permissions of whoever runs the tests.
    const std::vector<Refusal> cases = {
        {"empty test list", {"run", "--tests", ""}, "--tests is empty"},
        {"only commas", {"run", "--tests", ",,"}, "--tests is empty"},
        {"repeated option",
         {"run", "--tests", "100", "--tests", "900"},
         "--tests is given 2 times; give it once with the ids separated by commas"},
        {"repeated flag", {"run", "--send", "--send"}, "--send is given 2 times"},
        {"unknown option near a known one",
         {"run", "--test", "900"},
         "unknown option --test; did you mean --tests?"},
        {"misspelt option with =", {"run", "--jsn=" + report}, "did you mean --json?"},
        {"unknown option far from any", {"run", "--frobnicate"}, "unknown option --frobnicate ("},
        {"stray argument", {"run", "900"}, "unexpected argument '900'"},
        {"option without its value", {"run", "--tests"}, "--tests needs a value"},
        {"swap interval not a number",
         {"run", "--swap-interval", "2x"},
         "--swap-interval wants a whole number"},
        {"screenshot folder under a file",
         {"run", "--screenshot", file + "/shots"},
         "cannot create the --screenshot folder"},
        {"screenshot folder that takes no file",
         {"run", "--screenshot", "/proc/self"},
         "cannot write into the --screenshot folder /proc/self"},
        {"upload options without --send", {"run", "--user", "anna"}, "go with --send"},
        {"send: unknown option", {"send", "--usr", "anna", report}, "did you mean --user?"},
        {"send: repeated option",
         {"send", report, "--user", "a", "--user", "b"},
         "--user is given 2 times"},
        {"inspect: unknown option", {"inspect", "--jsno", file}, "did you mean --json?"},
        {"compare: unknown option",
         {"compare", report, report, "--treshold", "5"},
         "did you mean --threshold?"},
        {"report: repeated output",
         {"report", report, "-o", temp.path("a.html"), "-o", temp.path("b.html")},
         "--output is given 2 times"},
    };
    for (const Refusal& c : cases) {
        expectRefused(c, report);
    }

    const std::vector<std::string> reports = reportOptions();
    // Without this stop, a changed help layout would leave the list empty and the loop below would
    // pass without running a single case.
    ASSERT_FALSE(reports.empty()) << "no report option in 'brisquel run --help'";
    // A known option has to be among those found, which shows that the pattern picks out real
    // names.
    EXPECT_NE(std::find(reports.begin(), reports.end(), "--json"), reports.end());
    for (const std::string& option : reports) {
        // The cases are built anew for each option found, so a new report format is covered once
        // the help lists it. Apart from the empty name and the repeated option, each path fails
        // for a different reason in the file system.
        const std::vector<Refusal> paths = {
            {option + " to a folder", {"run", option, temp.folder()}, "is a folder"},
            {option + " in a missing folder",
             {"run", option, temp.path("missing/run.out")},
             "does not exist"},
            {option + " under a file", {"run", option, file + "/run.out"}, "is not a folder"},
            {option + " where no file can be made",
             {"run", option, "/proc/brisquel-run.out"},
             "takes no new file"},
            {option + " with an empty name", {"run", option, ""}, "needs a file name"},
            {option + " given twice",
             {"run", option, report, option, report},
             option + " is given 2 times"},
        };
        for (const Refusal& c : paths) {
            expectRefused(c, report);
        }
    }
    // Needs two different options, because giving one twice is refused with another message. The
    // first two found will do.
    if (reports.size() >= 2) {
        expectRefused({"two reports on stdout",
                       {"run", reports[0], "-", reports[1], "-"},
                       "cannot both write to stdout"},
                      report);
    }
}

// The report on stdout, the results view on stderr: a pipe gets the report alone.
TEST(RunArguments, ReportToStdoutLeavesTheViewOnStderr) {
    // One test is enough here, since the point is where the output goes.
    const ProcessResult run = runProcess(
        {brisquelPath(), "run", "--tests", "901", "--window", "headless", "--json", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    // stdout is the report and nothing else
    const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    // Parsing with exceptions off returns a discarded value for bad input. Any text before or
    // after the report makes the whole parse fail, so this also proves that stdout holds nothing
    // else.
    ASSERT_FALSE(report.is_discarded()) << run.out;
    ASSERT_EQ(report["results"].size(), 1u);
    EXPECT_EQ(report["results"][0]["testId"], 901);
    // A match at position 0 means the results view starts stderr, with no other message ahead of
    // it.
    EXPECT_EQ(run.err.rfind("CPU: Integer performance: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("GL_VENDOR: "), std::string::npos) << run.err;
    // The program runs in the test's own working directory, so a dash taken as a file name would
    // leave a file called "-" here.
    EXPECT_FALSE(std::filesystem::exists("-"));
}

}  // namespace
}  // namespace brisquel
