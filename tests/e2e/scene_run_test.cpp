// `brisquel run` of a scene benchmark in real time with --screenshot: one FramesInTime result
// and the last frame saved as <TestId>.png at the screen size. Takes the test's 30 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "process.h"
#include "texture/texture_container.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::runProcess;

TEST(SceneRun, HdSceneInRealTimeSavesItsLastFrame) {
    const testing::TempFolder temp;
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
    ASSERT_EQ(imageReadPng((folder + "200.png").c_str(), picture, nullptr), 0);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    // The town, not a cleared screen.
    size_t lit = 0;
    const size_t bytes = static_cast<size_t>(picture.width) * picture.height * 3;
    for (size_t i = 0; i < bytes; i += 3) {
        lit += picture.pixels[i] + picture.pixels[i + 1] + picture.pixels[i + 2] > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, bytes / 3 / 2);
}

TEST(SceneRun, ScreenshotFolderThatCannotBeMadeIsRefusedBeforeTheRun) {
    const testing::TempFolder temp;
    const std::string file = temp.path("not_a_folder");
    std::ofstream(file) << "x";
    const testing::ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "200", "--window", "headless", "--screenshot",
                    file + "/shots"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("screenshot folder"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace brisquel
