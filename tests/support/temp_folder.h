// A temporary folder of the test's own (made with mkdtemp under the system's temporary
// directory), removed with everything in it when the object goes, so that two checkouts or two
// test processes running at once never write over each other's files.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace brisquel::testing {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisquel-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        root_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Path of name inside the folder, as a string ending without a slash.
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    // The folder itself, ending with '/'.
    std::string folder() const { return root_.string() + "/"; }
    // Writes the bytes as `name` in the folder; its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string full = path(name);
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return full;
    }

  private:
    std::filesystem::path root_;
};

// Where a failing test leaves a file for a person to look at (a frame that differs from its
// reference): test-output/ in the build tree, made when missing; it outlives the test.
inline std::string keptOutputFolder() {
    const char* binary = std::getenv("BRISQUEL_BINARY_DIR");
    const std::string folder = std::string(binary != nullptr ? binary : ".") + "/test-output/";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

}  // namespace brisquel::testing
