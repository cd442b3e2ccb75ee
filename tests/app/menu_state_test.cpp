/*
 * Follows the main window's state through a run, without drawing anything. The popup menu offers
 * the commands, takeSelection turns the ticked tests into a selection list, and finishRun then
 * shortens the menu and empties the check list. Results views are kept on a stack, of which the
 * top one is shown here to be the newest. Key codes are mapped to commands separately from the
 * menu.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/main_window_state.h"
#include "app/ui/menu.h"

namespace brisquel {
namespace {

// Writes a menu as plain texts that can be compared in one go: "-" is a separator, and a star at
// the end marks a grayed item.
std::vector<std::string> itemTexts(const PopupMenu& menu) {
    std::vector<std::string> texts;
    for (const MenuItem& item : menu.items()) {
        texts.push_back(item.separator() ? "-" : std::string(item.text) + (item.grayed ? "*" : ""));
    }
    return texts;
}

TEST(Menu, MoreHoldsMenu102InOrderWithSettingsGrayed) {
    const PopupMenu menu = PopupMenu::more();
    EXPECT_EQ(itemTexts(menu),
              (std::vector<std::string>{"Help", "About", "-", "Settings*", "Run the test",
                                        "Send result", "-", "Select all", "Select none"}));
    // The numbers stand in the same order as the texts above; a separator has command 0.
    const std::vector<int> commands = {32783, 40002, 0, 32779, 32780, 32781, 0, 32784, 32785};
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(menu.items()[i].command, commands[i]) << i;
    }
}

TEST(Menu, SelectionSkipsSeparatorsAndGrayedItems) {
    const PopupMenu menu = PopupMenu::more();
    struct Case {
        int from;
        int direction;
        int expected;
    };
    // Indexes count separators and grayed items too: Help is 0, Settings 3, Select none 8.
    // Starting from -1 means that nothing is selected yet.
    const Case cases[] = {
        {-1, +1, 0},  // first selectable: Help
        {1, +1, 4},   // About -> past the separator and Settings -> Run the test
        {4, -1, 1},   // and back
        {8, +1, 0},   // Select none wraps to Help
        {0, -1, 8},   // Help wraps back to Select none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu.nextSelectable(c.from, c.direction), c.expected)
            << "from " << c.from << " going " << c.direction;
    }
}

TEST(Menu, RunRemovesItsThreeItemsAndKeepsTheRest) {
    MainWindowState state;
    EXPECT_FALSE(state.runDone());
    // The calls keep the order of a real run: the selection is taken first, then the run is
    // finished.
    state.takeSelection();
    state.finishRun();
    EXPECT_TRUE(state.runDone());
    // The separator that stood before the two Select items stays, now as the last entry.
    EXPECT_EQ(itemTexts(state.menu()),
              (std::vector<std::string>{"Help", "About", "-", "Settings*", "Send result", "-"}));
    for (int gone : {CMD_RUN_TEST, CMD_SELECT_ALL, CMD_SELECT_NONE}) {
        EXPECT_FALSE(state.menu().has(gone)) << gone;
    }
    // After Send result the walk wraps over the trailing separator to Help.
    EXPECT_EQ(state.menu().nextSelectable(4, +1), 0);
}

TEST(Menu, RunWithNothingTickedStillShortensTheMenu) {
    MainWindowState state;
    state.selectNone();
    const SelectionList selection = state.takeSelection();
    // An empty selection is a list whose first slot already holds the end mark.
    EXPECT_EQ(selection.slots[0], TEST_LIST_END);
    state.finishRun();
    EXPECT_FALSE(state.menu().has(CMD_RUN_TEST));
    EXPECT_TRUE(state.checkList().empty());
}

TEST(Menu, RunOfTwoCpuTestsFillsTheSelectionList) {
    MainWindowState state;
    // Clears the ticks first, because toggle flips a tick and the result would otherwise depend on
    // the starting state.
    state.selectNone();
    CheckList& list = state.checkList();
    // Ticked in reverse on purpose: the selection comes out in list order, 900 before 901, not in
    // the order of ticking.
    list.toggle(36);  // 901
    list.toggle(35);  // 900
    const SelectionList selection = state.takeSelection();
    EXPECT_EQ(selection.slots[0], 900);
    EXPECT_EQ(selection.slots[1], 901);
    EXPECT_EQ(selectionListLength(selection), 2);
}

TEST(Menu, AcceleratorsAreCtrlAAndCtrlQOnly) {
    EXPECT_EQ(acceleratorCommand(1), CMD_ABOUT);
    EXPECT_EQ(acceleratorCommand(17), CMD_OK);
    // Control characters arrive as 1 for Ctrl+A and 17 for Ctrl+Q. The plain letters and the
    // neighbouring codes must give no command.
    for (int key : {int('a'), int('A'), int('q'), int('Q'), 3, 0, 2}) {
        EXPECT_FALSE(acceleratorCommand(key).has_value()) << key;
    }
}

TEST(Menu, ResultsViewsStackWithTheNewestOnTop) {
    MainWindowState state;
    EXPECT_EQ(state.topResultsView(), nullptr);
    state.pushResultsView({"first"});
    state.topResultsView()->setGeometry(1, 80);
    state.pushResultsView({"second", "more"});
    ASSERT_EQ(state.resultsViewCount(), 2);
    EXPECT_EQ(state.topResultsView()->lines().front(), "second");
    // A new view starts at its own first row.
    EXPECT_EQ(state.topResultsView()->top(), 0);
}

}  // namespace
}  // namespace brisquel
