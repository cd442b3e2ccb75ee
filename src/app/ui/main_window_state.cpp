/*
 * Carries the window's state across its single run: the ticked ids are taken out before the runner
 * starts, and finishing drops the commands that only apply before it.
 */
#include "app/ui/main_window_state.h"

namespace brisquel {

MainWindowState::MainWindowState()
    : checkList_(CheckList::fromCatalogue()), menu_(PopupMenu::more()) {}

SelectionList MainWindowState::takeSelection() {
    SelectionList selection;
    checkList_.takeSelection(selection.slots);
    return selection;
}

void MainWindowState::finishRun() {
    runDone_ = true;
    menu_.remove(CMD_SELECT_ALL);
    menu_.remove(CMD_SELECT_NONE);
    menu_.remove(CMD_RUN_TEST);
}

void MainWindowState::pushResultsView(std::vector<std::string> lines) {
    views_.emplace_back(std::move(lines));
}

// The pointer is good until the next pushResultsView, which may move the vector's elements.
ResultsPane* MainWindowState::topResultsView() {
    return views_.empty() ? nullptr : &views_.back();
}

}  // namespace brisquel
