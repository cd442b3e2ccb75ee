/*
 * Checks the results store without a GL context: its empty state, its limit on results, the order
 * of the query tables, and the lines that resultsViewLines makes from it. The view tests fill the
 * store by hand, so expected lines can be written out in full. Slot numbers tie it together: a
 * value's slot picks its label in the table and its place in the view.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/results_store.h"
#include "core/results_view.h"

namespace brisquel {
namespace {

TEST(ResultsStore, CreateIsEmpty) {
    auto store = resultsStoreCreate();
    EXPECT_EQ(store->configCount, 0);
    EXPECT_TRUE(store->configs.empty());
    EXPECT_EQ(store->resultCount, 0);
    EXPECT_EQ(store->selectedConfig, 0);
    for (const auto& slot : store->results) {
        EXPECT_EQ(slot, nullptr);
    }
}

// resultCount is also the next free slot. After 62 skipped results the 63rd goes into slot 62; the
// 64th is refused, leaving the count at 63 and slot 63 null.
TEST(ResultsStore, KeepsThe63rdResultAndRefusesThe64th) {
    auto store = resultsStoreCreate();
    for (int i = 0; i < 62; ++i) {
        appendResult(*store, makeSkippedResult(100));
    }
    appendResult(*store, makeResult(900, RESULT_SCORE, 0, 0, 63, 63));
    EXPECT_EQ(store->resultCount, 63);
    ASSERT_NE(store->results[62], nullptr);
    EXPECT_EQ(store->results[62]->value, 63);
    appendResult(*store, makeResult(901, RESULT_SCORE, 0, 0, 64, 64));
    EXPECT_EQ(store->resultCount, 63);
    EXPECT_EQ(store->results[63], nullptr);
}

// Values are stored by row number, so a moved row would put a value under the wrong label.
TEST(ResultsStore, TablesHoldTheLabelsAndEnumerantsInOrder) {
    EXPECT_STREQ(GlStringTable[0].label, "GL_VENDOR");
    EXPECT_EQ(GlStringTable[3].enumerant, 0x1F03u);
    EXPECT_STREQ(EglStringTable[2].label, "EGL_EXTENSIONS");
    EXPECT_STREQ(GlIntegerTable[9].label, "GL_MAX_PALETTE_MATRICES_OES");
    EXPECT_EQ(GlIntegerTable[9].enumerant, 0x8842u);
    EXPECT_STREQ(GlIntegerTable[14].label, "GL_MAX_VERTEX_UNITS_OES");
    EXPECT_STREQ(GlIntegerTable[18].label, "GL_SUBPIXEL_BITS");
    EXPECT_EQ(GlPairTable[4].enumerant, 0x0D3Au);
    EXPECT_STREQ(GlPairTable[4].secondLabel, "GL_MAX_VIEWPORT_HEIGHT");
    EXPECT_STREQ(EglAttributeTable[0].label, "EGL_CONFIG_ID");
    EXPECT_EQ(EglAttributeTable[9].enumerant, 0x3029u);  // EGL_LEVEL comes after the caveat
    EXPECT_EQ(EglAttributeTable[22].enumerant, 0x3037u);
    // No enumerant twice within a table.
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        for (int j = i + 1; j < GL_INTEGER_COUNT; ++j) {
            EXPECT_NE(GlIntegerTable[i].enumerant, GlIntegerTable[j].enumerant);
        }
    }
    for (int i = 0; i < EGL_ATTRIBUTE_COUNT; ++i) {
        for (int j = i + 1; j < EGL_ATTRIBUTE_COUNT; ++j) {
            EXPECT_NE(EglAttributeTable[i].enumerant, EglAttributeTable[j].enumerant);
        }
    }
}

TEST(ResultsView, EmptyStoreStartsWithAnEmptyLineAndShowsNotAvailable) {
    auto store = resultsStoreCreate();
    store->glStrings = {"V", "R", "1.1", "GL_OES_x"};
    store->eglStrings = {"E", "1.5", "EGL_x"};
    store->glIntegers.fill(4);
    store->glIntegers[9] = -1;
    store->glRangeFirst.fill(1);
    store->glRangeSecond.fill(2);
    // Spoils just the second half of pair 3. The first half must still print its number, as each
    // half is judged separately.
    store->glRangeSecond[3] = -1;
    const std::vector<std::string> lines = resultsViewLines(*store);
    ASSERT_EQ(lines.size(), 1u + 4 + 1 + 3 + 1 + 19 + 1 + 10);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "GL_VENDOR: V");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "EGL_VENDOR: E");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "GL_ALPHA_BITS: 4");
    EXPECT_EQ(lines[19], "GL_MAX_PALETTE_MATRICES_OES: N/A");
    EXPECT_EQ(lines[29], "");
    EXPECT_EQ(lines[30], "GL_ALIASED_POINT_SIZE_MIN: 1");
    EXPECT_EQ(lines[31], "GL_ALIASED_POINT_SIZE_MAX: 2");
    EXPECT_EQ(lines[36], "GL_SMOOTH_POINT_SIZE_MIN: 1");
    EXPECT_EQ(lines[37], "GL_SMOOTH_POINT_SIZE_MAX: N/A");
}

TEST(ResultsView, ResultLinesComeFirstInRunOrderAndLongTextIsCut) {
    auto store = resultsStoreCreate();
    appendResult(*store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 100));
    appendResult(*store, makeFailedResult(300, 1));
    store->glStrings[3] = std::string(3000, 'e');
    const std::vector<std::string> lines = resultsViewLines(*store);
    EXPECT_EQ(lines[0], "Swapbuffers: 100 Frames (10.0 Fps)");
    EXPECT_EQ(lines[1], "Brisquel PRO ES 1.0: Failed");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[6].size(), 1023u);
    EXPECT_EQ(lines[6].rfind("GL_EXTENSIONS: eee", 0), 0u);
}

}  // namespace
}  // namespace brisquel
