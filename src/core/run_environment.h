// What a test learns about its surroundings when it is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brisquel {

struct RunEnvironment {
    std::string dataFolder;     // program folder followed by "data/"; ends with '/'
    std::string programFolder;  // folder of the program's own file, ends with '/'
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t reserved = 0;  // always 0; carried along, read by no test
};

std::unique_ptr<RunEnvironment> runEnvironmentCreateEmpty();
std::unique_ptr<RunEnvironment> runEnvironmentCreate(const std::string& dataFolder,
                                                     const std::string& programFolder,
                                                     int32_t screenWidth, int32_t screenHeight,
                                                     int32_t reserved);
void runEnvironmentAssign(RunEnvironment& target, const RunEnvironment& source);
std::unique_ptr<RunEnvironment> runEnvironmentCopy(const RunEnvironment& source);
// Does nothing when there is no target.
void runEnvironmentSet(RunEnvironment* target, const std::string& dataFolder,
                       const std::string& programFolder, int32_t screenWidth, int32_t screenHeight,
                       int32_t reserved);

}  // namespace brisquel
