#include "core/results_store.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>

namespace brisquel {

const GlLabel GlStringTable[GL_STRING_COUNT] = {
    {"GL_VENDOR", 0x1F00},
    {"GL_RENDERER", 0x1F01},
    {"GL_VERSION", 0x1F02},
    {"GL_EXTENSIONS", 0x1F03},
};

const GlLabel EglStringTable[EGL_STRING_COUNT] = {
    {"EGL_VENDOR", 0x3053},
    {"EGL_VERSION", 0x3054},
    {"EGL_EXTENSIONS", 0x3055},
};

const GlLabel GlIntegerTable[GL_INTEGER_COUNT] = {
    {"GL_ALPHA_BITS", 0x0D55},
    {"GL_BLUE_BITS", 0x0D54},
    {"GL_DEPTH_BITS", 0x0D56},
    {"GL_GREEN_BITS", 0x0D53},
    {"GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES", 0x8B9B},
    {"GL_IMPLEMENTATION_COLOR_READ_TYPE_OES", 0x8B9A},
    {"GL_MAX_CLIP_PLANES", 0x0D32},
    {"GL_MAX_LIGHTS", 0x0D31},
    {"GL_MAX_MODELVIEW_STACK_DEPTH", 0x0D36},
    {"GL_MAX_PALETTE_MATRICES_OES", 0x8842},
    {"GL_MAX_PROJECTION_STACK_DEPTH", 0x0D38},
    {"GL_MAX_TEXTURE_SIZE", 0x0D33},
    {"GL_MAX_TEXTURE_STACK_DEPTH", 0x0D39},
    {"GL_MAX_TEXTURE_UNITS", 0x84E2},
    {"GL_MAX_VERTEX_UNITS_OES", 0x86A4},
    {"GL_NUM_COMPRESSED_TEXTURE_FORMATS", 0x86A2},
    {"GL_RED_BITS", 0x0D52},
    {"GL_STENCIL_BITS", 0x0D57},
    {"GL_SUBPIXEL_BITS", 0x0D50},
};

const GlPairLabel GlPairTable[GL_PAIR_COUNT] = {
    {0x846D, "GL_ALIASED_POINT_SIZE_MIN", "GL_ALIASED_POINT_SIZE_MAX"},
    {0x846E, "GL_ALIASED_LINE_WIDTH_MIN", "GL_ALIASED_LINE_WIDTH_MAX"},
    {0x0B22, "GL_SMOOTH_LINE_WIDTH_MIN", "GL_SMOOTH_LINE_WIDTH_MAX"},
    {0x0B12, "GL_SMOOTH_POINT_SIZE_MIN", "GL_SMOOTH_POINT_SIZE_MAX"},
    {0x0D3A, "GL_MAX_VIEWPORT_WIDTH", "GL_MAX_VIEWPORT_HEIGHT"},
};

const GlLabel EglAttributeTable[EGL_ATTRIBUTE_COUNT] = {
    {"EGL_CONFIG_ID", 0x3028},
    {"EGL_BUFFER_SIZE", 0x3020},
    {"EGL_ALPHA_SIZE", 0x3021},
    {"EGL_BLUE_SIZE", 0x3022},
    {"EGL_GREEN_SIZE", 0x3023},
    {"EGL_RED_SIZE", 0x3024},
    {"EGL_DEPTH_SIZE", 0x3025},
    {"EGL_STENCIL_SIZE", 0x3026},
    {"EGL_CONFIG_CAVEAT", 0x3027},
    {"EGL_LEVEL", 0x3029},
    {"EGL_MAX_PBUFFER_HEIGHT", 0x302A},
    {"EGL_MAX_PBUFFER_PIXELS", 0x302B},
    {"EGL_MAX_PBUFFER_WIDTH", 0x302C},
    {"EGL_NATIVE_RENDERABLE", 0x302D},
    {"EGL_NATIVE_VISUAL_ID", 0x302E},
    {"EGL_NATIVE_VISUAL_TYPE", 0x302F},
    {"EGL_SAMPLES", 0x3031},
    {"EGL_SAMPLE_BUFFERS", 0x3032},
    {"EGL_SURFACE_TYPE", 0x3033},
    {"EGL_TRANSPARENT_TYPE", 0x3034},
    {"EGL_TRANSPARENT_BLUE_VALUE", 0x3035},
    {"EGL_TRANSPARENT_GREEN_VALUE", 0x3036},
    {"EGL_TRANSPARENT_RED_VALUE", 0x3037},
};

namespace {

// A driver may answer with no text; the store then keeps an empty one. Longer texts than
// DRIVER_STRING_MAX_BYTES are cut there.
std::string textOrEmpty(const char* text) {
    return text != nullptr ? std::string(text, strnlen(text, DRIVER_STRING_MAX_BYTES)) : "";
}

void fillGlInformation(ResultsStore& store) {
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        store.glStrings[i] =
            textOrEmpty(reinterpret_cast<const char*>(glGetString(GlStringTable[i].enumerant)));
    }
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        GLint value = 0;
        glGetIntegerv(GlIntegerTable[i].enumerant, &value);
        // Only a rejected enumerant means "not available"; other errors keep the value read.
        store.glIntegers[i] = glGetError() == GL_INVALID_ENUM ? -1 : value;
    }
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        GLint values[2] = {0, 0};
        glGetIntegerv(GlPairTable[i].enumerant, values);
        const bool rejected = glGetError() == GL_INVALID_ENUM;
        store.glRangeFirst[i] = rejected ? -1 : values[0];
        store.glRangeSecond[i] = rejected ? -1 : values[1];
    }
}

