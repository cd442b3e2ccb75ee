// The generated scene files in the build tree's data/ folder, as the program loads them
// (`brisquel inspect --json`) and as the tests' own checker reads them: the object indices, kinds,
// triangle counts, textures, lights, animation windows and cameras the tests rely on, and
// generation that gives the same bytes every time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "scenedata/m3gcheck.h"

namespace brisquel {
namespace {

namespace fs = std::filesystem;
using brisquel::testing::runCommand;
using nlohmann::json;

// The environment names the build tree when it is set; the build's own path otherwise.
std::string binaryDir() {
    const char* dir = std::getenv("BRISQUEL_BINARY_DIR");
    return dir != nullptr ? dir : SCENEDATA_BINARY_DIR;
}

std::string dataDir() {
    return binaryDir() + "/data";
}

std::string generator() {
    return binaryDir() + "/tools/scenegen/scenegen";
}

// The engine's view of a scene file, cached per file (each load takes a moment).
const json& inspect(const std::string& file) {
    // References handed out stay valid as more files are added, because a std::map does not move
    // its elements. A failed load is cached too, as a null value, so its status failure is
    // recorded only once; later tests stop at their own is_object check.
    static std::map<std::string, json> cache;
    auto it = cache.find(file);
    if (it == cache.end()) {
        // Only standard output is parsed as JSON. The program's messages on standard error are
        // dropped to keep the test log readable.
        const auto r = runCommand("'" + binaryDir() + "/brisquel' inspect --json '" + dataDir() +
                                  "/" + file + "' 2>/dev/null");
        json report = json::parse(r.out, nullptr, false);
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 400);
        it = cache.emplace(file, report.is_discarded() ? json() : report).first;
    }
    return it->second;
}

// The pointer leads into the given list and lasts as long as the list does. An id that is not
// there gives nullptr.
const json* findById(const json& list, int id) {
    for (const json& item : list) {
        if (item["id"] == id) {
            return &item;
        }
    }
    return nullptr;
}

bool powerOfTwo(int v) {
    // v & (v - 1) clears the lowest set bit, so nothing is left only if there was a single one:
    // 256 & 255 is 0, while 96 & 95 is 64. Zero would pass that test too and is excluded by v > 0.
    return v > 0 && (v & (v - 1)) == 0;
}

int totalTriangles(const json& report) {
    int n = 0;
    for (const json& m : report["meshes"]) {
        n += m["triangles"].get<int>();
    }
    return n;
}

const json* textureOf(const json& report, const json& mesh) {
    // Gives nullptr when the mesh's texture id is not in the report, so callers check the result
    // before they use it.
    return findById(report["textures"], mesh["textureId"].get<int>());
}

// Every texture: the file is in data/, the program's reader gives 0, sizes are powers of two.
void expectTexturesRead(const json& report) {
    // A fatal assertion in a helper leaves only the helper; the calling test goes on.
    ASSERT_FALSE(report["textures"].empty());
    for (const json& t : report["textures"]) {
        const std::string file = t["file"];
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(dataDir() + "/" + file));
        EXPECT_EQ(t["readerResult"], 0);
        EXPECT_TRUE(powerOfTwo(t["width"]) && powerOfTwo(t["height"]));
        EXPECT_TRUE(t["bytesPerPixel"] == 3 || t["bytesPerPixel"] == 4);
    }
}

TEST(SceneData, TheCheckerFindsNoProblemInAnyGeneratedFile) {
    for (const char* file : {"map.m3g", "lanydino5.m3g", "texturedcar2n.m3g"}) {
        SCOPED_TRACE(file);
        const json info = brisquel::testing::m3gcheck(dataDir() + "/" + file);
        ASSERT_FALSE(info.is_null()) << "checker: " << brisquel::testing::m3gcheckPath();
        EXPECT_TRUE(info["problems"].empty()) << info["problems"].dump(1);
        EXPECT_TRUE(info["notes"].empty()) << info["notes"].dump(1);
        EXPECT_EQ(info["references"]["forward"], 0);
        // A file without references would have no forward ones either, so this keeps the check
        // above from passing on nothing.
        EXPECT_GT(info["references"]["total"], 0);
    }
}

