/*
 * Runs the full-screen terminal window in which tests are picked, run and their results sent and
 * read. One loop draws, waits for a key or mouse event and turns it into a list or pane movement
 * or a command id; the pop-up menu has a nested loop that ends in the same command(). What is
 * drawn follows from running_, the topmost results view and whether a run is done. Messages pass
 * through a sink installed for the length of the loop, which opens a box or, during a run, stores
 * information texts for the frame.
 */
#include "app/ui/main_window.h"

#include <algorithm>

#include "app/ui/dialogs.h"
#include "app/ui/main_window_state.h"
#include "app/ui/terminal.h"
#include "core/results_store.h"
#include "core/results_view.h"
#include "platform/exit_status.h"
#include "platform/messages.h"
#include "upload/device_info.h"
#include "upload/upload.h"

namespace brisquel {
namespace {

constexpr const char* WINDOW_TITLE = "Brisquel";  // string 1

constexpr const char* SELECTION_KEYS =
    "Space tick  Up/Down PgUp/PgDn Home/End move  F2 More  ^A About  ^Q quit";
constexpr const char* AFTER_RUN_KEYS = "F2 More  ^A About  ^Q quit";
constexpr const char* RESULTS_KEYS =
    "Up/Down PgUp/PgDn Home/End scroll  F2 More  ^A About  ^Q quit";

constexpr const char* START_TEXT = "Please select\n\"More|Run the test\"\nto start the test!";
constexpr const char* UPLOAD_TEXT =
    "The results can only be seen after\nthey have been uploaded to the\nresults server. "
    "Please select\n\"More|Send result\"";

class MainWindow {
  public:
    explicit MainWindow(const MainWindowOptions& options) : options_(options) {}

    int run();

  private:
    int clientTop() const { return 1; }
    // The title, the key hints and the menu bar take three rows: of 24, rows 1 to 21 are client
    // area, 22 holds the hints and 23 the bar. At least one row is reported, so the divisions and
    // page steps stay usable on a tiny terminal.
    int clientHeight() const { return std::max(1, Terminal::rows() - 3); }
    int keysRow() const { return Terminal::rows() - 2; }
    int menuBarRow() const { return Terminal::rows() - 1; }
    // Used for drawing and for mouse hits alike, so the label and its clickable area start at the
    // same column.
    int rightSoftKeyCol() const { return std::max(0, Terminal::cols() - 6); }

    void drawFrame(const char* keys);
    void draw();
    void drawCheckList();
    void drawResultsView(ResultsPane& pane);
    void drawScrollBar(int top, int page, int total);
    void drawPopup(int selected);

    void handle(const KeyEvent& key);
    void handleMouse(const KeyEvent& key);
    void command(int id);
    void openPopup();
    void runTest();
    void sendResult();

