// What the importer's tests share: a temporary folder, running the two programs, the test
// models' folder, and small glTF fixtures written on the spot.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace brisquel::testing {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct ProgramOutput {
    std::string out;  // standard output only
    int status = -1;  // exit status; -1 when killed by a signal
    int signal = 0;
};
ProgramOutput runProgram(const std::string& command);

std::string importProgram();    // quoted path of brisquel-import
std::string brisquelProgram();  // quoted path of brisquel
// Debian's assimp-testmodels (BRISQUEL_TEST_MODELS overrides it).
std::string testModelsFolder();

// A parameterised case's name from its description: what is not a letter or digit becomes '_'.
std::string caseName(std::string description);

// `brisquel inspect --json FILE`; null when it did not answer with JSON.
nlohmann::json inspect(const std::string& file);

}  // namespace brisquel::testing

namespace brisquel::testing {

// Small glTF 2.0 models, written into a folder: one triangle in "tri.bin" (36 bytes of
// positions, 6 of indices and 2 of padding, 24 of texture coordinates), with a material whose
// image is `imageUri` (a plain red one when empty).
struct GltfFixture {
    int positionCount = 3;      // the accessor's declared count
    int bufferLength = 68;      // the buffer's declared byteLength
    int viewOffset = 0;         // the positions' bufferView byteOffset
    std::string imageUri{};     // the material's texture
    std::size_t cutJsonTo = 0;  // the .gltf text cut to this many bytes (0: whole)
};
// Writes DIR/NAME.gltf and DIR/tri.bin; returns the .gltf path.
std::filesystem::path writeGltf(const std::filesystem::path& dir, const std::string& name,
                                const GltfFixture& fixture);

// A 2 x 2 RGB PNG of one colour.
void writeSmallPng(const std::filesystem::path& file, unsigned char r, unsigned char g,
                   unsigned char b);

}  // namespace brisquel::testing
