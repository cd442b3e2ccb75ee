#include "core/results_view.h"

#include <cstdio>

#include "platform/safe_text.h"

namespace brisquel {
namespace {

// The view's rooms: labels 255 characters, values and whole lines 1023; longer text is cut.
constexpr size_t LABEL_ROOM = 255;
constexpr size_t LINE_ROOM = 1023;

std::string textLine(const char* label, const std::string& value) {
    std::string line = std::string(label).substr(0, LABEL_ROOM) + ": " + value.substr(0, LINE_ROOM);
    if (line.size() > LINE_ROOM) {
        line.resize(LINE_ROOM);
    }
    return line;
}

// "label: value", or "label: N/A" for a query the driver rejected.
std::string numberLine(const char* label, int32_t value) {
    return textLine(label, value == -1 ? std::string("N/A") : std::to_string(value));
}

// ", median of 5, spread 0.8%" for a test that ran more than once; a spread above 2% is
// marked, since differences below it are within what such a run can tell apart.
std::string repetitionText(const ResultsStore& store, int32_t testId) {
    const TestSummary* summary = findTestSummary(store.details, testId);
    if (summary == nullptr || summary->value.count < 2) {
        return "";
    }
    char text[96];
    std::snprintf(text, sizeof text, ", median of %zu, spread %.1f%%%s", summary->value.count,
                  summary->value.cvPercent, summary->value.cvPercent > 2.0 ? " (noisy)" : "");
    return text;
}

}  // namespace

std::vector<std::string> resultsViewLines(const ResultsStore& store) {
    std::vector<std::string> lines;
    for (int i = 0; i < store.resultCount; ++i) {
        const TestResult* result = store.results[static_cast<size_t>(i)].get();
        if (result != nullptr) {
            lines.push_back(resultText(*result) + repetitionText(store, result->testId));
        }
    }
    lines.emplace_back();
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        lines.push_back(textLine(GlStringTable[i].label, printableText(store.glStrings[i])));
    }
    lines.emplace_back();
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        lines.push_back(textLine(EglStringTable[i].label, printableText(store.eglStrings[i])));
    }
    lines.emplace_back();
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        lines.push_back(numberLine(GlIntegerTable[i].label, store.glIntegers[i]));
    }
    lines.emplace_back();
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        lines.push_back(numberLine(GlPairTable[i].firstLabel, store.glRangeFirst[i]));
        lines.push_back(numberLine(GlPairTable[i].secondLabel, store.glRangeSecond[i]));
    }
    return lines;
}

}  // namespace brisquel
