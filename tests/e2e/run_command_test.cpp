/*
 * Runs the brisquel program with chosen arguments and environment and judges it from outside, by
 * exit status, standard output, standard error and JSON report. Output is cut into lines so that a
 * test can address one by its index, and the report file is parsed into a value. The headless and
 * X11 runs go through the same two checking helpers, which holds both window systems to one
 * layout. Refused arguments form a table fed to one parameterised test. The interruption, skip and
 * progress tests instead set a delayed signal, a delayed key press or a terminal in the process
 * options.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "process.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::runProcess;
using testing::Xvfb;

// Blank lines stay as empty entries, which the index checks below count on, while a final newline
// adds none: "a\n\nb\n" gives three entries. Empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The CPU tests are asked for before the fill rates, yet the expected formats and kinds below have
// the fill rates first: results are not expected in the order of this list.
const char* const SixTests = "100,900,901,500,501,502";

// The six result lines in their formats, then the graphics information as the view shows it.
void expectSixTestView(const ProcessResult& run) {
    // A failed ASSERT leaves only this helper; the test that called it carries on with its own
    // checks.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> view = lines(run.out);
    // 46 lines, where each 1 is a blank separator: results at 0-5, then blocks at 7-10, 12-14,
    // 16-34 and 36-45. The exact size is what makes the fixed indices below valid.
    ASSERT_EQ(view.size(), 6u + 1 + 4 + 1 + 3 + 1 + 19 + 1 + 10) << run.out;
    const char* const formats[] = {
        R"(Swapbuffers: [1-9]\d* Frames \( *\d+\.\d Fps\))",
        R"(Fill Rate: Single-textured, 4x1: [1-9]\d* kTexels/s)",
        R"(Fill Rate: Multi-Textured, 2x2: [1-9]\d* kTexels/s)",
        R"(Fill Rate: Multi-textured, 4x2: [1-9]\d* kTexels/s)",
        R"(CPU: Float performance: [1-9]\d*)",
        R"(CPU: Integer performance: [1-9]\d*)",
    };
    for (int i = 0; i < 6; ++i) {
        // regex_match must cover the whole line, so trailing text fails too, and the leading [1-9]
        // turns away a result of 0.
        EXPECT_TRUE(std::regex_match(view[i], std::regex(formats[i]))) << view[i];
    }
    EXPECT_EQ(view[6], "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the text after the prefix is left open.
    EXPECT_EQ(view[7].rfind("GL_VENDOR: ", 0), 0u);
    EXPECT_EQ(view[9].rfind("GL_VERSION: OpenGL ES-CM 1.", 0), 0u) << view[9];
    EXPECT_EQ(view[11], "");
    EXPECT_TRUE(std::regex_match(view[13], std::regex(R"(EGL_VERSION: 1\.\d.*)"))) << view[13];
    EXPECT_EQ(view[15], "");
    EXPECT_EQ(view[16].rfind("GL_ALPHA_BITS: ", 0), 0u);
    // A value that is not available still takes a line of its own. Leaving it out would shift the
    // indices after it.
    EXPECT_EQ(view[25], "GL_MAX_PALETTE_MATRICES_OES: N/A");
    EXPECT_EQ(view[30], "GL_MAX_VERTEX_UNITS_OES: N/A");
    EXPECT_EQ(view[35], "");
    EXPECT_TRUE(std::regex_match(view[45], std::regex(R"(GL_MAX_VIEWPORT_HEIGHT: \d+)")));
}

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    // With exceptions switched off, a missing or malformed file gives a discarded value instead of
    // throwing, and the report check tests for that first.
    return nlohmann::json::parse(in, nullptr, false);
}

void expectSixTestReport(const nlohmann::json& report, const char* windowSystem, int width,
                         int height) {
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["windowSystem"], windowSystem);
    EXPECT_EQ(report["screen"]["width"], width);
    EXPECT_EQ(report["screen"]["height"], height);
    ASSERT_EQ(report["results"].size(), 6u);
    const char* const kinds[] = {"FramesInTime",    "TexelsPerSecond", "TexelsPerSecond",
                                 "TexelsPerSecond", "Score",           "Score"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(report["results"][i]["kindName"], kinds[i]) << i;
    }
    EXPECT_EQ(report["results"][0]["durationMs"], 10000);
    EXPECT_EQ(report["egl"]["configCount"].get<size_t>(), report["egl"]["configs"].size());
    // Used as a position in the configs array, so a reordering of that array has to keep this
    // number in step.
    const int selected = report["egl"]["selectedConfig"];
    EXPECT_GE(report["egl"]["configs"][selected]["EGL_DEPTH_SIZE"].get<int>(), 16);
}

TEST(RunCommand, HeadlessRunOfTheFirstSixTests) {
    const testing::TempFolder temp;
    const std::string json = temp.path("headless.json");
    ProcessResult run = runProcess(
        {brisquelPath(), "run", "--tests", SixTests, "--window", "headless", "--json", json});
    expectSixTestView(run);
    EXPECT_EQ(run.err, "");  // no progress line without a terminal, no warnings
    const nlohmann::json report = readJson(json);
    // No --size was given, so 480 x 640 is the size the program takes by itself when headless.
    expectSixTestReport(report, "headless", 480, 640);
    // When (UTC), where and how the run was made.
    EXPECT_TRUE(std::regex_match(report.value("startedAt", ""),
                                 std::regex(R"(20\d\d-[01]\d-[0-3]\dT[0-2]\d:[0-5]\d:[0-6]\dZ)")))
        << report.value("startedAt", "");
    // Zero-filled and passed one byte short, so the name stays terminated even if it fills the 255
    // bytes offered.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(report.value("host", ""), host);
    EXPECT_EQ(report["program"]["version"], BRISQUEL_VERSION_TEXT);
    // Compares the whole object: an option recorded without having been given, such as a default,
    // fails as well as a missing one.
    EXPECT_EQ(report["options"],
              (nlohmann::json{{"--tests", SixTests}, {"--window", "headless"}, {"--json", json}}));
    std::remove(json.c_str());
}

TEST(RunCommand, X11RunUnderXvfbOfTheFirstSixTests) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (scripts/setup.sh installs it)";
    const testing::TempFolder temp;
    const std::string json = temp.path("x11.json");
    ProcessOptions options;
    options.setEnv["DISPLAY"] = xvfb.display();
    ProcessResult run = runProcess(
        {brisquelPath(), "run", "--tests", SixTests, "--window", "x11", "--json", json}, options);
    expectSixTestView(run);
    // The window covers the screen: the screen size is Xvfb's.
    expectSixTestReport(readJson(json), "x11", 640, 480);
    // The second run writes to the same path; with the old file gone, its checks cannot pass on
    // the first run's report.
    std::remove(json.c_str());

    // With a display that answers, auto takes x11.
    options.setEnv["DISPLAY"] = xvfb.display();
    // Leaving out --window selects auto. The 64 x 32 size also shows that --size wins over
    // covering the 640 x 480 screen.
    ProcessResult autoRun = runProcess(
        {brisquelPath(), "run", "--tests", "901", "--json", json, "--size", "64x32"}, options);
    ASSERT_EQ(autoRun.status, 0) << autoRun.err;
    const nlohmann::json report = readJson(json);
    EXPECT_EQ(report["windowSystem"], "x11");
    EXPECT_EQ(report["screen"]["width"], 64);
    std::remove(json.c_str());
}

// One refused command line: the arguments after "run", the exact exit status, and a piece of text
// that standard error must contain.
struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* message;
};

// Status 2 stands for arguments turned down, 3 for a window system that cannot be opened. A number
// outside the catalogue and text that is no number get different messages, and the empty item in
// "100,,900" counts as the latter.
const Refusal Refusals[] = {
    {{"--tests", "12"}, 2, "12 is not a test of the catalogue"},
    {{"--tests", "1000"}, 2, "1000 is not a test of the catalogue"},
    {{"--tests", "100,abc"}, 2, "'abc' in --tests is not a test id"},
    {{"--tests", "100,,900"}, 2, "'' in --tests is not a test id"},
    {{"--window", "nonesuch"}, 2, "--window wants auto, "},
    {{"--size", "480"}, 2, "--size wants WIDTHxHEIGHT"},
    {{"--size", "0x640"}, 2, "--size wants WIDTHxHEIGHT"},
    {{"--size", "480x640x"}, 2, "--size wants WIDTHxHEIGHT"},
    {{"--size", "16385x640"}, 2, "--size wants WIDTHxHEIGHT"},
    {{"--size", "+480x640"}, 2, "--size wants WIDTHxHEIGHT"},
    {{"--json", "/nonexistent-folder/r.json"}, 2, "the folder /nonexistent-folder does not exist"},
    {{"--swap-interval", "-1"}, 2, "--swap-interval wants a whole number from 0 to 1000"},
    {{"--bogus"}, 2, "--bogus"},
    {{"--window", "x11", "--tests", "901"}, 3, "cannot open the X display"},
};

class RunCommandRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(RunCommandRefusal, BeforeAnythingStarts) {
    std::vector<std::string> argv = {brisquelPath(), "run"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    ProcessOptions options;
    // The x11 row of the table needs this: with a display inherited from the caller, the run could
    // start instead of ending with status 3.
    options.unsetEnv = {"DISPLAY"};
    ProcessResult run = runProcess(argv, options);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, RunCommandRefusal, ::testing::ValuesIn(Refusals));

TEST(RunCommand, CtrlCSkipsWhatIsLeftAndStillShowsTheView) {
    ProcessOptions options;
    // After 1.5 s the 10 s swap test is still the running one, so the signal catches test 100
    // midway and 901 not yet begun; both must read Skipped.
    options.sigintAfterMs = 1500;
    ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "100,901", "--window", "headless"}, options);
    // 128 plus 2, the number of SIGINT: the status shells report for a program ended by Ctrl+C.
    EXPECT_EQ(run.status, 130) << run.err;
    const std::vector<std::string> view = lines(run.out);
    ASSERT_GE(view.size(), 4u) << run.out;
    EXPECT_EQ(view[0], "Swapbuffers: Skipped");
    EXPECT_EQ(view[1], "CPU: Integer performance: Skipped");
    EXPECT_EQ(view[2], "");
    EXPECT_EQ(view[3].rfind("GL_VENDOR: ", 0), 0u);
}

TEST(RunCommand, EnterOnTheTerminalSkipsTheRunningHeadlessTest) {
    ProcessOptions options;
    options.terminal = true;
    // Unlike Ctrl+C, the key press ends only the test that is running: 901 still gives a number
    // and the status stays 0.
    options.enterAfterMs = 1500;
    ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "100,901", "--window", "headless"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> view = lines(run.out);
    ASSERT_GE(view.size(), 2u) << run.out;
    EXPECT_EQ(view[0], "Swapbuffers: Skipped");
    EXPECT_TRUE(std::regex_match(view[1], std::regex(R"(CPU: Integer performance: [1-9]\d*)")))
        << view[1];
    // The progress line tells the time left for the whole run: most of 10 s of swaps and the
    // CPU test after them.
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex(R"(test 1 of 2: Swapbuffers, 1 s of 10 s, about 1\d s left)")))
        << run.err;
}

// Id, name and nominal duration of every catalogue test, tab-separated.
TEST(RunCommand, TheListShowsEveryTestWithItsDuration) {
    const ProcessResult listed = runProcess({brisquelPath(), "--list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> rows = lines(listed.out);
    // Tied to the size of the catalogue: adding or removing a test means changing this number.
    EXPECT_EQ(rows.size(), 37u);
    // Three fields parted by tabs. The name may hold spaces and colons but no tab, and the last
    // field is either whole seconds or "until done".
    const std::regex row(R"((\d+)\t[^\t]+\t(\d+ s|until done))");
    for (const std::string& line : rows) {
        EXPECT_TRUE(std::regex_match(line, row)) << line;
    }
    for (const char* expected :
         {"100\tSwapbuffers\t10 s", "200\tBrisquel HD ES 1.0\t30 s",
          "301\tBrisquel PRO ES 1.1\t50 s", "900\tCPU: Float performance\tuntil done"}) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end()) << expected;
    }
}

TEST(RunCommand, ProgressLineOnATerminal) {
    ProcessOptions options;
    options.terminal = true;
    ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "901", "--window", "headless"}, options);
    EXPECT_EQ(run.status, 0);
    // The progress text is looked for in standard error, while the next check wants the result as
    // the first line of standard output, so the two must not mix.
    EXPECT_NE(run.err.find("test 1 of 1: CPU: Integer performance"), std::string::npos) << run.err;
    EXPECT_EQ(lines(run.out)[0].rfind("CPU: Integer performance: ", 0), 0u);
}

TEST(RunCommand, ProgressLineOfARepeatedRunNamesTheRepetition) {
    ProcessOptions options;
    options.terminal = true;
    ProcessResult run = runProcess(
        {brisquelPath(), "run", "--tests", "901", "--window", "headless", "--repeat", "2"},
        options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("repetition 2 of 2, test 1 of 1: CPU: Integer performance"),
              std::string::npos)
        << run.err;
    // Both repetitions fold into a single result line that carries the median and the spread.
    EXPECT_NE(lines(run.out)[0].find(", median of 2, spread "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace brisquel
