// What the main window holds between key presses: the check list, the "More" pop-up, whether
// the one run of this start has happened, and the results views stacked by accepted uploads.
// No terminal needed.
#pragma once

#include <vector>

#include "app/ui/check_list.h"
#include "app/ui/menu.h"
#include "app/ui/results_pane.h"
#include "core/runner.h"

namespace brisquel {

class MainWindowState {
  public:
    MainWindowState();

    CheckList& checkList() { return checkList_; }
    const CheckList& checkList() const { return checkList_; }
    const PopupMenu& menu() const { return menu_; }
    bool runDone() const { return runDone_; }

    // "Select all" / "Select none".
    void selectAll() { checkList_.selectAll(); }
    void selectNone() { checkList_.selectNone(); }

    // "Run the test", before the runner: the ticked ids in check-list order, the boxes gone.
    SelectionList takeSelection();
    // After the runner, whatever it returned: the run cannot be started again.
    void finishRun();

    // Every accepted upload puts another view on top; the last one is the one shown.
    void pushResultsView(std::vector<std::string> lines);
    ResultsPane* topResultsView();
    int resultsViewCount() const { return static_cast<int>(views_.size()); }

  private:
    CheckList checkList_;
    PopupMenu menu_;
    bool runDone_ = false;
    std::vector<ResultsPane> views_;
};

}  // namespace brisquel
