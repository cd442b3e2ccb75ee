/*
 * Turns text lines into screen rows for a given width and keeps the scroll position inside them.
 * Each row remembers its source line, so a new width can re-wrap everything and still find the
 * line that was on top.
 */
#include "app/ui/results_pane.h"

#include <algorithm>

namespace brisquel {

ResultsPane::ResultsPane(std::vector<std::string> lines) : lines_(std::move(lines)) {
    setGeometry(1, 0);
}

std::vector<std::string> wrapLine(const std::string& line, int width) {
    if (width <= 0 || static_cast<int>(line.size()) <= width) {
        return {line};
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    const size_t room = static_cast<size_t>(width);
    while (line.size() - start > room) {
        // The search includes the position just past the room, so "abc def" at width 3 finds the
        // blank at 3 and gives "abc" and "def".
        size_t cut = line.rfind(' ', start + room);
        // Without a usable blank the word is cut at the full width; this also keeps `start` moving
        // forward.
        if (cut == std::string::npos || cut <= start) {
            pieces.push_back(line.substr(start, room));
            start += room;
            continue;
        }
        pieces.push_back(line.substr(start, cut - start));
        start = cut + 1;
    }
    pieces.push_back(line.substr(start));
    return pieces;
}

void ResultsPane::setGeometry(int rows, int width) {
    // Must be read before rowLine_ is rebuilt, because top_ counts rows of the old wrapping.
    const int firstLine =
        rowLine_.empty() ? 0 : rowLine_[std::min<size_t>(top_, rowLine_.size() - 1)];
    page_ = std::max(1, rows);
    if (width != width_ || rows_.empty()) {
        width_ = width;
        rows_.clear();
        rowLine_.clear();
        for (size_t i = 0; i < lines_.size(); ++i) {
            for (std::string& piece : wrapLine(lines_[i], width_)) {
                rows_.push_back(std::move(piece));
                rowLine_.push_back(static_cast<int>(i));
            }
        }
        const auto found = std::find(rowLine_.begin(), rowLine_.end(), firstLine);
        top_ = found == rowLine_.end() ? 0 : static_cast<int>(found - rowLine_.begin());
    }
    top_ = std::clamp(top_, 0, maxTop());
}

int ResultsPane::maxTop() const {
    return std::max(0, static_cast<int>(rows_.size()) - page_);
}

bool ResultsPane::scrollBy(int rows) {
    const int before = top_;
    top_ = std::clamp(top_ + rows, 0, maxTop());
    return top_ != before;
}

bool ResultsPane::scrollHome() {
    return scrollBy(-top_);
}

bool ResultsPane::scrollEnd() {
    return scrollBy(maxTop() - top_);
}

}  // namespace brisquel
