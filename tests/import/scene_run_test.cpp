// `brisquel run --scene` as a person runs it on scenes made by brisquel-import: each scene is a
// test of its own with its id and name in the report, played for --scene-seconds, framed by
// the circling camera when the file has none; bad scenes and arguments are refused.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/test_id.h"
#include "import_test_support.h"

namespace brisquel::testing {
namespace {

namespace fs = std::filesystem;

// The red triangle fixture, imported as DIR/NAME.m3g.
fs::path importedTriangle(const fs::path& dir, const std::string& name) {
    // The picture has to exist before the importer runs, since the model refers to it by a name
    // relative to its own folder. A second call in the same folder rewrites red.png and tri.bin
    // with the same content.
    writeSmallPng(dir / "red.png", 255, 0, 0);
    const fs::path model = writeGltf(dir, name + "_model", {.imageUri = "red.png"});
    const fs::path scene = dir / (name + ".m3g");
    const ProgramOutput r =
        runProgram(importProgram() + " -q '" + model.string() + "' -o '" + scene.string() + "'");
    // ASSERT cannot be used in a function that returns a value, so a failed import is recorded
    // here and the test goes on.
    EXPECT_EQ(r.status, 0) << r.out;
    return scene;
}

// Pixels of a screenshot that are mostly red.
int redPixels(const fs::path& file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        // -1 tells an unreadable file from a picture with no red, and it still fails a check for
        // more than 100 pixels.
        return -1;
    }
    // Setting the format after the header is read asks libpng to convert to three bytes a pixel.
    // It must come before PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return -1;
    }
    int red = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        // The margins accept shaded reds but not other bright colours: (255, 120, 0) is not
        // counted because its green is over the limit.
        red += pixels[i] > 150 && pixels[i + 1] < 80 && pixels[i + 2] < 80 ? 1 : 0;
    }
    return red;
}

// The arguments go to the shell as they are, so callers quote their paths and may add a
// redirection.
std::string run(const std::string& arguments) {
    return brisquelProgram() + " run --window headless --size 160x120 " + arguments;
}

TEST(SceneRun, EachSceneIsATestWithItsIdAndNameInTheReport) {
    TempFolder tmp;
    const fs::path a = importedTriangle(tmp.path(), "first");
    const fs::path b = importedTriangle(tmp.path(), "second");
    const fs::path report = tmp.path() / "run.json";
    const fs::path shots = tmp.path() / "shots";
    const ProgramOutput r = runProgram(run("--scene '" + a.string() + "' --scene '" + b.string() +
                                           "' --scene-seconds 1 --json '" + report.string() +
                                           "' --screenshot '" + shots.string() + "' 2>&1"));
    // Standard error was merged into r.out, so a failure here shows the program's own messages.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Scene: first.m3g: "), std::string::npos) << r.out;
    std::ifstream in(report);
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    // Text that is not JSON parses to a discarded value, which fails this check instead of
    // throwing.
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["results"].size(), 2u) << j["results"].dump(1);
    const char* names[] = {"Scene: first.m3g", "Scene: second.m3g"};
    for (int i = 0; i < 2; ++i) {
        const nlohmann::json& res = j["results"][static_cast<size_t>(i)];
        EXPECT_EQ(res["testId"], USER_SCENE_FIRST_ID + i);
        EXPECT_EQ(res["name"], names[i]);
        EXPECT_EQ(res["durationMs"], 1000);
        EXPECT_EQ(res["errorCode"], 0);
        EXPECT_GT(res["value"].get<int>(), 0) << "frames drawn";
        // The file has no camera: the circling one frames the red triangle.
        const fs::path shot = shots / (std::to_string(USER_SCENE_FIRST_ID + i) + ".png");
        // The window has 160 x 120 = 19200 pixels, so 100 is about half a percent: enough to show
        // the triangle is in view, without depending on the camera's angle.
        EXPECT_GT(redPixels(shot), 100) << shot;
    }
    // Read back in another process, the saved run still names its scenes.
    const ProgramOutput compared = runProgram(brisquelProgram() + " compare '" + report.string() +
                                              "' '" + report.string() + "' 2>&1");
    EXPECT_EQ(compared.status, 0) << compared.out;
    EXPECT_NE(compared.out.find("Scene: second.m3g"), std::string::npos) << compared.out;
    EXPECT_EQ(compared.out.find("Unknown Test"), std::string::npos) << compared.out;
}

TEST(SceneRun, ScenesJoinTheNamedTestsAndADamagedOneFailsAlone) {
    TempFolder tmp;
    const fs::path good = importedTriangle(tmp.path(), "good");
    const fs::path bad = tmp.path() / "bad.m3g";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(bad) << "not an M3G file";
    const fs::path report = tmp.path() / "run.json";
    const ProgramOutput r =
        runProgram(run("--tests 100 --scene '" + bad.string() + "' --scene '" + good.string() +
                       "' --scene-seconds 1 --json '" + report.string() + "' 2>&1"));
    // A scene that fails to load is a result in the report, not a failure of the run, so the exit
    // status stays 0.
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(report);
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["results"].size(), 3u) << j["results"].dump(1);
    EXPECT_EQ(j["results"][0]["testId"], 100);
    EXPECT_EQ(j["results"][1]["name"], "Scene: bad.m3g");
    EXPECT_EQ(j["results"][1]["kindName"], "Failed");
    EXPECT_EQ(j["results"][1]["errorCode"], 2) << "not an M3G file";
    EXPECT_EQ(j["results"][2]["name"], "Scene: good.m3g");
    EXPECT_GT(j["results"][2]["value"].get<int>(), 0);
}

TEST(SceneRun, BadScenesAndDurationsAreRefusedBeforeAnythingStarts) {
    TempFolder tmp;
    // With a valid scene, the duration is the only thing wrong in the two cases that use it.
    const fs::path good = importedTriangle(tmp.path(), "good");
    struct Case {
        std::string arguments;
        const char* says;
    };
    const Case cases[] = {
        {"--scene '" + (tmp.path() / "missing.m3g").string() + "'", "no such file"},
        {"--scene '" + tmp.path().string() + "'", "no such file"},
        {"--scene '" + good.string() + "' --scene-seconds 0", "--scene-seconds"},
        {"--scene '" + good.string() + "' --scene-seconds 3601", "--scene-seconds"},
        {"--scene", "--scene"},
    };
    for (const Case& c : cases) {
        // The shell takes the redirection away, so in the last case --scene really is the final
        // argument and has no value.
        const ProgramOutput r = runProgram(run(c.arguments + " 2>&1"));
        // Status 2 means the command line was refused, unlike the damaged file above, which exists
        // and is only found bad once the run is under way.
        EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.arguments << "\n" << r.out;
    }
}

}  // namespace
}  // namespace brisquel::testing
