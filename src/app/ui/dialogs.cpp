/*
 * Runs the modal dialogs: each loop redraws the whole picture, presents it, waits for one event
 * and either returns a result or goes round again. Positions come from the dialog templates,
 * converted to cells that count from CLIENT_ROW, and the same rectangles serve drawing and mouse
 * hits. The login dialog keeps its state in a LoginForm and puts messageBox on top of itself when
 * the form refuses to submit, passing its own drawing function as the background.
 */
#include "app/ui/dialogs.h"

#include <algorithm>

#include "app/ui/dialog_layout.h"
#include "app/ui/terminal.h"

namespace brisquel {
namespace {

constexpr int DIALOG_RESULT_OK = 1;
constexpr int DIALOG_RESULT_CLOSE = 16;
constexpr const char* DONE_BUTTON = "[OK]";

// Dialogs fill the screen: a caption row with the done button on its right, the controls
// below it, and the keys on the last row.
constexpr int CLIENT_ROW = 1;

// The button is 4 cells wide and leaves one free column at the right edge: on 80 columns it covers
// 75 to 78. A very narrow terminal puts it at column 0.
int doneButtonCol() {
    return std::max(0, Terminal::cols() - 5);
}

void drawDialogFrame(const char* caption, const char* keys) {
    Terminal::clear();
    Terminal::fill(0, 0, Terminal::cols(), ' ', TextStyle::Reverse);
    // Starting at column 1 with cols - 7 cells, the caption ends at column 73 of 80, one short of
    // the button at 75.
    Terminal::text(0, 1, caption, Terminal::cols() - 7, TextStyle::Reverse);
    Terminal::text(0, doneButtonCol(), DONE_BUTTON, -1, TextStyle::Reverse);
    Terminal::text(Terminal::rows() - 1, 0, keys, -1, TextStyle::Dim);
}

bool hitsDoneButton(const KeyEvent& key) {
    // The 4 is the length of DONE_BUTTON and must change with it.
    return key.type == KeyType::Mouse && key.mouse == MouseAction::Press && key.row == 0 &&
           key.col >= doneButtonCol() && key.col < doneButtonCol() + 4;
}

// Mouse rows count from the top of the screen, rect rows from below the caption, hence the
// CLIENT_ROW offset. The right and bottom edges are exclusive, so neighbouring rectangles do not
// share a cell.
bool hitsRect(const KeyEvent& key, const CellRect& rect) {
    return key.type == KeyType::Mouse && key.mouse == MouseAction::Press &&
           key.row >= CLIENT_ROW + rect.row && key.row < CLIENT_ROW + rect.row + rect.height &&
           key.col >= rect.col && key.col < rect.col + rect.width;
}

void drawLabel(const DialogControl& control) {
    const CellRect rect = cellsFromDialogUnits(control);
    int row = CLIENT_ROW + rect.row;
    size_t start = 0;
    // A label longer than its place runs on to the screen edge rather than lose words.
    while (start <= control.text.size()) {
        const size_t end = control.text.find('\n', start);
        // On the last line end is npos; end - start is then still larger than what is left, and
        // substr stops at the end of the text.
        const std::string line = control.text.substr(start, end - start);
        Terminal::text(row++, rect.col, line);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

void drawIcon(const DialogControl& control) {
    const CellRect rect = cellsFromDialogUnits(control);
    Terminal::text(CLIENT_ROW + rect.row, rect.col, " /\\ ", 5, TextStyle::Bold);
    Terminal::text(CLIENT_ROW + rect.row + 1, rect.col, "/__\\", 5, TextStyle::Bold);
}

void drawButton(const CellRect& rect, const std::string& text, bool focused) {
    std::string shown = "[ " + text + " ]";
    // Centres the text in its place: "[ Cancel ]" takes 10 of 12 cells and starts one cell in, "[
    // Send ]" takes 8 and starts two in.
    const int pad = std::max(0, (rect.width - static_cast<int>(shown.size())) / 2);
    Terminal::text(CLIENT_ROW + rect.row, rect.col + pad, shown, rect.width,
                   focused ? TextStyle::Reverse : TextStyle::Normal);
}

void drawControls(const DialogLayout& layout) {
    for (const DialogControl& control : layout.controls()) {
        if (control.kind == ControlKind::Label) {
            drawLabel(control);
        } else if (control.kind == ControlKind::Icon) {
            drawIcon(control);
        }
    }
}

// About and Help share their key handling: OK ends with 1, Escape (the close request)
// with 16.
int runInfoDialog(const DialogTemplate& source, bool followsShape) {
    DialogLayout layout(source);
    for (;;) {
        // The shape is judged anew on every pass, so the layout follows a changed terminal size at
        // the next redraw. The sizes start at 0, which makes terminalIsPortrait go by cells if
        // pixelSize leaves them alone.
        if (followsShape) {
            int pixelWidth = 0;
            int pixelHeight = 0;
            Terminal::pixelSize(pixelWidth, pixelHeight);
            aboutRelayout(layout, terminalIsPortrait(Terminal::cols(), Terminal::rows(), pixelWidth,
                                                     pixelHeight));
        }
        drawDialogFrame(source.caption, "Enter: OK   Esc: close");
        drawControls(layout);
        Terminal::present();
        const KeyEvent key = Terminal::read();
        if (key.type == KeyType::Enter || (key.type == KeyType::Char && key.character == ' ') ||
            hitsDoneButton(key)) {
            return DIALOG_RESULT_OK;
        }
        if (key.type == KeyType::Escape) {
            return DIALOG_RESULT_CLOSE;
        }
    }
}

struct LoginPlaces {
    CellRect fields[3];
    CellRect send;
    CellRect cancel;
};

// Each id looked up here must exist in loginTemplate, because find's result is dereferenced
// directly. The Focus values of the three text fields serve as indexes into fields, so they must
// stay within 0 to 2.
LoginPlaces loginPlaces() {
    LoginPlaces places;
    DialogLayout layout(loginTemplate());
    places.fields[LoginForm::USER_NAME] = cellsFromDialogUnits(*layout.find(1001));
    places.fields[LoginForm::PASSWORD] = cellsFromDialogUnits(*layout.find(1002));
    places.fields[LoginForm::DEVICE_NAME] = cellsFromDialogUnits(*layout.find(1005));
    places.send = cellsFromDialogUnits(*layout.find(1006));
    places.cancel = cellsFromDialogUnits(*layout.find(1007));
    return places;
}

void drawLogin(const LoginForm& form, const LoginPlaces& places) {
    drawDialogFrame(loginTemplate().caption, "Tab/arrows: next field   Enter: Send   Esc: close");
    for (const DialogControl& control : loginTemplate().controls) {
        if (control.kind == ControlKind::Label) {
            drawLabel(control);
        }
    }
    int cursorRow = -1;
    int cursorCol = -1;
    for (int which = LoginForm::USER_NAME; which <= LoginForm::DEVICE_NAME; ++which) {
        const auto focus = static_cast<LoginForm::Focus>(which);
        const CellRect& rect = places.fields[which];
        // One cell is kept free for the cursor behind the text. The user name field is 23 cells
        // wide, so 25 characters show their last 22 and the cursor stands on the field's last
        // cell.
        const int room = std::max(1, rect.width - 1);
        std::u32string shown = form.shown(focus);
        // The field scrolls horizontally: its end stays in view.
        if (static_cast<int>(shown.size()) > room) {
            shown = shown.substr(shown.size() - room);
        }
        const int row = CLIENT_ROW + rect.row;
        // Underscores mark the field where the terminal shows no underline.
        Terminal::fill(row, rect.col, rect.width, '_', TextStyle::Dim);
        Terminal::text(row, rect.col, shown, rect.width, TextStyle::Underline);
        if (form.focus() == focus) {
            cursorRow = row;
            cursorCol = rect.col + static_cast<int>(shown.size());
        }
    }
    drawButton(places.send, "Send", form.focus() == LoginForm::SEND_BUTTON);
    drawButton(places.cancel, "Cancel", form.focus() == LoginForm::CANCEL_BUTTON);
    // cursorRow is still -1 when a button has the focus; there is no place to type then, so the
    // cursor is hidden.
    if (cursorRow >= 0) {
        Terminal::showCursorAt(cursorRow, cursorCol);
    } else {
        Terminal::hideCursor();
    }
}

}  // namespace

// Cuts at a fixed width without looking for spaces and counts bytes, not characters. "abcdef\n\nx"
// at width 4 gives "abcd", "ef", "" and "x".
std::vector<std::string> wrapText(const std::string& text, int width) {
    std::vector<std::string> lines;
    // A width of 0 would erase nothing in the inner loop, which would then never end.
    width = std::max(1, width);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        // The body runs before the test so that an empty line still yields an entry and blank
        // lines survive.
        do {
            lines.push_back(line.substr(0, static_cast<size_t>(width)));
            line.erase(0, std::min(line.size(), static_cast<size_t>(width)));
        } while (!line.empty());
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

void messageBox(MessageCaption caption, const std::string& text, const Painter& behind) {
    const bool wasOpen = Terminal::isOpen();
    // Without an open terminal the call returns at once: nothing is drawn and no key is awaited.
    if (!wasOpen) {
        return;
    }
    for (;;) {
        // The background is repainted on every pass, before the box, so that a box drawn earlier
        // at another size or place is covered again.
        if (behind) {
            behind();
        }
        const int cols = Terminal::cols();
        const int rows = Terminal::rows();
        // The 6 columns are the margin, 3 on each side, that the text position left + 3 and the
        // limit width - 6 below rely on.
        const std::vector<std::string> lines = wrapText(text, std::max(1, cols - 6));
        int width = 12;
        for (const std::string& line : lines) {
            width = std::max(width, static_cast<int>(line.size()) + 6);
        }
        width = std::min(width, cols);
        // The 5 extra rows are the two borders, a blank row above the text, another below it and
        // the button row. One line of text gives height 6, with the text on top + 2 and the button
        // on top + 4.
        const int height = std::min(rows, static_cast<int>(lines.size()) + 5);
        const int top = std::max(0, (rows - height) / 2);
        const int left = std::max(0, (cols - width) / 2);
        for (int row = top; row < top + height; ++row) {
            Terminal::fill(row, left, width, ' ');
        }
        Terminal::frame(top, left, height, width);
        Terminal::text(top, left + 2, std::string(" ") + messageCaptionText(caption) + " ",
                       width - 4, TextStyle::Bold);
        for (size_t i = 0; i < lines.size(); ++i) {
            Terminal::text(top + 2 + static_cast<int>(i), left + 3, lines[i], width - 6);
        }
        const int okRow = top + height - 2;
        const int okCol = left + (width - 6) / 2;
        // Drawn after the text, so the button stays on top when height was cut to the screen and a
        // text line falls on its row.
        Terminal::text(okRow, okCol, "[ OK ]", 6, TextStyle::Reverse);
        Terminal::hideCursor();
        Terminal::present();
        const KeyEvent key = Terminal::read();
        const bool clickedOk = key.type == KeyType::Mouse && key.mouse == MouseAction::Press &&
                               key.row == okRow && key.col >= okCol && key.col < okCol + 6;
        if (key.type == KeyType::Enter || key.type == KeyType::Escape ||
            (key.type == KeyType::Char &&
             (key.character == ' ' || key.character == 'o' || key.character == 'O')) ||
            clickedOk) {
            return;
        }
    }
}

int loginDialog(LoginBuffers& buffers, const std::string& deviceName) {
    LoginForm form(buffers, deviceName);
    // Computed once, since the login places depend only on the template and not on the terminal's
    // size.
    const LoginPlaces places = loginPlaces();
    for (;;) {
        drawLogin(form, places);
        Terminal::present();
        const KeyEvent key = Terminal::read();
        bool send = false;
        switch (key.type) {
            case KeyType::Tab:
            case KeyType::Down:
                form.focusNext();
                break;
            case KeyType::BackTab:
            case KeyType::Up:
                form.focusPrevious();
                break;
            case KeyType::Escape:
                // drawLogin may have left the cursor showing in a field, so every way out of this
                // dialog hides it first.
                Terminal::hideCursor();
                return LOGIN_RESULT_CLOSE;
            case KeyType::Enter:
                if (form.focus() == LoginForm::CANCEL_BUTTON) {
                    Terminal::hideCursor();
                    return LOGIN_RESULT_CANCEL;
                }
                // Enter sends from a text field too, not just from the Send button; Tab or the
                // arrows change fields.
                send = true;
                break;
            case KeyType::Backspace:
                form.backspace();
                break;
            case KeyType::Char:
                // Space presses a focused button, but in a text field it is an ordinary character
                // and reaches form.type below.
                if (key.character == ' ' && form.focus() == LoginForm::CANCEL_BUTTON) {
                    Terminal::hideCursor();
                    return LOGIN_RESULT_CANCEL;
                }
                if (key.character == ' ' && form.focus() == LoginForm::SEND_BUTTON) {
                    send = true;
                } else {
                    form.type(key.character);
                }
                break;
            case KeyType::Mouse:
                // The done button in the caption counts as Send here, so it goes through the same
                // submit check.
                if (hitsDoneButton(key) || hitsRect(key, places.send)) {
                    send = true;
                } else if (hitsRect(key, places.cancel)) {
                    Terminal::hideCursor();
                    return LOGIN_RESULT_CANCEL;
                }
                // A click in a field only moves the focus. The fields share no cells with the
                // buttons, so this loop changes nothing after a hit on one of those.
                for (int which = LoginForm::USER_NAME; which <= LoginForm::DEVICE_NAME; ++which) {
                    if (hitsRect(key, places.fields[which])) {
                        form.setFocus(static_cast<LoginForm::Focus>(which));
                    }
                }
                break;
            default:
                break;
        }
        // Enter, Space and the mouse all meet here, so the form is checked in one place. When
        // submit returns false the message appears over the login picture, and the loop goes on
        // with the same form.
        if (send) {
            if (form.submit(buffers)) {
                Terminal::hideCursor();
                return LOGIN_RESULT_OK;
            }
            Terminal::hideCursor();
            messageBox(MessageCaption::Info, "Please fill all fields",
                       [&form, &places] { drawLogin(form, places); });
        }
    }
}

int aboutDialog() {
    // The controls come from the portrait template, but the first pass of the loop already applies
    // the landscape places if the terminal is wide.
    return runInfoDialog(aboutPortraitTemplate(), true);
}

// Help keeps its own layout on a resize: it has none of the About controls to move.
int helpDialog() {
    return runInfoDialog(helpTemplate(), false);
}

}  // namespace brisquel
