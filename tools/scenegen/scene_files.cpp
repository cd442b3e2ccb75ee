// The steps every scene generator shares: an image file beside the scene with its External
// Reference, and the final write of the M3G file with its summary.
#include <filesystem>

#include "scenes.h"

namespace brisquel::scenegen {

ObjectIndex imageReference(m3gw::Writer& w, const std::string& folder, const std::string& name,
                           const RgbaImage& image, SceneSummary& summary) {
    const std::string problem = writeImage(folder + "/" + name, image);
    if (!problem.empty() && summary.error.empty()) {
        summary.error = problem;
    }
    summary.images.push_back({name, image.width, image.height, image.channels});
    return w.addExternalReference(name);
}

void finishScene(m3gw::Writer& w, const SceneBuilder& b, const std::string& folder,
                 SceneSummary& summary) {
    summary.stats = b.stats();
    std::uintmax_t referenced = 0;
    for (const ImageSummary& image : summary.images) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(folder + "/" + image.file, ec);
        referenced += ec ? 0 : size;
    }
    w.setReferencedBytes(static_cast<std::uint32_t>(referenced));
    const std::string path = folder + "/" + summary.file;
    if (!w.writeFile(path)) {
        if (summary.error.empty()) {
            summary.error = summary.file + ": " + w.error();
        }
        return;
    }
    summary.sections = w.layout();
    std::error_code ec;
    summary.bytes = static_cast<std::size_t>(std::filesystem::file_size(path, ec));
}

}  // namespace brisquel::scenegen