TEST(SceneData, TheCarIsMeshes13And21WithTheirOwn256Textures) {
    const json& r = inspect("texturedcar2n.m3g");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["result"], 0);
    ASSERT_EQ(r["meshes"].size(), 2u);
    const json* a = findById(r["meshes"], 13);
    const json* b = findById(r["meshes"], 21);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ((*a)["triangles"].get<int>() + (*b)["triangles"].get<int>(), 10216);
    std::set<std::string> endings;
    // Both corners start inverted, far outside any expected size, so the first mesh replaces them.
    // The result is one box around the two halves of the car.
    double lo[3] = {1e9, 1e9, 1e9};
    double hi[3] = {-1e9, -1e9, -1e9};
    for (const json* m : {a, b}) {
        EXPECT_EQ((*m)["kind"], "static");
        EXPECT_TRUE((*m)["normals"] && (*m)["colors"] && (*m)["texCoords"]);
        const json* t = textureOf(r, *m);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((*t)["width"], 256);
        EXPECT_EQ((*t)["height"], 256);
        EXPECT_EQ((*t)["bytesPerPixel"], 3);  // the size tests drop alpha
        const std::string file = (*t)["file"];
        // The last three characters of the file name are its ending. The two meshes must use
        // different ones, a png and either a bmp or a raw, so both kinds of reader are exercised.
        endings.insert(file.substr(file.size() - 3));
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], (*m)["boxMin"][k].get<double>());
            hi[k] = std::max(hi[k], (*m)["boxMax"][k].get<double>());
        }
    }
    EXPECT_EQ(endings.count("png"), 1u);
    EXPECT_EQ(endings.count("bmp") + endings.count("raw"), 1u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((lo[k] + hi[k]) / 2.0, 0.0, 0.02) << "axis " << k;  // spun about the origin
    }
    ASSERT_TRUE(r["camera"].is_object());
    // The camera stands outside the car's sphere, so the spinning car stays in front of it.
    double d2 = 0.0;
    double r2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        d2 += std::pow(r["camera"]["translation"][k].get<double>(), 2);
        // Per axis the side farther from the origin counts: a box from -3 to 2 contributes 9. The
        // sum is the squared radius of a sphere about the origin that holds the whole box at any
        // rotation.
        r2 += std::pow(std::max(-lo[k], hi[k]), 2);
    }
    // Both sides are squares, so the factor 4 means more than twice the radius: with a radius of
    // 10 the camera must be over 20 units from the origin, or 400 squared.
    EXPECT_GT(d2, 4.0 * r2);
    for (const json& n : r["nodes"]) {
        EXPECT_FALSE(n["animated"]) << n.dump();
    }
    expectTexturesRead(r);
}

// The skeleton below a skinned mesh's node: its size and whether every bone plays to `endMs`.
struct Skeleton {
    int bones = 0;
    bool allAnimated = true;
    // Larger than any expected end time, so the first bone's value replaces it.
    int shortestEnd = 1 << 30;
};

// Nodes list their parent only, so one pass first turns that into a map from parent to children. A
// stack then visits everything below the mesh. The mesh's own node is not counted as a bone.
Skeleton skeletonOf(const json& r, int meshId) {
    std::map<int, std::vector<int>> children;
    for (const json& n : r["nodes"]) {
        children[n["parent"].get<int>()].push_back(n["id"].get<int>());
    }
    Skeleton s;
    // A copy, so that taking entries off the stack leaves the map as it is.
    std::vector<int> todo = children[meshId];
    while (!todo.empty()) {
        const int id = todo.back();
        todo.pop_back();
        const json* n = findById(r["nodes"], id);
        ++s.bones;
        s.allAnimated = s.allAnimated && (*n)["animated"].get<bool>();
        // An animation that starts after time 0 leaves a gap at the beginning. It is recorded as
        // an end of 0, which makes the caller's minimum of 50000 ms fail.
        if ((*n)["animStartMs"].get<int>() <= 0) {
            s.shortestEnd = std::min(s.shortestEnd, (*n)["animEndMs"].get<int>());
        } else {
            s.shortestEnd = 0;
        }
        for (int c : children[id]) {
            todo.push_back(c);
        }
    }
    return s;
}

