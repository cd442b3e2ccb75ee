#include "app/ui/results_pane.h"

#include <algorithm>

namespace brisquel {

void ResultsPane::setPageSize(int rows) {
    page_ = std::max(1, rows);
    top_ = std::clamp(top_, 0, maxTop());
}

int ResultsPane::maxTop() const {
    return std::max(0, static_cast<int>(lines_.size()) - page_);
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
