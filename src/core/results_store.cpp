/*
 * Reads the driver's GL and EGL facts into a store and keeps the run's results beside them.
 * fillStore() walks the label tables, so an entry's position in a table is also its index in the
 * store. appendResult() adds finished tests one at a time, and storeFactsOf() copies the facts
 * without the results.
 */
#include "core/results_store.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>

namespace brisquel {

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
        // Kept in a variable because both halves of the pair need the answer and a second
        // glGetError() call would no longer report this error.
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
    // With a null array the call only reports how many configurations exist. A failure is treated
    // as none, which leaves the list empty.
    if (!eglGetConfigs(graphics.display, nullptr, 0, &count) || count < 0) {
        count = 0;
    }
    store.configCount = count;
    store.configs.assign(static_cast<size_t>(count), EglConfigRecord{});
    std::vector<EGLConfig> handles(static_cast<size_t>(count));
    EGLint returned = 0;
    if (count > 0) {
        // If this call fails, returned stays 0 and the loop below reads no handles.
        eglGetConfigs(graphics.display, handles.data(), count, &returned);
    }
    // A driver that hands back fewer handles than it counted leaves the rest zero-filled.
    for (EGLint i = 0; i < returned && i < count; ++i) {
        EglConfigRecord& record = store.configs[static_cast<size_t>(i)];
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            // Reset for each attribute, so a failed query records 0 and not the previous
            // attribute's value.
            EGLint value = 0;
            eglGetConfigAttrib(graphics.display, handles[static_cast<size_t>(i)],
                               static_cast<EGLint>(EglAttributeTable[a].enumerant), &value);
            record[static_cast<size_t>(a)] = value;
        }
        // Relies on the first row of EglAttributeTable being the configuration id; reordering that
        // table would break the match.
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

// The results are held by unique_ptr, so a store cannot be copied whole and the fields are copied
// by name. A new driver fact has to be added here too, or the copy keeps its default.
ResultsStore storeFactsOf(const ResultsStore& from) {
    ResultsStore to;
    to.configCount = from.configCount;
    to.glStrings = from.glStrings;
    to.eglStrings = from.eglStrings;
    to.configs = from.configs;
    to.glIntegers = from.glIntegers;
    to.glRangeFirst = from.glRangeFirst;
    to.glRangeSecond = from.glRangeSecond;
    to.selectedConfig = from.selectedConfig;
    to.screenWidth = from.screenWidth;
    to.screenHeight = from.screenHeight;
    return to;
}

// Takes ownership in either case: a result that is not kept is destroyed on return.
void appendResult(ResultsStore& store, std::unique_ptr<TestResult> result) {
    if (result == nullptr || store.resultCount >= RESULT_LIMIT) {
        return;
    }
    // resultCount is the next free index, so the last result goes to index 62 and index 63 stays
    // null.
    store.results[static_cast<size_t>(store.resultCount)] = std::move(result);
    ++store.resultCount;
}

// Returns the pointer by reference so that a caller can replace the store as well as read it; it
// is null until one is assigned.
std::unique_ptr<ResultsStore>& programResultsStore() {
    static std::unique_ptr<ResultsStore> store;
    return store;
}

}  // namespace brisquel
