// The labels of the GL strings, GL limits and EGL attributes a run records, in table order:
// shared by the store, the results view, the reports, the upload and the results server.
// Plain data, no GL: the enumerants are the numbers the headers define.
#pragma once

#include <cstdint>

namespace brisquel {

struct GlLabel {
    const char* label;
    uint32_t enumerant;
};

struct GlPairLabel {
    uint32_t enumerant;
    const char* firstLabel;
    const char* secondLabel;
};

constexpr int GL_STRING_COUNT = 4;
constexpr int EGL_STRING_COUNT = 3;
constexpr int GL_INTEGER_COUNT = 19;
constexpr int GL_PAIR_COUNT = 5;
constexpr int EGL_ATTRIBUTE_COUNT = 23;

extern const GlLabel GlStringTable[GL_STRING_COUNT];
extern const GlLabel EglStringTable[EGL_STRING_COUNT];
extern const GlLabel GlIntegerTable[GL_INTEGER_COUNT];
extern const GlPairLabel GlPairTable[GL_PAIR_COUNT];
// The attributes kept per configuration; the first is EGL_CONFIG_ID.
extern const GlLabel EglAttributeTable[EGL_ATTRIBUTE_COUNT];

}  // namespace brisquel
