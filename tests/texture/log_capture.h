// Collects what the code under test sends to sceneLog while the object lives.
#pragma once

#include <string>
#include <vector>

#include "platform/log.h"

namespace brisquel::testing {

class LogCapture {
  public:
    LogCapture() {
        setSceneLogListener([this](const std::string& text) { lines.push_back(text); });
    }
    ~LogCapture() { setSceneLogListener({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& text) const {
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::vector<std::string> lines;
};

}  // namespace brisquel::testing
