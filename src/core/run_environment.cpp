/*
 * Builds, copies and fills the RunEnvironment that the runner hands to a test's create call. Field
 * values go through runEnvironmentSet: creating makes an empty object and sets it, assigning
 * passes on the source's fields, and copying assigns to a fresh object.
 */
#include "core/run_environment.h"

namespace brisquel {

std::unique_ptr<RunEnvironment> runEnvironmentCreateEmpty() {
    return std::make_unique<RunEnvironment>();
}

std::unique_ptr<RunEnvironment> runEnvironmentCreate(const std::string& dataFolder,
                                                     const std::string& programFolder,
                                                     int32_t screenWidth, int32_t screenHeight,
                                                     int32_t reserved) {
    auto env = runEnvironmentCreateEmpty();
    runEnvironmentSet(env.get(), dataFolder, programFolder, screenWidth, screenHeight, reserved);
    return env;
}

// A field added to the struct must also be added to runEnvironmentSet and to the call here, or
// copies silently keep its default.
void runEnvironmentAssign(RunEnvironment& target, const RunEnvironment& source) {
    if (&target == &source) {
        return;
    }
    runEnvironmentSet(&target, source.dataFolder, source.programFolder, source.screenWidth,
                      source.screenHeight, source.reserved);
}

// The copy has strings of its own, so it may outlive the source.
std::unique_ptr<RunEnvironment> runEnvironmentCopy(const RunEnvironment& source) {
    auto env = runEnvironmentCreateEmpty();
    runEnvironmentAssign(*env, source);
    return env;
}

void runEnvironmentSet(RunEnvironment* target, const std::string& dataFolder,
                       const std::string& programFolder, int32_t screenWidth, int32_t screenHeight,
                       int32_t reserved) {
    if (target == nullptr) {
        return;
    }
    target->dataFolder = dataFolder;
    target->programFolder = programFolder;
    target->screenWidth = screenWidth;
    target->screenHeight = screenHeight;
    target->reserved = reserved;
}

}  // namespace brisquel
