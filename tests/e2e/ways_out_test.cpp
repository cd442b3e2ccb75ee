// The run under conditions it does not choose: writes that fail as on a full disk, signals,
// a display that goes away, a scene file that would take gigabytes. Nothing finished is lost
// and every failure is said.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "program_test.h"
#include "report/json_report.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::readText;
using testing::runProcess;

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The state folder and everything else the program may write stay in the test's own.
class WaysOut : public testing::ProgramTest {};

TEST_F(WaysOut, AReportThatCannotBeWrittenKeepsTheOldOne) {
    const std::filesystem::path report = folder_ / "reports" / "run.json";
    std::filesystem::create_directories(report.parent_path());
    ProcessResult first = runProcess(
        {brisquelPath(), "run", "--tests", "901", "--window", "headless", "--json", report.string()},
        options_);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string old = readText(report);
    ASSERT_GT(old.size(), 4096u);

    options_.fileSizeLimitBytes = 4096;  // the new report does not fit
    ProcessResult second = runProcess(
        {brisquelPath(), "run", "--tests", "901", "--window", "headless", "--json", report.string()},
        options_);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("cannot write " + report.string() + ": File too large"),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.out.find("CPU: Integer performance: "), std::string::npos) << second.out;
    EXPECT_TRUE(readText(report) == old) << "the old report is kept whole";
    EXPECT_EQ(entries(report.parent_path()), std::vector<std::string>{"run.json"})
        << "no temporary file is left behind";
}

TEST_F(WaysOut, AScreenshotThatCannotBeWrittenLeavesNoFileAndFailsTheRun) {
    const std::filesystem::path pictures = folder_ / "pictures";
    options_.fileSizeLimitBytes = 64;
    ProcessResult run = runProcess({brisquelPath(), "run", "--tests", "404", "--window",
                                    "headless", "--size", "64x64", "--screenshot",
                                    pictures.string()},
                                   options_);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("Sub Pixel Precision: "), std::string::npos) << run.out;
    EXPECT_TRUE(entries(pictures).empty()) << "neither an empty picture nor a temporary file";
    // One line, ours: the image library says nothing of its own.
    EXPECT_EQ(run.err, "brisquel run: no screenshot: cannot write " + (pictures / "404.png").string() +
                           ": File too large\n");
}

// An endless input stops at the report cap. Under a memory limit of a few times the cap, a
// reader that kept reading /dev/zero would end "out of memory" instead (or, without the limit,
// take the machine's memory); the bounded one says what the file is.
TEST_F(WaysOut, SendOfAnEndlessFileStopsAtTheReportCap) {
    options_.addressSpaceLimitBytes = static_cast<long>(4 * REPORT_MAX_BYTES + (size_t{256} << 20));
    const std::string nowhere = "http://127.0.0.1:9/glupload.jsp";  // never reached
    ProcessResult sent = runProcess(
        {brisquelPath(), "send", "/dev/zero", "--server", nowhere, "--user", "u"}, options_);
    EXPECT_EQ(sent.status, 1) << sent.err;
    EXPECT_EQ(sent.err,
              "brisquel send: /dev/zero is larger than any report this program writes (at most " +
                  std::to_string(REPORT_MAX_BYTES >> 20) + " MiB are read)\n");
    EXPECT_EQ(sent.out, "");
}

// The first test finishes, the second is running when the run is ended from outside: the
// finished result is shown and saved, the running one is Skipped.
struct WayOut {
    const char* name;
    int signal;  // 0: the X server goes away instead
    int status;
    const char* says;
};

class WaysOutOfARun : public WaysOut, public ::testing::WithParamInterface<WayOut> {};

TEST_P(WaysOutOfARun, ShowAndSaveWhatFinished) {
    const WayOut& way = GetParam();
    const std::filesystem::path report = folder_ / "run.json";
    testing::Xvfb xvfb;
    std::string window = "headless";
    if (way.signal == 0) {
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        options_.unsetEnv = {"WAYLAND_DISPLAY"};
        options_.setEnv["DISPLAY"] = xvfb.display();
        window = "x11";
    }
    options_.actionAfterMs = 4500;  // 404 takes two seconds, 500 ten
    options_.action = [&](int pid, int) {
        if (way.signal != 0) {
            kill(pid, way.signal);
        } else {
            xvfb.kill();
        }
    };
    ProcessResult run = runProcess({brisquelPath(), "run", "--tests", "404,500", "--window", window,
                                    "--size", "64x64", "--json", report.string()},
                                   options_);
    EXPECT_EQ(run.status, way.status) << run.err;
    EXPECT_NE(run.err.find(way.says), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("3D Rendering Quality: Sub Pixel Precision: "), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Sub Pixel Precision: Skipped"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Fill Rate: Single-textured, 4x1: Skipped"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("GL_VENDOR: "), std::string::npos) << run.out;
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << "no report";
    ASSERT_EQ(json["results"].size(), 2u);
    EXPECT_EQ(json["results"][0]["testId"], 404);
    EXPECT_NE(json["results"][0]["kindName"], "Skipped");
    EXPECT_EQ(json["results"][1]["kindName"], "Skipped");
}

const WayOut WaysOutCases[] = {
    {"SIGTERM", SIGTERM, 128 + SIGTERM, ""},
    {"SIGHUP", SIGHUP, 128 + SIGHUP, ""},
    {"LostDisplay", 0, 3, "the X display went away during the run"},
};

INSTANTIATE_TEST_SUITE_P(Ways, WaysOutOfARun, ::testing::ValuesIn(WaysOutCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisquel
