// The store of one run: GL and EGL strings, GL limits, every EGL configuration with the one in
// use, the screen size and up to 63 results. The label tables are shared with the results view,
// the JSON report and the upload. Depends on GL/EGL for fillStore.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graphics_context.h"
#include "core/run_record.h"
#include "core/store_labels.h"
#include "core/test_result.h"

namespace brisquel {

constexpr int RESULT_SLOTS = 64;
constexpr int RESULT_LIMIT = 63;  // one slot stays empty
// The longest GL or EGL string kept, reported and sent. Mesa's longest (GL_EXTENSIONS of its
// OpenGL ES 1.1) is about 1.2 KB and desktop drivers' lists reach some 25 KB; a driver string
// past 64 KiB is not a list of facts any more.
constexpr size_t DRIVER_STRING_MAX_BYTES = 64 * 1024;

using EglConfigRecord = std::array<int32_t, EGL_ATTRIBUTE_COUNT>;

struct ResultsStore {
    int32_t configCount = 0;
    std::array<std::string, GL_STRING_COUNT> glStrings;
    std::array<std::string, EGL_STRING_COUNT> eglStrings;
    std::vector<EglConfigRecord> configs;                // configCount records
    std::array<int32_t, GL_INTEGER_COUNT> glIntegers{};  // -1: not available
    std::array<int32_t, GL_PAIR_COUNT> glRangeFirst{};
    std::array<int32_t, GL_PAIR_COUNT> glRangeSecond{};
    int32_t selectedConfig = 0;  // index into configs; 0 when none matched
    std::array<std::unique_ptr<TestResult>, RESULT_SLOTS> results;
    int32_t resultCount = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    RunDetails details;  // repetitions, frame times, conditions; absent from older reports
};

std::unique_ptr<ResultsStore> resultsStoreCreate();

// Gathers the GL and then the EGL information of the current context into the store.
void fillStore(ResultsStore& store, const GraphicsContext& graphics);

// A store with `from`'s driver facts, configurations and screen size: no results, no details.
ResultsStore storeFactsOf(const ResultsStore& from);

// Keeps the result while fewer than 63 are held; otherwise drops it.
void appendResult(ResultsStore& store, std::unique_ptr<TestResult> result);

// The program-wide store: empty until the first run that got EGL up; each run replaces it.
std::unique_ptr<ResultsStore>& programResultsStore();

}  // namespace brisquel
