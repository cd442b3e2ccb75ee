// Every M3G file of other tools (tests/fixtures/m3g) loads with `brisquel inspect`, and its
// counts agree with what the tests' own checker (tests/support/m3gcheck.py) finds in the same
// file for the classes the loader keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Compares two readers of the same files. For each fixture it runs brisquel inspect and a Python
// checker, parses the JSON of both, and matches totals, counts per type and the sizes of the lists
// that the loader keeps. run() starts both programs, and count() reads a type's number from either
// result.
struct CommandOutput {
    int status = -1;
    std::string out;
};

// Captures standard output only, because the result is parsed as JSON and a stray error message
// would spoil it. Callers quote the paths themselves.
CommandOutput run(const std::string& command) {
    CommandOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// A type that does not occur may be missing from the table, which counts as zero.
int count(const nlohmann::json& types, const char* name) {
    return types.contains(name) ? types[name].get<int>() : 0;
}

TEST(M3gExternalFiles, LoadAndAgreeWithTheIndependentReader) {
    const char* sourceDir = std::getenv("BRISQUEL_SOURCE_DIR");
    const char* binaryDir = std::getenv("BRISQUEL_BINARY_DIR");
    const std::string source = sourceDir != nullptr ? sourceDir : M3G_TEST_SOURCE_DIR;
    const std::string binary = binaryDir != nullptr ? binaryDir : M3G_TEST_BINARY_DIR;
    const std::filesystem::path fixtures = source + "/tests/fixtures/m3g";
    const std::string info = source + "/tests/support/m3gcheck.py";
    // Iterating over a missing folder would throw, so it is checked first.
    ASSERT_TRUE(std::filesystem::is_directory(fixtures));
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
        if (entry.path().extension() != ".m3g") {
            continue;
        }
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const CommandOutput inspect =
            run(quoted(binary + "/brisquel") + " inspect --json " + quoted(path));
        ASSERT_EQ(inspect.status, 0) << inspect.out;
        const auto report = nlohmann::json::parse(inspect.out);
        const CommandOutput reference = run("python3 " + quoted(info) + " --json " + quoted(path));
        ASSERT_EQ(reference.status, 0);
        // The checker prints a list with one entry per file, and a single file was passed.
        const auto expected = nlohmann::json::parse(reference.out).at(0);
        const auto& types = expected.at("types");
        EXPECT_TRUE(expected.at("problems").empty()) << expected.at("problems").dump(1);

        EXPECT_EQ(report["result"], 0);
        EXPECT_EQ(report["objects"], expected.at("objects"));
        EXPECT_EQ(report["sections"], expected.at("sections"));
        const std::vector<int> schemes = expected.at("schemes");
        // The checker lists one scheme per section, and 1 marks a compressed section.
        EXPECT_EQ(report["compressedSections"], std::count(schemes.begin(), schemes.end(), 1));
        for (const auto& [name, value] : types.items()) {
            EXPECT_EQ(count(report["objectTypes"], name.c_str()), value.get<int>()) << name;
        }
        const int meshes = count(types, "Mesh") + count(types, "SkinnedMesh");
        // The loader may drop a mesh, so the number it reports as dropped is taken off before the
        // lists are compared.
        const int kept = meshes - report["droppedMeshes"].get<int>();
        EXPECT_EQ(static_cast<int>(report["meshes"].size()), kept);
        EXPECT_EQ(static_cast<int>(report["lights"].size()), count(types, "Light"));
        EXPECT_EQ(static_cast<int>(report["textures"].size()), count(types, "Texture2D"));
        // The report holds at most one camera, however many the file has.
        const int cameras = report["camera"].is_null() ? 0 : 1;
        EXPECT_EQ(cameras, count(types, "Camera") > 0 ? 1 : 0);
        // Dropped meshes and further cameras have no node. One world, two groups, one light, three
        // meshes with one dropped, and two cameras would give 1 + 2 + 1 + 2 + 1 = 7.
        EXPECT_EQ(
            static_cast<int>(report["nodes"].size()),
            count(types, "World") + count(types, "Group") + count(types, "Light") + kept + cameras);
    }
    // An empty or incomplete fixture folder would otherwise pass without a comparison. Adding or
    // removing a fixture means changing this number.
    EXPECT_EQ(files, 12);
}

}  // namespace
