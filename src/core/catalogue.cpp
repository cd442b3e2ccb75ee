#include "core/catalogue.h"

namespace brisquel {

const CatalogueEntry TestCatalogue[39] = {
    {0, "Unknown Test"},
    {100, "Swapbuffers"},
    {200, "Brisquel HD ES 1.0"},
    {201, "Brisquel HD ES 1.1"},
    {300, "Brisquel PRO ES 1.0"},
    {301, "Brisquel PRO ES 1.1"},
    {400, "3D Rendering Quality: Perspective Correction"},
    {401, "3D Rendering Quality: Bilinear Filter"},
    {402, "3D Rendering Quality: Trilinear Filter"},
    {403, "3D Rendering Quality: Z-buffer Precision"},
    {404, "3D Rendering Quality: Sub Pixel Precision"},
    {500, "Fill Rate: Single-textured, 4x1"},
    {501, "Fill Rate: Multi-Textured, 2x2"},
    {502, "Fill Rate: Multi-textured, 4x2"},
    {600, "Lights: Ambient x 1"},
    {601, "Lights: Omni x 1"},
    {602, "Lights: Parallel x 1"},
    {603, "Lights: Parallel x 2"},
    {604, "Lights: Parallel x 4"},
    {605, "Lights: Parallel x 8"},
    {606, "Lights: Spot x 1"},
    {700, "Texture Filter: NEAREST"},
    {701, "Texture Filter: LINEAR"},
    {702, "Texture Filter: NEAREST_MIPMAP_NEAREST"},
    {703, "Texture Filter: NEAREST_MIPMAP_LINEAR"},
    {704, "Texture Filter: LINEAR_MIPMAP_NEAREST"},
    {705, "Texture Filter: LINEAR_MIPMAP_LINEAR"},
    {706, "Texture Size: 64x64"},
    {707, "Texture Size: 128x128"},
    {708, "Texture Size: 256x256"},
    {709, "Texture Size: 512x512"},
    {710, "Texture Size: 1024x1024"},
    {800, "Triangles: Flat Shaded + Color"},
    {801, "Triangles: Smooth Shaded + Color"},
    {802, "Triangles: Textured"},
    {803, "Triangles: Textured + Color"},
    {900, "CPU: Float performance"},
    {901, "CPU: Integer performance"},
    {TEST_LIST_END, nullptr},
};

std::span<const CatalogueEntry> catalogueTests() {
    return std::span<const CatalogueEntry>(TestCatalogue + 1, 37);
}

const char* testName(TestId id) {
    // The leading (0, "Unknown Test") entry takes part, so 0 finds its own name.
    for (const CatalogueEntry* entry = TestCatalogue; entry->id < TEST_LIST_END; ++entry) {
        if (entry->id == id) {
            return entry->name;
        }
    }
    return "Unknown Test";
}

}  // namespace brisquel
