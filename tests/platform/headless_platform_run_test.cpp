// The program's run on the headless EGL platforms: the report names the platform, and
// --egl-device is refused with another window system, with a value that is no number, and with a
// device EGL does not list. End-to-end, since the program is not built with the tests' pin of the
// Mesa driver that keeps its allocations in sight of the leak checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

TEST(HeadlessPlatformRun, TheRunReportNamesThePlatformAndTheOptionGoesWithHeadlessOnly) {
    const testing::TempFolder temp;
    const std::string report = temp.path("report.json");
    for (const char* device : {"", "0"}) {
        std::vector<std::string> argv = {testing::brisquelPath(), "run",    "--tests", "900",
                                         "--window",              "headless", "--json",  report};
        if (device[0] != '\0') {
            argv.insert(argv.end(), {"--egl-device", device});
        }
        const testing::ProcessResult run = testing::runProcess(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        std::ifstream in(report);
        const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(json["eglPlatform"], device[0] == '\0' ? "surfaceless" : "device 0");
    }
    testing::ProcessOptions noDisplay;
    noDisplay.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } refusals[] = {
        {{"--window", "x11", "--egl-device", "0"}, 2, "--egl-device goes with --window headless"},
        {{"--window", "headless", "--egl-device", "one"}, 2, "wants a device number"},
        {{"--window", "headless", "--egl-device", "7"}, 3, "no device 7"},
    };
    for (const auto& r : refusals) {
        std::vector<std::string> argv = {testing::brisquelPath(), "run", "--tests", "900"};
        argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
        const testing::ProcessResult run = testing::runProcess(argv, noDisplay);
        EXPECT_EQ(run.status, r.status) << run.err;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace brisquel
