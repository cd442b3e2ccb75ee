// A read-only, scrollable pane of text lines: the results view after an accepted upload.
#pragma once

#include <string>
#include <vector>

namespace brisquel {

class ResultsPane {
  public:
    explicit ResultsPane(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    const std::vector<std::string>& lines() const { return lines_; }
    int top() const { return top_; }
    void setPageSize(int rows);
    int pageSize() const { return page_; }

    // Each returns whether the view moved.
    bool scrollBy(int rows);
    bool scrollHome();
    bool scrollEnd();
    int maxTop() const;

  private:
    std::vector<std::string> lines_;
    int top_ = 0;  // a new view starts at its first line
    int page_ = 1;
};

}  // namespace brisquel
