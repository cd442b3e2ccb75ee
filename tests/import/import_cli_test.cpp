// brisquel-import as a person runs it: the exit statuses (0 nothing lost, 1 something listed,
// 2 bad arguments, 3 unreadable model, 4 scene not written), the list of losses printed once,
// and no file left behind when nothing was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "import_test_support.h"

namespace brisquel::testing {
namespace {

namespace fs = std::filesystem;

// One row is one run of the program. `what` also becomes the test's name, so no two rows may share
// it; `says` is searched for as written, without the replacement `arguments` gets.
struct CliCase {
    const char* what;
    std::string arguments;  // MODEL, OUT and TMP are replaced by paths
    int status;
    const char* says;  // a part of standard output and error
};

// GoogleTest finds this by argument-dependent lookup and prints the row's words in a failure
// instead of the struct's raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.what;
}

// The search resumes behind the inserted value, so a value that contains the key is not expanded
// again and the loop ends. The key must not be empty: an empty one matches at every position.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
    }
    return text;
}

class ImportCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(ImportCli, ExitStatusAndMessage) {
    const CliCase& c = GetParam();
    TempFolder tmp;
    fs::create_directories(tmp.path() / "model");
    fs::create_directories(tmp.path() / "out" / "tex");
    writeSmallPng(tmp.path() / "model" / "red.png", 255, 0, 0);
    writeGltf(tmp.path() / "model", "good", {.imageUri = "red.png"});
    writeGltf(tmp.path() / "model", "climbs", {.imageUri = "../../etc/passwd"});
    writeGltf(tmp.path() / "model", "cut", {.cutJsonTo = 300});
    // Each pass also scans the paths put in before it, so the temporary folder's path must not
    // itself contain OUT or TMP.
    std::string args = replaced(c.arguments, "MODEL", (tmp.path() / "model").string());
    args = replaced(args, "OUT", (tmp.path() / "out").string());
    args = replaced(args, "TMP", tmp.path().string());
    // Standard error is merged into the output because `says` may come from either stream. The
    // paths in `args` are unquoted, so a space in one would split it.
    const ProgramOutput r = runProgram(importProgram() + " " + args + " 2>&1");
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // Only this direction is checked: a status of 0 does not prove a scene exists, since --help
    // also ends with 0.
    if (c.status >= 2) {
        EXPECT_FALSE(fs::exists(tmp.path() / "out" / "s.m3g"));
    }
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// TMP is the parent of OUT, so as a texture folder it lies outside the scene's folder and gives 2,
// while OUT/tex lies inside and gives 0.
const CliCase CASES[] = {
    {"a good model", "MODEL/good.gltf -o OUT/s.m3g", 0, "1 meshes"},
    {"textures in a folder inside", "MODEL/good.gltf -o OUT/s.m3g --textures OUT/tex", 0,
     "1 textures"},
    {"a texture path out of the model's folder", "MODEL/climbs.gltf -o OUT/s.m3g", 1,
     "outside the texture folder"},
    {"a truncated model", "MODEL/cut.gltf -o OUT/s.m3g", 3, "cannot be read"},
    {"a missing model", "MODEL/none.gltf -o OUT/s.m3g", 3, "no such file"},
    {"a folder as the model", "MODEL -o OUT/s.m3g", 3, "no such file"},
    {"no output", "MODEL/good.gltf", 2, "--output"},
    {"no model", "-o OUT/s.m3g", 2, "MODEL"},
    {"an unknown option", "MODEL/good.gltf -o OUT/s.m3g --shiny", 2, "--shiny"},
    {"a texture size that is no power of two",
     "MODEL/good.gltf -o OUT/s.m3g --max-texture-size 1000", 2, "power of two"},
    {"textures outside the scene's folder", "MODEL/good.gltf -o OUT/s.m3g --textures TMP", 2,
     "--textures"},
    {"a scene name without .m3g", "MODEL/good.gltf -o OUT/s.obj", 2, ".m3g"},
    {"a scene in a missing folder", "MODEL/good.gltf -o OUT/none/s.m3g", 4, "no such folder"},
    {"help", "--help", 0, "--max-texture-size"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ImportCli, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CliCase>& info) {
                             return caseName(info.param.what);
                         });

// The list of losses comes once, after the summary, one line per kind of loss.
TEST(ImportCliOutput, LossesAreListedOnceAtTheEnd) {
    TempFolder tmp;
    const fs::path model = fs::path(testModelsFolder()) / "FBX/animation_with_skeleton.fbx";
    const ProgramOutput r = runProgram(importProgram() + " '" + model.string() + "' -o '" +
                                       (tmp.path() / "a.m3g").string() + "'");
    ASSERT_EQ(r.status, 1) << r.out;
    const std::size_t header = r.out.find("not carried over:\n");
    ASSERT_NE(header, std::string::npos) << r.out;
    // Starting one past the first header means that a hit here can only be a second list.
    EXPECT_EQ(r.out.find("not carried over:", header + 1), std::string::npos);
    EXPECT_NE(
        r.out.find("bone weights: the smallest were dropped and the rest renormalised", header),
        std::string::npos)
        << r.out;
    // A missing summary fails here too: find then gives npos, the largest size_t, which is not
    // below `header`.
    EXPECT_LT(r.out.find("a.m3g: "), header);
}

}  // namespace
}  // namespace brisquel::testing
