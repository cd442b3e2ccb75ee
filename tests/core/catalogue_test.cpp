/*
 * Checks the test list, the name lookup, the selection list and the nominal run lengths as plain
 * data, with no graphics context. The catalogue's ascending id order is the reference: a filled
 * selection comes out in that order, whatever order the ids were asked for. A selection is a fixed
 * array of slots whose used part ends at the first end marker, so its length follows from the
 * slots alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/catalogue.h"
#include "core/runner.h"

namespace brisquel {
namespace {

TEST(Catalogue, FramesThe37TestsWithTheOpeningAndClosingEntries) {
    const auto framed = catalogueWithEnds();
    // Asserted rather than expected, because indexes 0 and 38 below would be out of range on a
    // shorter list. 39 is the 37 tests plus one entry at each end.
    ASSERT_EQ(framed.size(), 39u);
    EXPECT_EQ(framed[0].id, 0);
    EXPECT_STREQ(framed[0].name, "Unknown Test");
    EXPECT_EQ(framed[38].id, TEST_LIST_END);
    EXPECT_EQ(framed[38].name, nullptr);
    ASSERT_EQ(catalogueTests().size(), 37u);
    EXPECT_EQ(catalogueTests().front().id, 100);
    EXPECT_EQ(catalogueTests().back().id, 901);
    std::set<TestId> ids;
    TestId previous = 0;
    for (const CatalogueEntry& entry : catalogueTests()) {
        // Strictly greater, so a repeated id fails here as well as one out of order.
        EXPECT_GT(entry.id, previous) << "check-list order is ascending";
        previous = entry.id;
        ids.insert(entry.id);
        ASSERT_NE(entry.name, nullptr);
        EXPECT_STREQ(testName(entry.id), entry.name);
    }
    EXPECT_EQ(ids.size(), 37u);
}

TEST(Catalogue, NamesToTheLetter) {
    const std::pair<TestId, const char*> names[] = {
        {100, "Swapbuffers"},
        {201, "Brisquel HD ES 1.1"},
        {404, "3D Rendering Quality: Sub Pixel Precision"},
        {500, "Fill Rate: Single-textured, 4x1"},
        {501, "Fill Rate: Multi-Textured, 2x2"},  // capital T here ...
        {502, "Fill Rate: Multi-textured, 4x2"},  // ... and not here
        {606, "Lights: Spot x 1"},
        {705, "Texture Filter: LINEAR_MIPMAP_LINEAR"},
        {710, "Texture Size: 1024x1024"},
        {803, "Triangles: Textured + Color"},
        {900, "CPU: Float performance"},
        {901, "CPU: Integer performance"},
    };
    for (const auto& [id, name] : names) {
        EXPECT_STREQ(testName(id), name) << id;
    }
}

TEST(Catalogue, UnknownIdentifiers) {
    for (TestId id : {0, 999, 1000, 1001, -1, 101, 407, 2147483647}) {
        EXPECT_STREQ(testName(id), "Unknown Test") << id;
    }
}

TEST(SelectionList, FillKeepsCatalogueOrderOnceEachAndOnlyCatalogueTests) {
    SelectionList list;
    // 12, 1000 and 0 are not tests and the second 100 is a repeat, which leaves three of the
    // seven.
    const TestId ids[] = {901, 100, 500, 100, 12, 1000, 0};
    selectionListFill(list, ids);
    EXPECT_EQ(list.slots[0], 100);
    EXPECT_EQ(list.slots[1], 500);
    EXPECT_EQ(list.slots[2], 901);
    EXPECT_EQ(selectionListLength(list), 3);
    for (size_t i = 3; i < list.slots.size(); ++i) {
        EXPECT_EQ(list.slots[i], TEST_LIST_END);
    }
}

TEST(SelectionList, LengthStopsAtTheFirstEndOrAtTheLastSlot) {
    SelectionList list;
    EXPECT_EQ(selectionListLength(list), 0);
    list.slots[0] = 100;
    list.slots[1] = TEST_LIST_END;
    // Lies behind the marker, so it must not be counted: the length is 1, not 2.
    list.slots[2] = 900;
    EXPECT_EQ(selectionListLength(list), 1);
    // With no marker left, the count has to stop at the end of the array.
    list.slots.fill(100);
    EXPECT_EQ(selectionListLength(list), SELECTION_SLOTS);
    selectionListClear(list);
    EXPECT_EQ(selectionListLength(list), 0);
}

// Zero is the answer both for the CPU tests, which have no fixed length, and for ids outside the
// catalogue, so it does not tell the two apart.
TEST(NominalDuration, KnownLengthsAndTheDeviceDependentOnes) {
    const std::pair<TestId, uint32_t> lengths[] = {
        {100, 10000}, {200, 30000}, {301, 50000}, {400, 5000},  {402, 4000},  {403, 4000},
        {404, 2000},  {502, 10000}, {606, 10000}, {710, 10000}, {803, 10000}, {900, 0},
        {901, 0},     {0, 0},       {12, 0},      {1000, 0},
    };
    for (const auto& [id, ms] : lengths) {
        EXPECT_EQ(nominalDurationMs(id), ms) << id;
    }
}

}  // namespace
}  // namespace brisquel
