// The one result record every test run ends in, and its one-line text.
// Depends on the catalogue for the test names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/test_id.h"

namespace brisquel {

enum ResultKind : int32_t {
    RESULT_FAILED = 1,
    RESULT_SKIPPED = 2,
    RESULT_PERCENT = 3,
    RESULT_PER_MILLE = 4,
    RESULT_TRIANGLES_PER_SECOND = 5,
    RESULT_TEXELS_PER_SECOND = 6,
    RESULT_FRAMES_IN_TIME = 7,
    RESULT_SCORE = 8,
    RESULT_FRAMES = 9,
};

// The error code of every test a run could not start because the GL context could not be made
// again after the test before it. No test's init returns it.
constexpr int32_t ERROR_CONTEXT_LOST = 1000;

// Six signed 32-bit fields, 24 bytes, in the order the upload sends them.
struct TestResult {
    int32_t testId = 0;
    int32_t kind = 0;
    int32_t errorCode = 0;
    int32_t reserved = 0;
    int32_t durationMs = 0;
    int32_t value = 0;
};
static_assert(sizeof(TestResult) == 24);

std::unique_ptr<TestResult> makeResult(TestId testId, int32_t kind, int32_t errorCode,
                                       int32_t reserved, int32_t durationMs, int32_t value);
std::unique_ptr<TestResult> makeFailedResult(TestId testId, int32_t code);
std::unique_ptr<TestResult> makeSkippedResult(TestId testId);

// The kind's name as reports and the JSON output spell it ("FramesInTime", ...).
const char* resultKindName(int32_t kind);

// One line, no line break: "<name>: <outcome>".
std::string resultText(const TestResult& result);

}  // namespace brisquel