    MainWindowOptions options_;
    MainWindowState state_;
    // Outlives a single upload, so the next login dialog can offer the same user and device names.
    LoginBuffers login_;
    std::string statusText_;
    // True only while runWithProgress() works; it selects the bare frame in draw() and makes the
    // message sink store Info texts.
    bool running_ = false;
    // Guidance that arrives while tests run: shown under the progress, never as a box that
    // would hold up the run.
    std::vector<std::string> runNotices_;
    // Ends the loop in run() at its next test; the command that sets it still returns normally
    // first.
    bool quit_ = false;
    int exitStatus_ = 0;
};

// Clears the whole screen, so callers draw their content after it. It doesn't present the result.
void MainWindow::drawFrame(const char* keys) {
    Terminal::clear();
    Terminal::hideCursor();
    Terminal::fill(0, 0, Terminal::cols(), ' ', TextStyle::Reverse);
    Terminal::text(0, 1, WINDOW_TITLE, -1, TextStyle::Reverse);
    Terminal::text(keysRow(), 0, keys, -1, TextStyle::Dim);
    Terminal::fill(menuBarRow(), 0, Terminal::cols(), ' ', TextStyle::Reverse);
    Terminal::text(menuBarRow(), 1, SOFT_KEY_LEFT_TEXT, -1, TextStyle::Reverse);
    Terminal::text(menuBarRow(), rightSoftKeyCol(), SOFT_KEY_RIGHT_TEXT, -1, TextStyle::Reverse);
    if (running_) {
        // Row 7, leaving the rows above it to the progress display. Wrapping is redone on each
        // call, so the notices fit the current width.
        int row = clientTop() + 6;
        for (const std::string& notice : runNotices_) {
            for (const std::string& line : wrapText(notice, std::max(1, Terminal::cols() - 4))) {
                Terminal::text(row++, 2, line, Terminal::cols() - 4, TextStyle::Dim);
            }
        }
    }
}

void MainWindow::drawScrollBar(int top, int page, int total) {
    const int col = Terminal::cols() - 1;
    // Nothing to scroll, or no column to spare beside the text.
    if (total <= page || col < 1) {
        return;
    }
    const int height = clientHeight();
    // With height and page 21 and total 84, the thumb is 441 / 84 = 5 rows. At the last top, 63,
    // it starts at 16 * 63 / 63 = 16 and so ends exactly on the bottom row, 20.
    const int thumb = std::max(1, height * page / total);
    const int maxTop = total - page;
    const int thumbTop = maxTop > 0 ? (height - thumb) * top / maxTop : 0;
    for (int row = 0; row < height; ++row) {
        const bool inThumb = row >= thumbTop && row < thumbTop + thumb;
        Terminal::text(clientTop() + row, col, inThumb ? "#" : "|", 1,
                       inThumb ? TextStyle::Bold : TextStyle::Dim);
    }
}

void MainWindow::drawCheckList() {
    CheckList& list = state_.checkList();
    // Set on every draw, so paging and scrolling follow a resized terminal.
    list.setPageSize(clientHeight());
    const auto& boxes = list.boxes();
    for (int row = 0; row < clientHeight(); ++row) {
        const int index = list.top() + row;
        if (index >= static_cast<int>(boxes.size())) {
            break;
        }
        const CheckBox& box = boxes[index];
        const std::string line =
            std::string(box.ticked ? "[x] " : "[ ] ") + std::to_string(box.id) + "  " + box.name;
        const bool atCursor = index == list.cursor();
        // The marker shows the cursor where reverse video does not (screen readers, captures).
        Terminal::text(clientTop() + row, 0, atCursor ? ">" : " ", 1);
        // Starting at column 1, a width of cols - 3 keeps the text clear of the scroll bar in the
        // last column.
        Terminal::text(clientTop() + row, 1, line, Terminal::cols() - 3,
                       atCursor ? TextStyle::Reverse : TextStyle::Normal);
    }
    drawScrollBar(list.top(), list.pageSize(), static_cast<int>(boxes.size()));
}

void MainWindow::drawResultsView(ResultsPane& pane) {
    // The geometry is set before rows and top are read, and one column is left for the scroll bar.
    pane.setGeometry(clientHeight(), Terminal::cols() - 1);
    const auto& lines = pane.rows();
    for (int row = 0; row < clientHeight(); ++row) {
        const int index = pane.top() + row;
        if (index >= static_cast<int>(lines.size())) {
            break;
        }
        Terminal::text(clientTop() + row, 0, lines[index], Terminal::cols() - 1);
    }
    drawScrollBar(pane.top(), pane.pageSize(), static_cast<int>(lines.size()));
}

// The order of the cases matters: a run hides everything else, and a results view covers the check
// list. Callers present the screen themselves, since a pop-up or box may still be drawn on top.
void MainWindow::draw() {
    ResultsPane* pane = state_.topResultsView();
    if (running_) {
        drawFrame(RUN_KEYS);
    } else if (pane != nullptr) {
        drawFrame(RESULTS_KEYS);
        drawResultsView(*pane);
    } else if (!state_.runDone()) {
        drawFrame(SELECTION_KEYS);
        drawCheckList();
    } else {
        drawFrame(AFTER_RUN_KEYS);
    }
    // Drawn last, as the frame would erase it.
    if (!statusText_.empty()) {
        Terminal::text(clientTop() + 1, 2, statusText_, Terminal::cols() - 4, TextStyle::Bold);
    }
}

// A `selected` of -1 matches no entry, so nothing is highlighted.
void MainWindow::drawPopup(int selected) {
    const auto& items = state_.menu().items();
    int width = 8;
    for (const MenuItem& item : items) {
        if (!item.separator()) {
            // The 4 covers a border and a blank on each side, matching the text drawn at left + 2
            // with width - 4.
            width = std::max(width, static_cast<int>(std::string(item.text).size()) + 4);
        }
    }
    const int height = static_cast<int>(items.size()) + 2;
    const int left = std::max(0, Terminal::cols() - width - 1);
    // Places the bottom border just above the menu bar: with the bar on row 23 and a height of 9,
    // the box covers rows 14 to 22.
    const int top = std::max(0, menuBarRow() - height);
    for (int row = top; row < top + height; ++row) {
        Terminal::fill(row, left, width, ' ');
    }
    Terminal::frame(top, left, height, width);
    for (size_t i = 0; i < items.size(); ++i) {
        const int row = top + 1 + static_cast<int>(i);
        const MenuItem& item = items[i];
        if (item.separator()) {
            Terminal::frameSeparator(row, left, width);
            continue;
        }
        TextStyle style = item.grayed ? TextStyle::Dim : TextStyle::Normal;
        if (static_cast<int>(i) == selected) {
            style = TextStyle::Reverse;
        }
        Terminal::fill(row, left + 1, width - 2, ' ', style);
        Terminal::text(row, left + 2, item.text, width - 4, style);
    }
}

void MainWindow::openPopup() {
    const PopupMenu& menu = state_.menu();
    // Empty when the menu offers nothing to select; the arrow keys then do nothing and Enter just
    // closes the pop-up.
    std::optional<int> selected = menu.firstSelectable();
    for (;;) {
        // The window is redrawn beneath the pop-up on each pass, which also repairs the screen
        // after a resize.
        draw();
        drawPopup(selected.value_or(-1));
        Terminal::present();
        const KeyEvent key = Terminal::read();
        const auto& items = menu.items();
        switch (key.type) {
            case KeyType::Up:
                if (selected) {
                    selected = menu.nextSelectable(*selected, -1);
                }
                break;
            case KeyType::Down:
                if (selected) {
                    selected = menu.nextSelectable(*selected, +1);
                }
                break;
            case KeyType::Enter:
                if (selected) {
                    command(items[*selected].command);
                }
                return;
            case KeyType::Escape:
            // A function key closes the pop-up, so F2 both opens and shuts it.
            case KeyType::Function:
                return;
            case KeyType::Char:
                // Character 3 is Ctrl-C: it leaves the program as in handle(), with the
                // interrupted status.
                if (key.character == 3) {
                    command(CMD_OK);
                    exitStatus_ = EXIT_INTERRUPTED;
                    return;
                }
                if (auto accelerated = acceleratorCommand(static_cast<int>(key.character))) {
                    command(*accelerated);
                    return;
                }
                break;
            case KeyType::Mouse: {
                // Releases and wheel turns must not choose an entry or close the pop-up.
                if (key.mouse != MouseAction::Press) {
                    break;
                }
                // Repeats the vertical layout of drawPopup() and must change with it. With the bar
                // on row 23 and 7 entries, the top border is on row 14, so a press on row 15 gives
                // index 0.
                const int height = static_cast<int>(items.size()) + 2;
                const int index = key.row - (std::max(0, menuBarRow() - height) + 1);
                if (index >= 0 && index < static_cast<int>(items.size()) &&
                    key.col >= Terminal::cols() - 24) {
                    if (items[index].selectable()) {
                        command(items[index].command);
                        return;
                    }
                    // A press on an entry that can't be selected leaves the pop-up open.
                    break;
                }
                return;  // a press elsewhere closes the pop-up
            }
            default:
                break;
        }
    }
}

// Shared by the accelerator keys, the menu bar and the pop-up. Commands that open a dialog or run
// tests return only when that is over.
void MainWindow::command(int id) {
    switch (id) {
        case CMD_SETTINGS:
            break;
        case CMD_RUN_TEST:
            // An accelerator is looked up by its character alone, so the menu is asked here
            // whether a run is still on offer.
            if (state_.menu().has(CMD_RUN_TEST)) {
                runTest();
            }
            break;
        case CMD_SEND_RESULT:
            sendResult();
            break;
        case CMD_HELP:
            helpDialog();
            break;
        case CMD_SELECT_ALL:
            state_.selectAll();
            break;
        case CMD_SELECT_NONE:
            state_.selectNone();
            break;
        case CMD_OK:
            quit_ = true;
            break;
        case CMD_ABOUT:
            aboutDialog();
            break;
        case CMD_MORE:
            openPopup();
            break;
        default:
            break;
    }
}

void MainWindow::runTest() {
    const SelectionList selection = state_.takeSelection();
    running_ = true;
    const int ran =
        runWithProgress(selection, options_.run, [this](const char* keys) { drawFrame(keys); });
    // Must be reset before showInfo() below, or the sink would store the text as a run notice
    // instead of opening a box.
    running_ = false;
    runNotices_.clear();
    // Done before the box opens, because the box repaints the window through draw(), which asks
    // runDone().
    state_.finishRun();
    if (ran == RUN_COMPLETED) {
        showInfo(UPLOAD_TEXT);
    }
}

void MainWindow::sendResult() {
    UploadSettings settings;
    settings.serverUrl = resolveServerUrl(options_.serverUrl);
    std::string warning;
    // Warns only if there is a results store and the address check reports no error, so a warning
    // isn't shown for an upload that lacks either.
    if (programResultsStore() != nullptr && checkServerUrl(settings.serverUrl, &warning).empty() &&
        !warning.empty()) {
        showInfo(warning);  // the password would travel unencrypted
    }
    // Called back from sendResults() when it needs a login. Cancel and a close request both return
    // false and leave `fields` untouched.
    LoginPrompt prompt = [this](const DeviceInfo& device, LoginFields& fields) {
        const int result = loginDialog(login_, loginDeviceName(device.deviceName));
        if (result != LOGIN_RESULT_OK) {
            return false;
        }
        fields.userName = login_.userName;
        fields.password = SecretText(login_.password);
        fields.deviceName = login_.deviceName;
        return true;
    };
    // The main loop stands still during the upload, so each status text has to draw and present
    // the window itself.
    StatusText status = [this](const std::string& text) {
        statusText_ = text;
        draw();
        Terminal::present();
    };
    const UploadOutcome outcome =
        sendResults(programResultsStore().get(), settings, prompt, status);
    // The names stay for the next upload; the password goes as soon as it has been used.
    wipePassword(login_);
    // Cleared before the outcome is shown, so a stale status doesn't remain behind its box.
    statusText_.clear();
    // The view is pushed first, so it is already the window's content when the outcome is reported
    // over it.
    if (outcome.showResultsView && programResultsStore() != nullptr) {
        state_.pushResultsView(resultsViewLines(*programResultsStore()));
    }
    showUploadOutcome(outcome);
}

void MainWindow::handleMouse(const KeyEvent& key) {
    ResultsPane* pane = state_.topResultsView();
    if (key.mouse == MouseAction::WheelUp || key.mouse == MouseAction::WheelDown) {
        // One wheel step moves three rows, in the results view if there is one, otherwise in the
        // check list.
        const int rows = key.mouse == MouseAction::WheelUp ? -3 : 3;
        if (pane != nullptr) {
            pane->scrollBy(rows);
        } else {
            state_.checkList().scrollBy(rows);
        }
        return;
    }
    // The bar is handled before the list, so a press there can't reach a check box. Its left 6
    // columns quit and the right ones open the pop-up; the middle does nothing.
    if (key.row == menuBarRow()) {
        if (key.col < 6) {
            command(CMD_OK);
        } else if (key.col >= rightSoftKeyCol()) {
            command(CMD_MORE);
        }
        return;
    }
    if (pane == nullptr && !state_.runDone()) {
        // Turns a screen row into a row of the list area: row 1 becomes 0, and the title row
        // becomes -1.
        state_.checkList().clickRow(key.row - clientTop());
    }
}

// Movement keys go to the topmost results view if there is one, else to the check list.
void MainWindow::handle(const KeyEvent& key) {
    ResultsPane* pane = state_.topResultsView();
    CheckList& list = state_.checkList();
    switch (key.type) {
        case KeyType::Up:
            // The void cast gives both branches of the conditional the same type, as the list's
            // move returns nothing.
            pane ? void(pane->scrollBy(-1)) : list.moveCursor(-1);
            break;
        case KeyType::Down:
            pane ? void(pane->scrollBy(1)) : list.moveCursor(1);
            break;
        case KeyType::PageUp:
            pane ? void(pane->scrollBy(-pane->pageSize())) : list.pageUp();
            break;
        case KeyType::PageDown:
            pane ? void(pane->scrollBy(pane->pageSize())) : list.pageDown();
            break;
        case KeyType::Home:
            pane ? void(pane->scrollHome()) : list.cursorHome();
            break;
        case KeyType::End:
            pane ? void(pane->scrollEnd()) : list.cursorEnd();
            break;
        case KeyType::Enter:
            if (pane == nullptr) {
                list.toggleCursor();
            }
            break;
        case KeyType::Function:
            // F10 opens the menu too, though the key hints name only F2.
            if (key.function == 2 || key.function == 10) {
                command(CMD_MORE);
            }
            break;
        case KeyType::Mouse:
            handleMouse(key);
            break;
        case KeyType::Char:
            // With a results view open, a space ticks nothing and falls through to the accelerator
            // lookup.
            if (key.character == ' ' && pane == nullptr) {
                list.toggleCursor();
            } else if (key.character == 3) {  // Ctrl-C
                quit_ = true;
                exitStatus_ = EXIT_INTERRUPTED;
            } else if (auto accelerated = acceleratorCommand(static_cast<int>(key.character))) {
                command(*accelerated);
            }
            break;
        default:
            break;
    }
}

int MainWindow::run() {
    // Installed before the first showInfo(), so that the start text already appears as a box in
    // this window.
    setMessageSink([this](MessageCaption caption, const std::string& text) {
        // Errors still open a box during a run; only Info texts are put aside.
        if (running_ && caption == MessageCaption::Info) {
            runNotices_.push_back(text);
            return;
        }
        // The box gets draw() as its painter, so it can restore the window behind it.
        messageBox(caption, text, [this] { draw(); });
    });
    draw();
    showInfo(START_TEXT);
    while (!quit_) {
        draw();
        Terminal::present();
        handle(Terminal::read());
    }
    // The sink captures `this`, so it is removed before the window object goes out of scope in
    // runMainWindow().
    setMessageSink({});
    return exitStatus_;
}

}  // namespace

int runMainWindow(const MainWindowOptions& options) {
    MainWindow window(options);
    return window.run();
}

}  // namespace brisquel
