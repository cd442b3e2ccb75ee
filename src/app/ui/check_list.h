// The main window's check list: one box per catalogue test (its TestId, name and tick), a
// cursor and a scroll position measured in rows. Knows nothing of the terminal.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/test_id.h"

namespace brisquel {

struct CheckBox {
    TestId id = 0;
    std::string name;
    bool ticked = false;
};

class CheckList {
  public:
    // The 37 catalogue tests in catalogue order, all ticked.
    static CheckList fromCatalogue();

    const std::vector<CheckBox>& boxes() const { return boxes_; }
    bool empty() const { return boxes_.empty(); }
    int cursor() const { return cursor_; }
    int top() const { return top_; }
    int pageSize() const { return page_; }

    void selectAll();
    void selectNone();
    void toggle(int index);
    void toggleCursor() { toggle(cursor_); }

    // The visible height in rows; keeps the cursor in view.
    void setPageSize(int rows);

    // Cursor moves; the view follows the cursor.
    void moveCursor(int delta);
    void cursorHome();
    void cursorEnd();
    void pageUp();
    void pageDown();
    // Click on a visible row (0 = first visible); false when no box is there.
    bool clickRow(int row);

    // Scrolls the view alone (mouse wheel); the cursor is pulled into view. Returns whether
    // the position moved: at either end a further request scrolls nothing.
    bool scrollBy(int rows);
    int maxTop() const;

    // Fills every slot of `selection` with TEST_LIST_END, writes the ticked ids from the first
    // slot on in check-list order, then removes every box, ticked or not.
    void takeSelection(std::span<TestId> selection);

  private:
    void keepCursorVisible();
    void clampTop();

    std::vector<CheckBox> boxes_;
    int cursor_ = 0;
    int top_ = 0;
    int page_ = 1;
};

}  // namespace brisquel
