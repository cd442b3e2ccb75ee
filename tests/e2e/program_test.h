// A test that runs the program in a folder of its own: HOME and XDG_STATE_HOME point into it
// (anything the program keeps stays there), and neither a display nor a password or results
// server reaches it from the environment the tests were started in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "process.h"

namespace brisquel::testing {

class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brisquel-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        folder_ = pattern;
        options_.setEnv["HOME"] = folder_.string();
        options_.setEnv["XDG_STATE_HOME"] = (folder_ / "state").string();
        options_.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "BRISQUEL_PASSWORD", "BRISQUEL_SERVER"};
    }
    ~ProgramTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    ProcessOptions options_;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace brisquel::testing
