// `brisquel run` of a scene benchmark in real time with --screenshot: one FramesInTime result
// and the last frame saved as <TestId>.png at the screen size. Takes the test's 30 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "process.h"
#include "support/temp_folder.h"
#include "texture/image.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::runProcess;

TEST(SceneRun, HdSceneInRealTimeSavesItsLastFrame) {
    const testing::TempFolder temp;
    // Two levels that the test does not make itself, so the run has to create both. The closing
    // slash lets the file name be appended directly further down.
    const std::string folder = temp.path("shots/nested/");
    const std::string report = temp.path("run.json");
    const testing::ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "200", "--window", "headless", "--size",
                    "160x120", "--screenshot", folder, "--json", report});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(Brisquel HD ES 1\.0: [1-9]\d* Frames)")))
        << run.out;
    std::ifstream in(report);
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    ASSERT_EQ(json["results"].size(), 1u);
    EXPECT_EQ(json["results"][0]["kindName"], "FramesInTime");
    EXPECT_EQ(json["results"][0]["durationMs"], 30000);
    EXPECT_GT(json["results"][0]["value"].get<int>(), 0);

    Image picture;
    // imageReadPng returns 0 on success. The file is named after the test id, here 200.
    ASSERT_EQ(imageReadPng((folder + "200.png").c_str(), picture), 0);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    // The town, not a cleared screen.
    size_t lit = 0;
    // Three bytes a pixel: 160 x 120 x 3 = 57600, so the check at the end wants more than 57600 /
    // 3 / 2 = 9600 of the 19200 pixels lit.
    const size_t bytes = static_cast<size_t>(picture.width) * picture.height * 3;
    for (size_t i = 0; i < bytes; i += 3) {
        // A pixel counts as lit when any of its channels is above zero. The bytes are added as
        // int, so the sum cannot wrap.
        lit += picture.pixels[i] + picture.pixels[i + 1] + picture.pixels[i + 2] > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, bytes / 3 / 2);
}

TEST(SceneRun, ScreenshotFolderThatCannotBeMadeIsRefusedBeforeTheRun) {
    const testing::TempFolder temp;
    const std::string file = temp.path("not_a_folder");
    // The stream is a temporary, closed at the end of this statement, so the file exists before
    // the program starts. A folder cannot be made beneath a regular file, whatever the user's
    // rights.
    std::ofstream(file) << "x";
    const testing::ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "200", "--window", "headless", "--screenshot",
                    file + "/shots"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("screenshot folder"), std::string::npos) << run.err;
    // Empty output shows that the refusal came before any result, rather than after 30 s of
    // rendering.
    EXPECT_EQ(run.out, "");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// No scene test finds its file: said once, before the run, for the file the two HD tests share;
// the run goes on and records them Failed.
TEST(SceneRun, MissingSceneDataIsSaidOnceBeforeTheRunAndTheRunGoesOn) {
    const testing::TempFolder empty;
    const testing::ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "200,201,901", "--window", "headless",
                    "--size", "64x64", "--data", empty.folder()});
    // Failed scene tests do not change the exit status; 901 needs no scene file and still has to
    // give its result.
    ASSERT_EQ(run.status, 0) << run.err;
    // Counting newlines counts messages: exactly one line may appear, although two tests miss the
    // file.
    EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("Error: no scene test asked for finds its data (", 0), 0u) << run.err;
    EXPECT_EQ(occurrences(run.err, empty.path("map.m3g") + ": No such file or directory"), 1u)
        << run.err;
    EXPECT_NE(run.err.find("tests 200,201 will be recorded Failed"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Brisquel HD ES 1.0: Failed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Brisquel HD ES 1.1: Failed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("CPU: Integer performance: "), std::string::npos) << run.out;
}

// One scene file damaged, one missing: each is named once, with the test and the reason, when
// the test meets it.
TEST(SceneRun, EachUnreadableSceneFileIsNamedOnceWithItsReason) {
    const testing::TempFolder data;
    // The file exists, so the message given before the run must stay away; its content is then
    // rejected when test 200 reads it. lanydino5.m3g is left out to give the second reason.
    std::ofstream(data.path("map.m3g")) << "JSR184 but not framed";
    const testing::ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "200,201,300", "--window", "headless",
                    "--size", "64x64", "--data", data.folder()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no scene test asked for"), std::string::npos) << run.err;
    // Two lines for three failing tests: 201 uses the same map.m3g as 200, and that file has
    // already been named.
    EXPECT_EQ(occurrences(run.err, "\n"), 2u) << run.err;
    EXPECT_EQ(occurrences(run.err, "Error: test 200 (Brisquel HD ES 1.0): cannot read " +
                                       data.path("map.m3g") + ": not an M3G file\n"),
              1u)
        << run.err;
    EXPECT_EQ(
        occurrences(run.err, "Error: test 300 (Brisquel PRO ES 1.0): cannot read " +
                                 data.path("lanydino5.m3g") + ": No such file or directory\n"),
        1u)
        << run.err;
    // Test 201 is silent in standard error but must still be recorded as Failed, which makes
    // three.
    EXPECT_EQ(occurrences(run.out, ": Failed\n"), 3u) << run.out;
}

}  // namespace
}  // namespace brisquel
