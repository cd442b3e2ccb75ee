// What `brisquel inspect` reports about a scene file: it loads the file as a scene test does
// (probe the driver, read, then the scene preparation: hierarchy, mesh links, baking, buffer
// objects, buckets) and describes the records the engine then holds, as JSON. Needs a current
// OpenGL ES context (textures and buffers are made while loading).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace brisquel {

struct InspectRequest {
    std::string file;        // the M3G file
    std::string dataFolder;  // where its images are; ends with '/'
    int32_t options = 0;     // the scene option word
    int32_t screenWidth = 480;
    int32_t screenHeight = 640;
    int32_t es11 = 0;  // probe as an OpenGL ES 1.1 test
};

// Returns the driver probe's failure (3) or readScene's result; report gets everything,
// including every logged message.
int32_t inspectScene(const InspectRequest& request, nlohmann::ordered_json& report);

// The human-readable form of a report.
std::string inspectReportText(const nlohmann::ordered_json& report);

}  // namespace brisquel