TEST(SceneData, LanydinoHasGroundSkyCreaturesAndItsLightsInOrder) {
    const json& r = inspect("lanydino5.m3g");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["result"], 0);
    // These ids are fixed numbers that the tests rely on, so an object added earlier in the
    // generated file would shift them and show up here.
    const json* ground = findById(r["meshes"], 462);
    const json* sky = findById(r["meshes"], 557);
    ASSERT_TRUE(ground != nullptr && sky != nullptr);
    EXPECT_EQ((*ground)["boxMin"][1], 0.0);  // the shadows fall on y = 0
    EXPECT_EQ((*ground)["boxMax"][1], 0.0);
    EXPECT_LT((*ground)["boxMin"][0], -20.0);
    EXPECT_GT((*ground)["boxMax"][2], 20.0);
    EXPECT_NE(textureOf(r, *ground), nullptr);
    EXPECT_NE(textureOf(r, *sky), nullptr);
    EXPECT_GT((*sky)["boxMax"][1].get<double>(), 20.0);

    const int triangles = totalTriangles(r);
    EXPECT_GE(triangles, 20000);
    EXPECT_LE(triangles, 40000);
    int creatures = 0;
    bool rgbaStatic = false;
    for (const json& m : r["meshes"]) {
        EXPECT_TRUE(m["normals"]) << m["id"];
        const json* t = textureOf(r, m);
        ASSERT_NE(t, nullptr);
        // Remembers whether at least one static mesh has a texture with alpha; it need not hold
        // for each mesh.
        rgbaStatic = rgbaStatic || (m["kind"] == "static" && (*t)["bytesPerPixel"] == 4);
        if (m["kind"] != "skinned") {
            continue;
        }
        ++creatures;
        EXPECT_EQ((*t)["bytesPerPixel"], 3);  // skinned RGBA meshes are never drawn
        const Skeleton s = skeletonOf(r, m["id"]);
        EXPECT_GE(s.bones, 20);
        EXPECT_TRUE(s.allAnimated);
        EXPECT_GE(s.shortestEnd, 50000);
        EXPECT_GT(m["bones"].get<int>(), s.bones);  // joints blend: several records per bone
    }
    EXPECT_GE(creatures, 2);
    EXPECT_TRUE(rgbaStatic);

    // One ambient, one directional and the positional light, last in the file (highest id).
    std::vector<std::pair<int, int>> lights;  // (id, mode)
    for (const json& l : r["lights"]) {
        lights.emplace_back(l["id"].get<int>(), l["mode"].get<int>());
    }
    // Sorting the pairs orders them by id, which is their order in the file, whatever order the
    // report lists them in.
    std::sort(lights.begin(), lights.end());
    // Has to stop the test when it fails, because the next lines read entries 0 to 2.
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].second, 128);
    EXPECT_EQ(lights[1].second, 129);
    EXPECT_TRUE(lights[2].second == 130 || lights[2].second == 131);
    // The mode of a light is in the lights list and its animation in the nodes list, under the
    // same id. The last light must be animated from the start to at least 50 seconds.
    const json* lamp = findById(r["nodes"], lights[2].first);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE((*lamp)["animated"]);
    EXPECT_LE((*lamp)["animStartMs"], 0);
    EXPECT_GE((*lamp)["animEndMs"], 50000);
    EXPECT_TRUE(r["camera"].is_object());
    expectTexturesRead(r);
}

