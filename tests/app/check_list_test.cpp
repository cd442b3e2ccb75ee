/*
 * Checks the list of test boxes without a terminal: ticking, handing over the selection, and
 * moving the cursor and the visible window. Each test builds a new list from the real catalogue,
 * where every box starts ticked. The expected numbers follow from 37 boxes at indexes 0 to 36, so
 * a change in the catalogue's size means working out the cursor and top values again. Taking the
 * selection empties the list, which is also how the empty case is reached.
 */
#include "app/ui/check_list.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/catalogue.h"

namespace brisquel {
namespace {

// Box i must match catalogue entry i, because later tests turn ids into box indexes and rely on
// this order.
TEST(CheckList, HoldsTheCatalogueInOrderAllTicked) {
    const CheckList list = CheckList::fromCatalogue();
    const auto tests = catalogueTests();
    ASSERT_EQ(list.boxes().size(), 37u);
    for (size_t i = 0; i < tests.size(); ++i) {
        EXPECT_EQ(list.boxes()[i].id, tests[i].id);
        EXPECT_EQ(list.boxes()[i].name, tests[i].name);
        EXPECT_TRUE(list.boxes()[i].ticked);
    }
}

// Empties `list` as a side effect, so a test can call it once per list. With 64 slots for 37 boxes
// there is always room for the end mark.
std::vector<TestId> selectionOf(CheckList& list) {
    std::array<TestId, 64> slots{};
    slots.fill(0);
    list.takeSelection(slots);
    std::vector<TestId> ids;
    for (TestId id : slots) {
        if (id == TEST_LIST_END) {
            break;
        }
        ids.push_back(id);
    }
    // Everything after the ticked ids is the end mark, not what the slots held before.
    for (size_t i = ids.size(); i < slots.size(); ++i) {
        EXPECT_EQ(slots[i], TEST_LIST_END) << "slot " << i;
    }
    return ids;
}

// An id not in the list gives -1, which toggle ignores; a wrong id in a case then shows up as a
// missing entry in the selection.
int indexOf(const CheckList& list, TestId id) {
    for (size_t i = 0; i < list.boxes().size(); ++i) {
        if (list.boxes()[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(CheckList, SelectionFollowsCheckListOrderNotTickOrder) {
    struct Case {
        const char* what;
        std::vector<TestId> tickInThisOrder;
        std::vector<TestId> expected;
    };
    const Case cases[] = {
        {"nothing ticked", {}, {}},
        {"two CPU tests", {900, 901}, {900, 901}},
        {"ticked backwards", {901, 500, 100}, {100, 500, 901}},
        {"first and last", {901, 100}, {100, 901}},
    };
    for (const Case& c : cases) {
        CheckList list = CheckList::fromCatalogue();
        // Needed because the boxes start ticked: without it, toggle would untick the ids of the
        // case instead of ticking them.
        list.selectNone();
        for (TestId id : c.tickInThisOrder) {
            list.toggle(indexOf(list, id));
        }
        EXPECT_EQ(selectionOf(list), c.expected) << c.what;
        EXPECT_TRUE(list.empty()) << c.what << ": the boxes are gone after the selection";
    }
}

TEST(CheckList, AllTickedFillsThirtySevenSlotsAndEndsTheList) {
    CheckList list = CheckList::fromCatalogue();
    const std::vector<TestId> ids = selectionOf(list);
    ASSERT_EQ(ids.size(), 37u);
    EXPECT_EQ(ids.front(), 100);
    EXPECT_EQ(ids.back(), 901);
}

TEST(CheckList, SelectAllAndNoneActOnEveryBox) {
    CheckList list = CheckList::fromCatalogue();
    // Makes the boxes differ, so a selectNone that flipped each box instead of clearing it would
    // leave box 3 ticked.
    list.toggle(3);
    list.selectNone();
    for (const CheckBox& box : list.boxes()) {
        EXPECT_FALSE(box.ticked);
    }
    // The same idea the other way round: one box is already ticked, and selectAll must not untick
    // it.
    list.toggle(5);
    list.selectAll();
    for (const CheckBox& box : list.boxes()) {
        EXPECT_TRUE(box.ticked);
    }
}

TEST(CheckList, ToggleOutsideTheListChangesNothing) {
    CheckList list = CheckList::fromCatalogue();
    list.toggle(-1);
    // 37 is the first index past the end, the last box being 36.
    list.toggle(37);
    for (const CheckBox& box : list.boxes()) {
        EXPECT_TRUE(box.ticked);
    }
}

TEST(CheckList, CursorAndViewMoves) {
    // 37 boxes, 10 visible rows: the view's top can go from 0 to 27.
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*act)(CheckList&);
        int cursor;
        int top;
    };
    const Case cases[] = {
        {"line down", [](CheckList& l) { l.moveCursor(1); }, 1, 0},
        {"up at the top stays", [](CheckList& l) { l.moveCursor(-1); }, 0, 0},
        {"down past the page scrolls by one",
         [](CheckList& l) {
             // The first nine steps stay within rows 0 to 9. The tenth puts the cursor on 10, so
             // the window moves down by one to show 1 to 10.
             for (int i = 0; i < 10; ++i)
                 l.moveCursor(1);
         },
         10, 1},
        {"page down", [](CheckList& l) { l.pageDown(); }, 10, 10},
        {"two pages and a third clamps the view",
         [](CheckList& l) {
             // Cursor and top move by 10 together until the third page: the cursor reaches 30, but
             // the top stops at 27.
             l.pageDown();
             l.pageDown();
             l.pageDown();
         },
         30, 27},
        {"end", [](CheckList& l) { l.cursorEnd(); }, 36, 27},
        {"end then home",
         [](CheckList& l) {
             l.cursorEnd();
             l.cursorHome();
         },
         0, 0},
        {"page up at the top", [](CheckList& l) { l.pageUp(); }, 0, 0},
        {"page down at the end stays at the last box",
         [](CheckList& l) {
             // The cursor would go to 46 and is held at 36, while the top is already at its limit.
             l.cursorEnd();
             l.pageDown();
         },
         36, 27},
        {"end then page up",
         [](CheckList& l) {
             // Both go back by 10, from 36 to 26 and from 27 to 17, which leaves the cursor on the
             // last visible row.
             l.cursorEnd();
             l.pageUp();
         },
         26, 17},
    };
    for (const Case& c : cases) {
        CheckList list = CheckList::fromCatalogue();
        // Set before the moves, since paging and scrolling depend on the number of visible rows.
        list.setPageSize(10);
        c.act(list);
        EXPECT_EQ(list.cursor(), c.cursor) << c.what;
        EXPECT_EQ(list.top(), c.top) << c.what;
    }
}

TEST(CheckList, ScrollingAtAnEndMovesNothing) {
    CheckList list = CheckList::fromCatalogue();
    list.setPageSize(10);
    EXPECT_FALSE(list.scrollBy(-1));
    // The result tells whether the view moved, not whether it moved the full distance: 100 lines
    // are cut to 27 and still give true.
    EXPECT_TRUE(list.scrollBy(100));
    EXPECT_EQ(list.top(), 27);
    EXPECT_FALSE(list.scrollBy(1)) << "a line down at the bottom scrolls nothing";
    EXPECT_EQ(list.top(), 27);
    EXPECT_GE(list.cursor(), 27) << "the cursor is pulled into view";
}

TEST(CheckList, PageTallerThanTheListNeverScrolls) {
    CheckList list = CheckList::fromCatalogue();
    list.setPageSize(50);
    // With all 37 boxes in view the top has nowhere to go, so only the cursor moves: 50 rows down,
    // held at 36.
    list.pageDown();
    EXPECT_EQ(list.top(), 0);
    EXPECT_EQ(list.cursor(), 36);
    EXPECT_FALSE(list.scrollBy(1));
}

TEST(CheckList, ShrinkingThePageKeepsTheCursorVisible) {
    CheckList list = CheckList::fromCatalogue();
    list.setPageSize(30);
    list.moveCursor(25);
    // The cursor is on 25, and five rows starting at 0 would hide it. The top has to land between
    // 21 and 25; the test leaves open where.
    list.setPageSize(5);
    EXPECT_GE(list.cursor(), list.top());
    EXPECT_LT(list.cursor(), list.top() + 5);
}

TEST(CheckList, ClickTicksTheBoxUnderIt) {
    CheckList list = CheckList::fromCatalogue();
    list.setPageSize(10);
    list.scrollBy(5);
    // Rows count from the top of the view: with the top at 5, row 2 is box 7. The click also moves
    // the cursor there, and the box, ticked at first, becomes unticked.
    EXPECT_TRUE(list.clickRow(2));
    EXPECT_EQ(list.cursor(), 7);
    EXPECT_FALSE(list.boxes()[7].ticked);
    // Ten visible rows are 0 to 9, so row 10 is refused even though the list goes on below it.
    EXPECT_FALSE(list.clickRow(10)) << "below the visible rows";
    EXPECT_FALSE(list.clickRow(-1));
    list.setPageSize(40);
    // Row 37 fits in a page of 40, so it is the end of the list that refuses this click, not the
    // page size.
    EXPECT_FALSE(list.clickRow(37)) << "visible row past the last box";
}

TEST(CheckList, EmptyListIgnoresEveryMove) {
    CheckList list = CheckList::fromCatalogue();
    std::array<TestId, 64> slots{};
    // Taking the selection removes the boxes; the result itself isn't used here.
    list.takeSelection(slots);
    list.setPageSize(10);
    list.moveCursor(3);
    list.pageDown();
    // With no last box to go to, the cursor must stay at 0 and not become -1.
    list.cursorEnd();
    list.toggleCursor();
    EXPECT_FALSE(list.clickRow(0));
    EXPECT_EQ(list.cursor(), 0);
    EXPECT_EQ(list.top(), 0);
}

}  // namespace
}  // namespace brisquel
