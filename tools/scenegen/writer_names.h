// The scene writer's names (geometry, deterministic math, images, the builder) as the
// generators use them, unqualified.
#pragma once

#include "det_math.h"
#include "image_files.h"
#include "m3g_writer.h"
#include "mesh_data.h"
#include "scene_builder.h"

namespace brisquel::scenegen {
using namespace brisquel::scenewriter;
}  // namespace brisquel::scenegen