TEST(SceneData, TheMapHasItsWorkloadKindsTexturesAndFlyingCamera) {
    const json& r = inspect("map.m3g");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["result"], 0);
    EXPECT_GE(r["meshes"].size(), 300u);
    const int triangles = totalTriangles(r);
    EXPECT_GE(triangles, 30000);
    EXPECT_LE(triangles, 60000);
    EXPECT_TRUE(r["lights"].empty());
    // value() gives 0 when the type does not occur, so a file without cameras fails the comparison
    // and does not raise an exception.
    EXPECT_EQ(r["objectTypes"].value("Camera", 0), 2);
    EXPECT_EQ(r["droppedMeshes"], 0);

    // Collects each pair that occurs, so that the loop further down can ask for all four
    // combinations of static or moving with 3 or 4 bytes per pixel.
    std::set<std::pair<std::string, int>> kinds;  // (kind, bytes per pixel)
    bool blinking = false;
    for (const json& m : r["meshes"]) {
        EXPECT_TRUE(m["colors"] && m["texCoords"]) << m["id"];
        EXPECT_FALSE(m["normals"]) << m["id"];
        const json* t = textureOf(r, m);
        ASSERT_NE(t, nullptr);
        kinds.insert({m["kind"].get<std::string>(), (*t)["bytesPerPixel"].get<int>()});
        const json* node = findById(r["nodes"], m["id"]);
        if (m["kind"] == "moving" && (*t)["bytesPerPixel"] == 4 && node != nullptr) {
            // A single key can only hold one state, so blinking needs at least two. One such mesh
            // with a moving RGBA texture is enough.
            blinking = blinking || (*node)["keyCounts"][3].get<int>() > 1;
        }
    }
    for (const auto& k : std::set<std::pair<std::string, int>>{
             {"static", 3}, {"static", 4}, {"moving", 3}, {"moving", 4}}) {
        EXPECT_EQ(kinds.count(k), 1u) << k.first << " " << k.second;
    }
    EXPECT_TRUE(blinking);

    std::set<std::string> endings;
    bool image2 = false;
    for (const json& t : r["textures"]) {
        const std::string file = t["file"];
        endings.insert(file.substr(file.size() - 3));
        image2 = image2 || file == "map_image2.png";
    }
    EXPECT_GE(r["textures"].size(), 8u);
    EXPECT_TRUE(image2);
    // Equality of the sets asks for all three endings and also rejects a fourth.
    EXPECT_EQ(endings, (std::set<std::string>{"png", "bmp", "raw"}));
    expectTexturesRead(r);

    ASSERT_TRUE(r["camera"].is_object());
    // The camera's report entry has no animation window here, so its node is looked up by id. The
    // flight has to cover at least the first 30 seconds.
    const json* cam = findById(r["nodes"], r["camera"]["id"]);
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE((*cam)["animated"]);
    EXPECT_LE((*cam)["animStartMs"], 0);
    EXPECT_GE((*cam)["animEndMs"], 30000);

    const json info = brisquel::testing::m3gcheck(dataDir() + "/map.m3g");
    ASSERT_FALSE(info.is_null());
    const std::vector<int> schemes = info["schemes"];
    // The first three entries are read below, so there must be that many. The list holds one
    // scheme per section in file order.
    ASSERT_GE(schemes.size(), 3u);
    EXPECT_NE(std::count(schemes.begin(), schemes.end(), 1), 0);  // zlib sections
    // and plain ones beyond the first two
    EXPECT_EQ(std::vector<int>(schemes.begin(), schemes.begin() + 3), (std::vector<int>{0, 0, 0}))
        << info["schemes"];
}

// Maps each file name to its raw bytes. The map sorts by name, so the order in which the folder is
// listed has no effect on the comparison.
std::map<std::string, std::string> readFolder(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST(SceneData, TwoGenerationsGiveTheSameBytesAsTheBuild) {
    char name[] = "/tmp/scenegen-twiceXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path base = name;
    // mkdtemp only serves to find an unused name. The folder is removed again, so each run of the
    // generator has to create its output folder together with the missing parent.
    fs::remove_all(base);
    for (const char* run : {"a", "b"}) {
        const auto r = runCommand("'" + generator() + "' --quiet '" + (base / run).string() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    const auto a = readFolder((base / "a").string());
    const auto b = readFolder((base / "b").string());
    // The exact number keeps two equally incomplete runs from passing as equal. It changes
    // whenever the generator gains or loses a file.
    EXPECT_EQ(a.size(), 22u);
    EXPECT_TRUE(a == b);
    for (const auto& [name, bytes] : a) {
        std::ifstream in(dataDir() + "/" + name, std::ios::binary);
        // The extra parentheses make this a variable; without them it would be read as a function
        // declaration. A file missing from data/ reads as empty here and so differs from the
        // generated bytes.
        const std::string built((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_TRUE(built == bytes) << name;
    }
    fs::remove_all(base);
}

TEST(SceneData, TheGeneratorExplainsItsCommandLine) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {{"--help", 0, "usage: scenegen"},
                          {"", 2, "usage: scenegen"},
                          {"--frobnicate /tmp/x", 2, "usage: scenegen"},
                          {"/proc/version/not-a-folder", 1, "cannot create"}};
    for (const Case& c : cases) {
        // The pipe carries standard output only, so 2>&1 is needed to see error texts. The
        // expected status separates help (0), a failed run (1) and a wrong command line (2).
        const auto r = runCommand("'" + generator() + "' " + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
}

}  // namespace
}  // namespace brisquel