void fillEglInformation(ResultsStore& store, const GraphicsContext& graphics) {
    EGLint selectedId = 0;
    eglGetConfigAttrib(graphics.display, graphics.config, EGL_CONFIG_ID, &selectedId);
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        store.eglStrings[i] =
            textOrEmpty(eglQueryString(graphics.display, EglStringTable[i].enumerant));
    }
    EGLint count = 0;
    if (!eglGetConfigs(graphics.display, nullptr, 0, &count) || count < 0) {
        count = 0;
    }
    store.configCount = count;
    store.configs.assign(static_cast<size_t>(count), EglConfigRecord{});
    std::vector<EGLConfig> handles(static_cast<size_t>(count));
    EGLint returned = 0;
    if (count > 0) {
        eglGetConfigs(graphics.display, handles.data(), count, &returned);
    }
    // A driver that hands back fewer handles than it counted leaves the rest zero-filled.
    for (EGLint i = 0; i < returned && i < count; ++i) {
        EglConfigRecord& record = store.configs[static_cast<size_t>(i)];
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            EGLint value = 0;
            eglGetConfigAttrib(graphics.display, handles[static_cast<size_t>(i)],
                               static_cast<EGLint>(EglAttributeTable[a].enumerant), &value);
            record[static_cast<size_t>(a)] = value;
        }
        if (record[0] == selectedId) {
            store.selectedConfig = i;
        }
    }
}

}  // namespace

std::unique_ptr<ResultsStore> resultsStoreCreate() {
    return std::make_unique<ResultsStore>();
}

void fillStore(ResultsStore& store, const GraphicsContext& graphics) {
    store.configCount = 0;
    store.configs.clear();
    fillGlInformation(store);
    fillEglInformation(store, graphics);
}

void appendResult(ResultsStore& store, std::unique_ptr<TestResult> result) {
    if (result == nullptr || store.resultCount >= RESULT_LIMIT) {
        return;
    }
    store.results[static_cast<size_t>(store.resultCount)] = std::move(result);
    ++store.resultCount;
}

std::unique_ptr<ResultsStore>& programResultsStore() {
    static std::unique_ptr<ResultsStore> store;
    return store;
}

}  // namespace brisquel
