/*
 * Holds a fixed table of test ids and names and hands it out as a read-only view. Callers get the
 * rows in the order written here, without a copy.
 */
#include "server/known_tests.h"

namespace brisquel::server {
namespace {

// Ids go up from row to row and none repeats, with a hundred for each group: 600 to 606 are the
// lights, 700 to 710 the textures. The array has static storage, so the view knownTests gives out
// does not dangle when the call returns.
const CatalogueEntry Rows[] = {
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
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed.
std::span<const CatalogueEntry> knownTests() {
    return Rows;
}

}  // namespace brisquel::server
