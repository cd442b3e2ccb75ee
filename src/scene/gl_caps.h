// What the OpenGL ES implementation offers a scene: the version number parsed from GL_VERSION,
// buffer objects, the OES matrix palette and point size array, and their entry points.
// Depends on GLES and EGL (eglGetProcAddress) and the GlCapabilities record of the scene.
#pragma once

#include <cstdint>

#include "scene/scene_context.h"

namespace brisquel {

// The version by the first of "1.0", "1.1", "2.0", "1.2", "1.3", "2.1" found in the text; 1.0
// for none (and for null). In "OpenGL ES-CM 1.1 <vendor text>" (or -CL) only the number after
// the profile is searched, so a vendor's own numbers cannot change the version.
float glVersionFromString(const char* version);

// Reads GL_VERSION and GL_EXTENSIONS of the current context and probes them. 0, or 3 when
// es11 is 1 and the version is below 1.1. An ES 1.0 test (es11 0) probes nothing more.
int32_t probeGlCaps(GlCapabilities& caps, int32_t es11);
// The same probe on given strings (null reads as empty); the palette limits are still read
// from the current context when the extensions name the palette.
int32_t probeGlCapsFromStrings(GlCapabilities& caps, int32_t es11, const char* version,
                               const char* extensions);

// From version 1.1 on: buffer objects on, and the palette and point size entry points fetched
// for what the probe found; a missing glPointSizePointerOES clears hasPointSizeArray.
void loadGlEntryPoints(GlCapabilities& caps);

}  // namespace brisquel
