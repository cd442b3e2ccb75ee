// A read-only, scrollable pane of text lines: the results view after an accepted upload.
// Lines longer than the pane is wide wrap at blanks, as in a multi-line text control, so the
// extension strings can be read whole. Scrolling counts rows on screen.
#pragma once

#include <string>
#include <vector>

namespace brisquel {

class ResultsPane {
  public:
    explicit ResultsPane(std::vector<std::string> lines);

    const std::vector<std::string>& lines() const { return lines_; }
    // The rows on screen for the last geometry, wrapped lines split up.
    const std::vector<std::string>& rows() const { return rows_; }
    int top() const { return top_; }
    int pageSize() const { return page_; }

    // Visible height and width in cells; keeps the first visible line's place.
    void setGeometry(int rows, int width);

    // Each returns whether the view moved.
    bool scrollBy(int rows);
    bool scrollHome();
    bool scrollEnd();
    int maxTop() const;

  private:
    std::vector<std::string> lines_;
    std::vector<std::string> rows_;
    std::vector<int> rowLine_;  // the line each row belongs to
    int top_ = 0;               // a new view starts at its first line
    int page_ = 1;
    int width_ = 0;  // 0: not wrapped
};

// `line` cut into pieces of at most `width` characters, at the last blank where there is one.
std::vector<std::string> wrapLine(const std::string& line, int width);

}  // namespace brisquel
