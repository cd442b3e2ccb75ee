/*
 * Holds the ticks, the cursor and the scroll offset of a scrolling list. Cursor and page moves
 * change cursor_ or top_ without checking the range first, then let clampTop and keepCursorVisible
 * bring both back, so a new kind of move must end the same way. takeSelection turns the ticks into
 * an id list and leaves the object empty.
 */
#include "app/ui/check_list.h"

#include <algorithm>

#include "core/catalogue.h"

namespace brisquel {

CheckList CheckList::fromCatalogue() {
    CheckList list;
    for (const CatalogueEntry& entry : catalogueTests()) {
        list.boxes_.push_back(CheckBox{entry.id, entry.name, false});
    }
    list.selectAll();
    return list;
}

void CheckList::selectAll() {
    for (CheckBox& box : boxes_) {
        box.ticked = true;
    }
}

void CheckList::selectNone() {
    for (CheckBox& box : boxes_) {
        box.ticked = false;
    }
}

void CheckList::toggle(int index) {
    if (index >= 0 && index < static_cast<int>(boxes_.size())) {
        boxes_[index].ticked = !boxes_[index].ticked;
    }
}

void CheckList::setPageSize(int rows) {
    page_ = std::max(1, rows);
    clampTop();
    keepCursorVisible();
}

int CheckList::maxTop() const {
    return std::max(0, static_cast<int>(boxes_.size()) - page_);
}

void CheckList::clampTop() {
    top_ = std::clamp(top_, 0, maxTop());
}

void CheckList::keepCursorVisible() {
    if (boxes_.empty()) {
        cursor_ = 0;
        top_ = 0;
        return;
    }
    cursor_ = std::clamp(cursor_, 0, static_cast<int>(boxes_.size()) - 1);
    if (cursor_ < top_) {
        top_ = cursor_;
    } else if (cursor_ >= top_ + page_) {
        // Scrolls just far enough to put the cursor on the last visible row: with page_ 10 and
        // cursor_ 12, top_ becomes 3 and rows 3 to 12 show.
        top_ = cursor_ - page_ + 1;
    }
    clampTop();
}

void CheckList::moveCursor(int delta) {
    cursor_ += delta;
    keepCursorVisible();
}

void CheckList::cursorHome() {
    cursor_ = 0;
    keepCursorVisible();
}

void CheckList::cursorEnd() {
    // An empty list gives -1 here, which keepCursorVisible turns back into 0.
    cursor_ = static_cast<int>(boxes_.size()) - 1;
    keepCursorVisible();
}

// A page moves the view and the cursor together, so the cursor keeps its place on screen
// until an end of the list is reached.
void CheckList::pageUp() {
    top_ -= page_;
    clampTop();
    cursor_ = std::max(0, cursor_ - page_);
    keepCursorVisible();
}

void CheckList::pageDown() {
    top_ += page_;
    clampTop();
    cursor_ = std::min(static_cast<int>(boxes_.size()) - 1, cursor_ + page_);
    keepCursorVisible();
}

bool CheckList::clickRow(int row) {
    const int index = top_ + row;
    if (row < 0 || row >= page_ || index >= static_cast<int>(boxes_.size())) {
        return false;
    }
    cursor_ = index;
    toggle(index);
    return true;
}

bool CheckList::scrollBy(int rows) {
    const int before = top_;
    top_ += rows;
    clampTop();
    // With no boxes the upper bound below would be -1, under the lower bound 0, and std::clamp is
    // undefined for such a range.
    if (!boxes_.empty()) {
        cursor_ =
            std::clamp(cursor_, top_, std::min(top_ + page_, static_cast<int>(boxes_.size())) - 1);
    }
    return top_ != before;
}

// A selection of 4 slots takes the first three ticked ids; later ones are left out.
void CheckList::takeSelection(std::span<TestId> selection) {
    std::fill(selection.begin(), selection.end(), TEST_LIST_END);
    size_t next = 0;
    for (const CheckBox& box : boxes_) {
        // The last slot always keeps the end mark, so the list ends.
        if (box.ticked && next + 1 < selection.size()) {
            selection[next++] = box.id;
        }
    }
    boxes_.clear();
    cursor_ = 0;
    top_ = 0;
}

}  // namespace brisquel
