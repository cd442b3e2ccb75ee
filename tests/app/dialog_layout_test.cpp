/*
 * Checks the dialog geometry as plain calculation, without a terminal. The shape of the terminal
 * decides between portrait and landscape, a relayout moves the controls of a dialog by their ids,
 * and dialog units are turned into character cells. The last test joins these steps: it converts
 * the login template's controls to cells and makes sure that rounding does not push one onto
 * another.
 */
#include "app/ui/dialog_layout.h"

#include <gtest/gtest.h>

namespace brisquel {
namespace {

TEST(DialogLayout, TerminalShape) {
    struct Case {
        int cols, rows, pixelWidth, pixelHeight;
        bool portrait;
    };
    // Without pixel sizes a cell counts as twice as tall as wide: 30 rows weigh 60 against 60
    // columns and are not taller, 31 rows weigh 62 and are.
    const Case cases[] = {
        {80, 24, 0, 0, false},     // the usual terminal is wide
        {40, 60, 0, 0, true},      // a tall pane
        {60, 30, 0, 0, false},     // square in cells is wide in pixels: cells are tall
        {60, 31, 0, 0, true},      // just taller than wide
        {80, 24, 480, 640, true},  // reported pixels win
        {80, 24, 640, 0, false},   // half a pixel size is ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalIsPortrait(c.cols, c.rows, c.pixelWidth, c.pixelHeight), c.portrait)
            << c.cols << "x" << c.rows << " px " << c.pixelWidth << "x" << c.pixelHeight;
    }
}

TEST(DialogLayout, AboutStartsPortraitAndTakesTheLandscapePlacesAndTexts) {
    DialogLayout about(aboutPortraitTemplate());
    // The dialog is built from the portrait template, then false gives it the landscape places and
    // texts.
    aboutRelayout(about, false);
    ASSERT_NE(about.find(202), nullptr);
    EXPECT_EQ(about.find(202)->text, "Brisquel Version 1.0");
    EXPECT_EQ(about.find(202)->x, 35);
    EXPECT_EQ(about.find(202)->y, 7);
    EXPECT_EQ(about.find(203)->x, 35);
    EXPECT_EQ(about.find(203)->y, 18);
    // Label 204 and the icon are not in the landscape template: they stay where they were.
    EXPECT_EQ(about.find(204)->text, "Cross platform OpenGL ES Benchmark");
    EXPECT_EQ(about.find(204)->y, 56);
    EXPECT_EQ(about.find(CONTROL_ID_NONE)->x, 12);
    EXPECT_EQ(about.find(201), nullptr) << "the landscape icon id is not created";

    // Going back on the same object restores the portrait texts and places, so a relayout loses
    // nothing.
    aboutRelayout(about, true);
    EXPECT_EQ(about.find(202)->text, "Brisquel 1.01");
    EXPECT_EQ(about.find(202)->x, 7);
    EXPECT_EQ(about.find(202)->y, 43);
    EXPECT_EQ(about.find(203)->y, 72);
}

TEST(DialogLayout, CellsAreFourByEightDialogUnits) {
    struct Case {
        DialogControl control;
        CellRect cells;
    };
    // Positions and sizes are divided by 4 across and 8 down and rounded down: 31/4 gives column
    // 7, 29/8 row 3, 92/4 width 23, 14/8 height 1. A size that would round to 0 becomes 1, as for
    // the 2 by 3 label.
    const Case cases[] = {
        {{1001, ControlKind::Edit, 31, 29, 92, 14, ""}, {7, 3, 23, 1}},
        {{1006, ControlKind::Button, 87, 124, 50, 14, "Send"}, {21, 15, 12, 1}},
        {{CONTROL_ID_NONE, ControlKind::Label, 0, 0, 2, 3, ""}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const CellRect cells = cellsFromDialogUnits(c.control);
        EXPECT_EQ(cells.col, c.cells.col);
        EXPECT_EQ(cells.row, c.cells.row);
        EXPECT_EQ(cells.width, c.cells.width);
        EXPECT_EQ(cells.height, c.cells.height);
    }
}

TEST(DialogLayout, LoginControlsDoNotOverlap) {
    const DialogLayout login(loginTemplate());
    const int ids[] = {1001, 1002, 1005, 1006, 1007};
    for (int a : ids) {
        for (int b : ids) {
            // Takes each pair once and skips a control against itself.
            if (a >= b) {
                continue;
            }
            const CellRect ra = cellsFromDialogUnits(*login.find(a));
            const CellRect rb = cellsFromDialogUnits(*login.find(b));
            // Two rectangles are apart when one ends at or before the start of the other, in rows
            // or in columns. Start plus size is the first cell past the end, so touching edges are
            // allowed.
            const bool apart = ra.row + ra.height <= rb.row || rb.row + rb.height <= ra.row ||
                               ra.col + ra.width <= rb.col || rb.col + rb.width <= ra.col;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    }
}

}  // namespace
}  // namespace brisquel
