// The capability probe: plain substring searches of GL_VERSION and GL_EXTENSIONS.
#include "scene/gl_caps.h"

#include <EGL/egl.h>
#include <GLES/glext.h>

#include <cstring>
#include <string>
#include <string_view>

namespace brisquel {
namespace {

bool contains(const char* text, const char* part) {
    return text != nullptr && std::strstr(text, part) != nullptr;
}

// A well-formed OpenGL ES 1.x version text is "OpenGL ES-CM 1.1" or "OpenGL ES-CL 1.1", then
// the vendor's own text, which has version numbers of its own ("Mesa 23.1.0" contains "1.0").
// For such a text only the number after the profile is searched; any other text whole.
std::string versionPart(const char* version) {
    if (version == nullptr) {
        return {};
    }
    const std::string_view text(version);
    for (std::string_view profile : {"OpenGL ES-CM ", "OpenGL ES-CL "}) {
        if (text.substr(0, profile.size()) == profile) {
            const std::string_view rest = text.substr(profile.size());
            // Cuts at the first blank, or keeps the whole rest if there is none. "OpenGL ES-CM 1.1
            // Mesa 23.1.0" yields "1.1"; searched whole, it would match "1.0" first and fail an ES
            // 1.1 probe.
            const std::string_view number = rest.substr(0, rest.find(' '));
            if (!number.empty()) {
                return std::string(number);
            }
        }
    }
    return std::string(text);
}

// The pointer type is deduced from the slot, so the cast follows the declaration of the member it
// fills.
template <typename Fn>
void fetch(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(eglGetProcAddress(name));
}

}  // namespace

float glVersionFromString(const char* version) {
    struct Entry {
        const char* text;
        float value;
    };
    // The order decides: a text naming both 1.2 and 2.0 is 2.0.
    static const Entry entries[] = {{"1.0", 1.0f}, {"1.1", 1.1f}, {"2.0", 2.0f},
                                    {"1.2", 1.2f}, {"1.3", 1.3f}, {"2.1", 2.1f}};
    const std::string searched = versionPart(version);
    for (const Entry& entry : entries) {
        if (contains(searched.c_str(), entry.text)) {
            return entry.value;
        }
    }
    return 1.0f;
}

// Needs a current context: without one glGetString returns null, which reads as version 1.0 and
// gives 3 when es11 is 1.
int32_t probeGlCaps(GlCapabilities& caps, int32_t es11) {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return probeGlCapsFromStrings(caps, es11, version, extensions);
}

int32_t probeGlCapsFromStrings(GlCapabilities& caps, int32_t es11, const char* version,
                               const char* extensions) {
    caps.glVersion = glVersionFromString(version);
    // Cleared before the early returns, so a repeated probe keeps no flag from an earlier one. The
    // version is stored even when the result is 3.
    caps.useVbo = 0;
    caps.hasMatrixPalette = 0;
    caps.hasPointSizeArray = 0;
    if (es11 != 1) {
        return 0;
    }
    // The float 1.1f widens to slightly more than the double 1.1, so version 1.1 itself passes.
    if (static_cast<double>(caps.glVersion) < 1.1) {
        return 3;
    }
    if (contains(extensions, "GL_ARB_vertex_buffer_object") || caps.glVersion > 1.0f ||
        contains(extensions, "GL_OES_vertex_buffer_object")) {
        caps.useVbo = 1;
    }
    if (contains(extensions, "GL_OES_matrix_palette")) {
        caps.hasMatrixPalette = 1;
    }
    if (caps.glVersion > 1.0f || contains(extensions, "GL_OES_point_size_array")) {
        caps.hasPointSizeArray = 1;
    }
    if (caps.hasMatrixPalette != 0) {
        // Starts from the stored limit because glGetIntegerv leaves its output untouched on an
        // error, so a failed query keeps the old value.
        GLint value = caps.maxVertexUnits;
        glGetIntegerv(GL_MAX_VERTEX_UNITS_OES, &value);
        caps.maxVertexUnits = value;
        value = caps.maxPaletteMatrices;
        glGetIntegerv(GL_MAX_PALETTE_MATRICES_OES, &value);
        caps.maxPaletteMatrices = value;
    }
    // Comes last because it reads the version and the flags set above to decide what to fetch.
    loadGlEntryPoints(caps);
    return 0;
}

void loadGlEntryPoints(GlCapabilities& caps) {
    if (!(caps.glVersion > 1.0f)) {
        return;
    }
    caps.useVbo = 1;
    // eglGetProcAddress may return a non-null pointer even for an unsupported function, so the
    // extension flag has to decide first.
    if (caps.hasMatrixPalette != 0) {
        fetch(caps.glCurrentPaletteMatrixOES, "glCurrentPaletteMatrixOES");
        fetch(caps.glLoadPaletteFromModelViewMatrixOES, "glLoadPaletteFromModelViewMatrixOES");
        fetch(caps.glMatrixIndexPointerOES, "glMatrixIndexPointerOES");
        fetch(caps.glWeightPointerOES, "glWeightPointerOES");
    }
    if (caps.hasPointSizeArray != 0) {
        fetch(caps.glPointSizePointerOES, "glPointSizePointerOES");
        // The flag may rest on the version alone, without the extension being named, so a null
        // pointer here has to withdraw it.
        if (caps.glPointSizePointerOES == nullptr) {
            caps.hasPointSizeArray = 0;
        }
    }
}

}  // namespace brisquel
