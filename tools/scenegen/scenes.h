// The three scene files of the program and what each generator reports about its file.
// Each generator writes its M3G file and every image it names into the output folder.
#pragma once

#include <string>
#include <vector>

#include "writer_names.h"

namespace brisquel::scenegen {

struct ImageSummary {
    std::string file;
    int width = 0;
    int height = 0;
    int channels = 0;
};

struct SceneSummary {
    std::string file;
    SceneStats stats;
    std::vector<ImageSummary> images;
    std::vector<m3gw::SectionLayout> sections;
    std::size_t bytes = 0;
    std::string error;  // empty on success
};

SceneSummary generateMapScene(const std::string& folder);
SceneSummary generateDinoScene(const std::string& folder);
SceneSummary generateCarScene(const std::string& folder);

// Shared steps: write an image file and add its External Reference; finish a file.
ObjectIndex imageReference(m3gw::Writer& w, const std::string& folder, const std::string& name,
                           const RgbaImage& image, SceneSummary& summary);
void finishScene(m3gw::Writer& w, const SceneBuilder& b, const std::string& folder,
                 SceneSummary& summary);

}  // namespace brisquel::scenegen
