/*
 * Checks the line of text shown for a test result, and the functions that build such results. Each
 * row of a table gives the fields of one record and the exact line expected; the parameterized
 * test builds the record with makeResult and formats it with resultText. The remaining tests pin
 * which fields each constructor sets and the name that belongs to each kind code.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/test_result.h"

namespace brisquel {
namespace {

struct TextCase {
    // Selects the name at the start of the line. Ids without a catalogue entry are allowed here,
    // negative ones included.
    TestId testId;
    // Kept as a plain integer so that rows can also use codes with no kind behind them, such as 0,
    // 10 and -1. Those print the bare value.
    int32_t kind;
    int32_t errorCode;
    // Only whole seconds count towards a rate: 10999 ms divides by 10, so 345 frames give 34.5.
    // Both 999 and -999 come to 0 seconds, and the rate is left out rather than dividing by zero.
    int32_t durationMs;
    // The kind decides the unit: 899 is 89.9% as per mille, while 1999 texels print as 1
    // kTexels/s.
    int32_t value;
    const char* expected;
};

// Rows sit on both sides of each limit: 89 and 90 for percent, 899 and 900 for per mille, 999 and
// 1000 ms for the frame rate. Rates are rounded to one decimal, so 1234 frames in 50 s, 24.68,
// show as 24.7. The width of 4 puts a space before 0.5 but none before 34.5.
const TextCase TextCases[] = {
    // Failed and Skipped show no numbers, whatever the record holds.
    {100, RESULT_FAILED, 4, 0, 0, "Swapbuffers: Failed"},
    {300, RESULT_FAILED, 1, 777, 55, "Brisquel PRO ES 1.0: Failed"},
    {100, RESULT_SKIPPED, 0, 0, 0, "Swapbuffers: Skipped"},
    // Percent passes at 90.
    {400, RESULT_PERCENT, 0, 5000, 89, "3D Rendering Quality: Perspective Correction: Fail (89%)"},
    {400, RESULT_PERCENT, 0, 5000, 90,
     "3D Rendering Quality: Perspective Correction: Success (90%)"},
    {401, RESULT_PERCENT, 0, 4000, 100, "3D Rendering Quality: Bilinear Filter: Success (100%)"},
    {401, RESULT_PERCENT, 0, 4000, -3, "3D Rendering Quality: Bilinear Filter: Fail (-3%)"},
    // PerMille passes at 900 by the integer, prints the single-precision tenth.
    {403, RESULT_PER_MILLE, 0, 4000, 899, "3D Rendering Quality: Z-buffer Precision: Fail (89.9%)"},
    {403, RESULT_PER_MILLE, 0, 4000, 900,
     "3D Rendering Quality: Z-buffer Precision: Success (90.0%)"},
    {403, RESULT_PER_MILLE, 0, 4000, 0, "3D Rendering Quality: Z-buffer Precision: Fail (0.0%)"},
    // 16777217 is not a float: the product is 1677721.6 in single precision, .7 in double.
    {403, RESULT_PER_MILLE, 0, 4000, 16777217,
     "3D Rendering Quality: Z-buffer Precision: Success (1677721.6%)"},
    {600, RESULT_TRIANGLES_PER_SECOND, 0, 10000, 633392, "Lights: Ambient x 1: 633392 Triangles/s"},
    // Texels: signed division by 1000, truncating toward zero.
    {500, RESULT_TEXELS_PER_SECOND, 0, 10000, 1999, "Fill Rate: Single-textured, 4x1: 1 kTexels/s"},
    {500, RESULT_TEXELS_PER_SECOND, 0, 10000, -1999,
     "Fill Rate: Single-textured, 4x1: -1 kTexels/s"},
    {502, RESULT_TEXELS_PER_SECOND, 0, 10000, 6144000,
     "Fill Rate: Multi-textured, 4x2: 6144 kTexels/s"},
    {501, RESULT_TEXELS_PER_SECOND, 0, 10000, 999, "Fill Rate: Multi-Textured, 2x2: 0 kTexels/s"},
    // Frames in time: the rate divides by whole seconds, in single precision, 4 wide.
    {100, RESULT_FRAMES_IN_TIME, 0, 10000, 100, "Swapbuffers: 100 Frames (10.0 Fps)"},
    {100, RESULT_FRAMES_IN_TIME, 0, 10000, 5, "Swapbuffers: 5 Frames ( 0.5 Fps)"},
    {100, RESULT_FRAMES_IN_TIME, 0, 10000, 345, "Swapbuffers: 345 Frames (34.5 Fps)"},
    {100, RESULT_FRAMES_IN_TIME, 0, 10999, 345, "Swapbuffers: 345 Frames (34.5 Fps)"},
    {301, RESULT_FRAMES_IN_TIME, 0, 50000, 1234, "Brisquel PRO ES 1.1: 1234 Frames (24.7 Fps)"},
    {200, RESULT_FRAMES_IN_TIME, 0, 1000, 16777217,
     "Brisquel HD ES 1.0: 16777217 Frames (16777216.0 Fps)"},
    // Under a second there is no rate to show.
    {100, RESULT_FRAMES_IN_TIME, 0, 999, 7, "Swapbuffers: 7 Frames"},
    {100, RESULT_FRAMES_IN_TIME, 0, -999, 7, "Swapbuffers: 7 Frames"},
    // Score, Frames and every other code.
    {900, RESULT_SCORE, 0, 12345, 12345, "CPU: Float performance: 12345"},
    {901, RESULT_SCORE, 0, 50000, 50000, "CPU: Integer performance: 50000"},
    {100, RESULT_FRAMES, 0, 0, 42, "Swapbuffers: 42 Frames"},
    {100, 0, 0, 0, 42, "Swapbuffers: 42"},
    {100, 10, 0, 0, -7, "Swapbuffers: -7"},
    {100, -1, 0, 0, 1, "Swapbuffers: 1"},
    // Identifiers outside the catalogue print as "Unknown Test".
    {999, RESULT_SCORE, 0, 1, 1, "Unknown Test: 1"},
    {1000, RESULT_SKIPPED, 0, 0, 0, "Unknown Test: Skipped"},
    {-5, RESULT_FAILED, 2, 0, 0, "Unknown Test: Failed"},
};

class ResultTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ResultTextTest, FormatsTheLine) {
    const TextCase& c = GetParam();
    // The fourth argument is the reserved field, which has no column in the table because it is 0
    // for every row.
    auto result = makeResult(c.testId, c.kind, c.errorCode, 0, c.durationMs, c.value);
    EXPECT_EQ(resultText(*result), c.expected);
}

// Each row becomes a test of its own, numbered from 0 in table order, so a failure names its row.
// Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(EveryKind, ResultTextTest, ::testing::ValuesIn(TextCases));

TEST(ResultRecords, ConstructorsSetExactlyTheirFields) {
    // All six arguments differ, so two swapped fields would show up.
    auto made = makeResult(502, RESULT_TEXELS_PER_SECOND, 3, 9, 10000, 6144000);
    EXPECT_EQ(made->testId, 502);
    EXPECT_EQ(made->kind, RESULT_TEXELS_PER_SECOND);
    EXPECT_EQ(made->errorCode, 3);
    EXPECT_EQ(made->reserved, 9);
    EXPECT_EQ(made->durationMs, 10000);
    EXPECT_EQ(made->value, 6144000);

    // Takes just the test and its error code; the other numbers must be zero, not left unset.
    auto failed = makeFailedResult(300, 4);
    EXPECT_EQ(failed->testId, 300);
    EXPECT_EQ(failed->kind, RESULT_FAILED);
    EXPECT_EQ(failed->errorCode, 4);
    EXPECT_EQ(failed->reserved, 0);
    EXPECT_EQ(failed->durationMs, 0);
    EXPECT_EQ(failed->value, 0);

    auto skipped = makeSkippedResult(901);
    EXPECT_EQ(skipped->testId, 901);
    EXPECT_EQ(skipped->kind, RESULT_SKIPPED);
    EXPECT_EQ(skipped->errorCode, 0);
    EXPECT_EQ(skipped->durationMs, 0);
    EXPECT_EQ(skipped->value, 0);
}

TEST(ResultRecords, KindNames) {
    // Literal numbers instead of the constants, so renumbering a kind fails here. 0 and 10 lie
    // just outside the named range on either side.
    const std::pair<int32_t, const char*> names[] = {
        {1, "Failed"},
        {2, "Skipped"},
        {3, "Percent"},
        {4, "PerMille"},
        {5, "TrianglesPerSecond"},
        {6, "TexelsPerSecond"},
        {7, "FramesInTime"},
        {8, "Score"},
        {9, "Frames"},
        {0, "Unknown"},
        {10, "Unknown"},
    };
    for (const auto& [kind, name] : names) {
        EXPECT_STREQ(resultKindName(kind), name) << kind;
    }
}

}  // namespace
}  // namespace brisquel
