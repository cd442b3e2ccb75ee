/*
 * Builds result records and turns them into text. The makers for failed and skipped tests go
 * through the general one and leave duration and value at 0. The kind decides how the text reads
 * the value: as a share with a pass mark, a rate, a frame count or a bare number. No state is kept
 * between calls.
 */
#include "core/test_result.h"

#include <cstdio>

#include "core/catalogue.h"

namespace brisquel {

std::unique_ptr<TestResult> makeResult(TestId testId, int32_t kind, int32_t errorCode,
                                       int32_t reserved, int32_t durationMs, int32_t value) {
    auto result = std::make_unique<TestResult>();
    result->testId = testId;
    result->kind = kind;
    result->errorCode = errorCode;
    result->reserved = reserved;
    result->durationMs = durationMs;
    result->value = value;
    return result;
}

// The code is kept in errorCode only; resultText prints Failed without it.
std::unique_ptr<TestResult> makeFailedResult(TestId testId, int32_t code) {
    return makeResult(testId, RESULT_FAILED, code, 0, 0, 0);
}

std::unique_ptr<TestResult> makeSkippedResult(TestId testId) {
    return makeResult(testId, RESULT_SKIPPED, 0, 0, 0, 0);
}

// The names are string literals, so the caller frees nothing and may keep the pointer. A number
// outside the enum gives Unknown.
const char* resultKindName(int32_t kind) {
    switch (kind) {
        case RESULT_FAILED:
            return "Failed";
        case RESULT_SKIPPED:
            return "Skipped";
        case RESULT_PERCENT:
            return "Percent";
        case RESULT_PER_MILLE:
            return "PerMille";
        case RESULT_TRIANGLES_PER_SECOND:
            return "TrianglesPerSecond";
        case RESULT_TEXELS_PER_SECOND:
            return "TexelsPerSecond";
        case RESULT_FRAMES_IN_TIME:
            return "FramesInTime";
        case RESULT_SCORE:
            return "Score";
        case RESULT_FRAMES:
            return "Frames";
        default:
            return "Unknown";
    }
}

std::string resultText(const TestResult& result) {
    const char* name = testName(result.testId);
    // Lines are bounded to 511 characters, as the fixed 512-byte buffer they were made for.
    char line[512] = {};
    const int32_t value = result.value;
    switch (result.kind) {
        case RESULT_FAILED:
            std::snprintf(line, sizeof line, "%s: Failed", name);
            break;
        case RESULT_SKIPPED:
            std::snprintf(line, sizeof line, "%s: Skipped", name);
            break;
        case RESULT_PERCENT:
            // The pass mark is inclusive: 90 prints Success (90%), 89 prints Fail (89%).
            std::snprintf(line, sizeof line, value >= 90 ? "%s: Success (%d%%)" : "%s: Fail (%d%%)",
                          name, value);
            break;
        case RESULT_PER_MILLE: {
            // Single-precision product, widened only for printing.
            const float percent = static_cast<float>(value) * 0.1f;
            // The pass mark is tested on the integer, before the conversion can round: 899 prints
            // Fail (89.9%), 900 prints Success (90.0%).
            std::snprintf(line, sizeof line,
                          value >= 900 ? "%s: Success (%3.1f%%)" : "%s: Fail (%3.1f%%)", name,
                          static_cast<double>(percent));
            break;
        }
        case RESULT_TRIANGLES_PER_SECOND:
            std::snprintf(line, sizeof line, "%s: %d Triangles/s", name, value);
            break;
        case RESULT_TEXELS_PER_SECOND:
            std::snprintf(line, sizeof line, "%s: %d kTexels/s", name, value / 1000);
            // Whole thousands, with the rest cut off: 2999999 prints 2999 kTexels/s.
            break;
        case RESULT_FRAMES_IN_TIME: {
            // Whole seconds only: 120 frames in 2900 ms are divided by 2 and print 60.0 Fps. The
            // check below also keeps zero out of that division.
            const int32_t seconds = result.durationMs / 1000;
            if (seconds == 0) {
                // Under a second of run time has no meaningful rate; show the count alone.
                std::snprintf(line, sizeof line, "%s: %d Frames", name, value);
                break;
            }
            const float fps = static_cast<float>(value) / static_cast<float>(seconds);
            std::snprintf(line, sizeof line, "%s: %d Frames (%4.1f Fps)", name, value,
                          static_cast<double>(fps));
            break;
        }
        case RESULT_FRAMES:
            std::snprintf(line, sizeof line, "%s: %d Frames", name, value);
            break;
        // RESULT_SCORE ends here too, together with kinds outside the enum.
        default:
            std::snprintf(line, sizeof line, "%s: %d", name, value);
            break;
    }
    return std::string(line);
}

}  // namespace brisquel
