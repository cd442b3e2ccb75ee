// What `brisquel inspect` reports about a scene file: it loads the file as a scene test does
// (read, link the hierarchy, bake static meshes) and describes the records the engine then
// holds, as JSON. Needs a current OpenGL ES context (textures are uploaded while loading).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace brisquel {

struct InspectRequest {
    std::string file;        // the M3G file
    std::string dataFolder;  // where its images are; ends with '/'
    int32_t options = 0;     // the scene option word
    float glVersion = 1.0f;
};

// Returns readScene's result; report gets everything, including every logged message.
int32_t inspectScene(const InspectRequest& request, nlohmann::ordered_json& report);

// The human-readable form of a report.
std::string inspectReportText(const nlohmann::ordered_json& report);

// The version number in a GL_VERSION text such as "OpenGL ES-CM 1.1 Mesa 22.3.6"; 1.0 when
// there is none.
float parseGlVersion(const char* text);

}  // namespace brisquel
