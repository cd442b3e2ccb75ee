// `brisquel run --screenshot DIR`: wraps the test factory so that the last frame of every test
// that drew frames is read back before its last swap and saved as DIR/<TestId>.png.
// Depends on the core descriptors and the scene engine's frame capture.
#pragma once

#include <string>
#include <vector>

#include "core/runner.h"

namespace brisquel {

// From now on screenshotDescriptor hands out the factory's descriptors with the capture
// wrapped around them, saving into folder.
void screenshotBegin(const std::string& folder, DescriptorFactory factory);
std::unique_ptr<TestDescriptor> screenshotDescriptor(TestId id);
// Ends the capture; returns the messages of pictures that could not be written.
std::vector<std::string> screenshotEnd();

}  // namespace brisquel
