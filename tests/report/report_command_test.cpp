// `brisquel report` and `brisquel run --html`, run as a user runs them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "e2e/process.h"
#include "report/json_report.h"

namespace brisquel {
namespace {

using testing::runProcess;

// Returns the bytes unchanged. A file that cannot be opened gives an empty text and no error, so a
// missing page shows up in the comparisons that follow.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "report-command-XXXXXX";
        // mkdtemp writes the real name over the X's, so it needs the string's own buffer, and
        // pattern holds the folder's path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The trailing slash lets path() simply append a name.
        folder_ = pattern + "/";
        // A small saved run, written by the program's own writer.
        auto store = resultsStoreCreate();
        // The renderer name carries markup, which the page must show as text.
        store->glStrings = {"Mesa", "<script>alert(1)</script>", "OpenGL ES-CM 1.1", "GL_OES_a"};
        store->eglStrings = {"Mesa Project", "1.5", "EGL_KHR_a"};
        store->configCount = 1;
        store->configs.assign(1, EglConfigRecord{});
        appendResult(*store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 5000));
        ReportInfo info{"0.1.0", "headless"};
        std::string error;
        ASSERT_TRUE(writeJsonReport(path("run.json"), *store, info, error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path(const std::string& name) const { return folder_ + name; }

    std::string folder_;
};

TEST_F(ReportCommand, RefusesWhatItCannotDoAndKeepsThePageItHad) {
    // Every refused command below must leave exactly this text in place.
    std::ofstream(path("page.html")) << "the page of yesterday";
    std::ofstream(path("broken.json")) << "{\"format\": 1";
    std::filesystem::create_directory(path("shots"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 2 goes with a command line that cannot be carried out, such as a missing option or an
    // output that is also an input. Status 1 goes with an input that cannot be opened or used.
    const Case cases[] = {
        {{path("run.json")}, 2, "--output is required"},
        {{"-o", path("page.html")}, 2, "REPORT is required"},
        {{path("missing.json"), "-o", path("page.html")}, 1, "cannot open"},
        {{path("broken.json"), "-o", path("page.html")}, 1, "broken.json: not JSON"},
        {{path("run.json"), "-o", path("run.json")}, 2, "would be overwritten"},
        {{path("run.json"), "-o", path("no/such/folder/page.html")}, 2, "cannot write into"},
        {{path("run.json"), "--screenshots", path("shots"), "--screenshots", path("shots"), "-o",
          path("page.html")},
         2,
         "more --screenshots folders (2) than reports (1)"},
        {{path("run.json"), "--screenshots", path("nowhere"), "-o", path("page.html")},
         1,
         "is not a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {testing::brisquelPath(), "report"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testing::ProcessResult result = runProcess(argv);
        EXPECT_EQ(result.status, c.status) << argv.back() << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Checked after each case, also where page.html is not the output.
        EXPECT_EQ(readFile(path("page.html")), "the page of yesterday");
    }
    // No failed attempt left a temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        // Only the names the test made itself may be there, so a leftover under any other name
        // fails.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "page.html" || name == "run.json" || name == "broken.json" ||
                    name == "shots")
            << name;
    }
    // One case named run.json as its own output; it must still hold the report.
    EXPECT_NE(readFile(path("run.json")).find("\"format\""), std::string::npos);

    // The same report given twice counts as two runs.
    const testing::ProcessResult made =
        runProcess({testing::brisquelPath(), "report", path("run.json"), path("run.json"), "-o",
                    path("page.html")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("page.html: 2 runs"), std::string::npos) << made.out;
    const std::string page = readFile(path("page.html"));
    // The page must hold no bare script tag at all, so this fails if the renderer name is left
    // unescaped anywhere.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

TEST_F(ReportCommand, RunWritesThePageAndTheReportLeadsToItsPictures) {
    // The run's files live in a folder of their own; the report is made from another folder.
    std::filesystem::create_directory(path("runs"));
    const testing::ProcessResult ran = runProcess(
        {testing::brisquelPath(), "run", "--window", "headless", "--tests", "400", "--json",
         path("runs/r.json"), "--html", path("runs/r.html"), "--screenshot", path("runs/shots")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string direct = readFile(path("runs/r.html"));
    EXPECT_NE(direct.find("<table id=\"results\""), std::string::npos);
    // The picture is embedded in the page as base64, so the page does not depend on the screenshot
    // folder.
    EXPECT_NE(direct.find("data:image/png;base64,"), std::string::npos) << "no screenshot";

    const nlohmann::json saved = nlohmann::json::parse(readFile(path("runs/r.json")));
    // The command was given a full path, but the report keeps it relative to its own folder.
    EXPECT_EQ(saved.at("screenshots"), "shots");
    // A UTC time to the second, with T between date and time and Z at the end.
    EXPECT_TRUE(std::regex_search(saved.at("startedAt").get<std::string>(),
                                  std::regex("^20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z$")));

    // No --screenshots is given, so the folder has to come from the saved report. The saved name
    // "shots" must be taken from the folder of r.json, since later.html lies one level higher.
    const testing::ProcessResult made = runProcess(
        {testing::brisquelPath(), "report", path("runs/r.json"), "-o", path("later.html")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string later = readFile(path("later.html"));
    EXPECT_NE(later.find("data:image/png;base64,"), std::string::npos)
        << "the report did not find the run's screenshot folder";
    // The start time is copied from the saved run, not taken when the page is made.
    EXPECT_NE(later.find(saved.at("startedAt").get<std::string>()), std::string::npos);
}

}  // namespace
}  // namespace brisquel
