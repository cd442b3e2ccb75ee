// popen for the programs, libpng for the fixtures' pictures.
#include <gtest/gtest.h>

#include "import_test_support.h"

#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace brisquel::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
    // literal. The returned name points into it and is copied into path_ before the array goes out
    // of scope.
    char pattern[] = "/tmp/brisquel-import-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form does not throw; an exception leaving a destructor would end the whole
    // test process.
    fs::remove_all(path_, ec);
}

std::string caseName(std::string description) {
    for (char& ch : description) {
        // The cast matters because isalnum is undefined for negative values, which bytes above 127
        // are where char is signed. "a-b" and "a b" both give "a_b", so descriptions within one
        // suite must differ in letters or digits.
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return description;
}

ProgramOutput runProgram(const std::string& command) {
    ProgramOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // Status -1 with signal 0 therefore means the command never started, while -1 with a
        // signal means it was killed.
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // Reading to the end before pclose keeps a talkative child from losing its reader halfway.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        // The shell reports a child killed by a signal as 128 + the signal.
        if (result.status > 128) {
            // For example, 139 becomes signal 11 with status -1.
            result.signal = result.status - 128;
            result.status = -1;
        }
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

namespace {
std::string binaryDir() {
    const char* dir = std::getenv("BRISQUEL_BINARY_DIR");
    return dir != nullptr ? dir : ".";
}
}  // namespace

std::string importProgram() {
    // The quotes let a folder with spaces pass through the shell that popen starts.
    return "'" + binaryDir() + "/brisquel-import'";
}

std::string brisquelProgram() {
    return "'" + binaryDir() + "/brisquel'";
}

std::string testModelsFolder() {
    const char* dir = std::getenv("BRISQUEL_TEST_MODELS");
    return dir != nullptr ? dir : "/usr/share/assimp/models";
}

nlohmann::json inspect(const std::string& file) {
    const ProgramOutput r = runProgram(brisquelProgram() + " inspect --json '" + file + "'");
    // The false turns off exceptions, so bad text gives a discarded value, which becomes a plain
    // null below. The exit status plays no part.
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    return j.is_discarded() ? nlohmann::json() : j;
}

}  // namespace brisquel::testing

#include <png.h>

namespace brisquel::testing {

// The fixture's numbers change only what the JSON declares: tri.bin always gets the same 68 bytes,
// so a test can make the two disagree. Several models in one folder can share it.
std::filesystem::path writeGltf(const std::filesystem::path& dir, const std::string& name,
                                const GltfFixture& f) {
    // Positions (0,0,0) (1,0,0) (0,1,0), then indices 0 1 2 and two bytes of padding.
    std::vector<unsigned char> bin;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const auto* p = reinterpret_cast<const unsigned char*>(positions);
    bin.insert(bin.end(), p, p + sizeof positions);
    // The fourth value is the padding: 36 + 6 ends at 42, and the float coordinates need a
    // multiple of 4, hence 44.
    const unsigned short indices[4] = {0, 1, 2, 0};
    const auto* q = reinterpret_cast<const unsigned char*>(indices);
    bin.insert(bin.end(), q, q + sizeof indices);
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const auto* u = reinterpret_cast<const unsigned char*>(uvs);
    bin.insert(bin.end(), u, u + sizeof uvs);
    {
        // The inner scope closes the stream, so the data is on disk before the function goes on.
        std::ofstream out(dir / "tri.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bin.data()), static_cast<long>(bin.size()));
    }
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":2},"indices":1,)"
        R"("material":0}]}],)";
    json += R"("buffers":[{"uri":"tri.bin","byteLength":)" + std::to_string(f.bufferLength) + "}],";
    json += R"("bufferViews":[{"buffer":0,"byteOffset":)" + std::to_string(f.viewOffset) +
            R"(,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},)"
            R"({"buffer":0,"byteOffset":44,"byteLength":24}],)";
    json += R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
            std::to_string(f.positionCount) +
            R"(,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
            R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},)"
            R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"}],)";
    if (f.imageUri.empty()) {
        json += R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}}]})";
    } else {
        json += R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                R"("textures":[{"source":0}],"images":[{"uri":")" +
                f.imageUri + R"("}]})";
    }
    // A cut at or past the end leaves the text whole; a shorter one leaves the JSON unclosed.
    if (f.cutJsonTo > 0 && f.cutJsonTo < json.size()) {
        json.resize(f.cutJsonTo);
    }
    const std::filesystem::path file = dir / (name + ".gltf");
    std::ofstream out(file, std::ios::binary);
    out << json;
    return file;
}

void writeSmallPng(const std::filesystem::path& file, unsigned char r, unsigned char g,
                   unsigned char b) {
    png_image image;
    // libpng expects the structure zeroed, with only the version and picture fields filled in.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGB;
    const unsigned char pixels[12] = {r, g, b, r, g, b, r, g, b, r, g, b};
    png_image_write_to_file(&image, file.c_str(), 0, pixels, 0, nullptr);
}

}  // namespace brisquel::testing
