// Re-reads a scene texture's image file and uploads it again at another size, by dropping or
// repeating pixels (no filtering), for the texture size tests. Depends on the texture
// container's readers and record, the scene context (data folder) and GLES.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/scene_context.h"
#include "scene/texture_container.h"

namespace brisquel {

// The new side: (int)(side x scale) in single precision.
int32_t textureScaledSide(int32_t side, float scale);

// Pixels of a newWidth x newHeight image in the source's row order, 3 bytes per pixel when the
// source has 3, otherwise 4. Below 1.0 destination (x, y) takes source (x * step, y * step)
// with step = (int)(1 / scale); from 1.0 up source (x, y) fills the f x f block at (x * f,
// y * f) with f = (int)scale. Only red, green and blue are copied: a fourth byte stays 0.
// Pixels outside either image are left out; a source without pixels gives a zero image.
std::vector<uint8_t> textureResamplePixels(const Image& source, int32_t newWidth, int32_t newHeight,
                                           float scale);

// Deletes the texture's GL object, reads its file again from the scene's data folder, and
// makes a new object (repeating, nearest filters) holding the resampled image. The record
// keeps its width, height, id and place; its pixels end null. A file that cannot be read
// gives a black texture of the new size. Returns 0.
int32_t textureReloadScaled(Texture& texture, float scale, SceneContext& scene);

}  // namespace brisquel
