/*
 * Wraps one process-wide curses screen in static calls: drawing fills curses' buffer until present
 * shows it, and read turns keys and mouse into events. open comes first; it saves the terminal
 * modes and prepares an escape sequence. close, the exit hook and the fatal signal handler then
 * share that state to give the terminal back, with gOpen telling them whether there is anything to
 * restore.
 */
#include "app/ui/terminal.h"

#include <curses.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "app/ui/login_form.h"

namespace brisquel {
namespace {

bool gOpen = false;
bool gHaveSavedModes = false;
termios gSavedModes{};
// What a fatal signal writes to put the screen back, prepared while it is safe to do so.
char gRestoreSequence[256] = {};
// Bytes in use, without a terminating zero; the signal handler writes exactly this many.
size_t gRestoreLength = 0;

// SIGINT and SIGQUIT are listed although raw mode stops the keyboard from raising them: another
// process can still send them.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL, SIGABRT,
                                 SIGTERM, SIGHUP, SIGQUIT, SIGINT};

void appendRestore(const char* capability) {
    // tigetstr answers null for a capability the terminal lacks and (char*)-1 for a name that is
    // not a string capability.
    if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) {
        return;
    }
    const size_t length = std::strlen(capability);
    // A piece that does not fit is left out whole, since half an escape sequence would garble the
    // screen.
    if (gRestoreLength + length < sizeof(gRestoreSequence)) {
        std::memcpy(gRestoreSequence + gRestoreLength, capability, length);
        gRestoreLength += length;
    }
}

// Only async-signal-safe calls: the saved terminal modes and the prepared escape sequence.
void restoreFromSignal(int signalNumber) {
    if (gOpen) {
        if (gRestoreLength > 0) {
            [[maybe_unused]] ssize_t written =
                ::write(STDOUT_FILENO, gRestoreSequence, gRestoreLength);
        }
        if (gHaveSavedModes) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
        }
        gOpen = false;
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void installSignalHandlers() {
    for (int signalNumber : FATAL_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = restoreFromSignal;
        sigemptyset(&action.sa_mask);
        // The default action is back once the handler is entered, so raising the signal again at
        // its end finishes the process with the real cause visible to its parent.
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

// Covers ways out through std::exit or a return from main; after an earlier close it does nothing.
void atExitRestore() {
    Terminal::close();
}

int attributeOf(TextStyle style) {
    switch (style) {
        case TextStyle::Bold:
            return A_BOLD;
        case TextStyle::Reverse:
            return A_REVERSE;
        case TextStyle::Dim:
            return A_DIM;
        case TextStyle::Underline:
            return A_UNDERLINE;
        case TextStyle::Normal:
            break;
    }
    return A_NORMAL;
}

}  // namespace

bool Terminal::open() {
    if (gOpen) {
        return true;
    }
    // Must precede newterm, because curses takes the character encoding from the locale.
    std::setlocale(LC_ALL, "");
    // Read before curses changes the modes. If standard input is not a terminal this fails, and
    // the restore paths skip the modes.
    gHaveSavedModes = ::tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
    // newterm reports failure to the caller, where initscr would end the program.
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        return false;
    }
    gOpen = true;
    static bool atExitInstalled = false;
    // The exit hook outlives a close, so opening again must not register it twice.
    if (!atExitInstalled) {
        std::atexit(atExitRestore);
        atExitInstalled = true;
    }
    // Starts over on each open, or a second one would append the same sequences again. The
    // tigetstr calls need the terminal description that newterm loaded.
    gRestoreLength = 0;
    appendRestore("\033[?1000l\033[?1002l\033[?1006l");  // mouse reporting off
    appendRestore(tigetstr(const_cast<char*>("sgr0")));
    appendRestore(tigetstr(const_cast<char*>("cnorm")));
    appendRestore(tigetstr(const_cast<char*>("rmkx")));
    appendRestore(tigetstr(const_cast<char*>("rmcup")));
    // Installed once the sequence is complete, so a signal never writes a half-built one.
    installSignalHandlers();
    // Raw mode passes control keys on as characters: Ctrl-C has to reach the run screen, and
    // Ctrl+Q would otherwise be taken for flow control.
    raw();
    noecho();
    nonl();
    // Makes curses decode the escape sequences of arrow and function keys into the KEY_ codes that
    // read expects.
    keypad(stdscr, TRUE);
    // After an escape byte curses waits 25 ms for the rest of a key sequence; a longer wait would
    // make a lone Escape feel slow.
    set_escdelay(25);
    curs_set(0);
    mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    // Turns off click detection, so a press is reported at once and not held back to see whether a
    // release follows.
    mouseinterval(0);
    return true;
}

void Terminal::close() {
    if (!gOpen) {
        return;
    }
    gOpen = false;
    curs_set(1);
    endwin();
    if (gHaveSavedModes) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    }
}

bool Terminal::isOpen() {
    return gOpen;
}

void Terminal::discardInput() {
    flushinp();
}

int Terminal::rows() {
    return LINES;
}

int Terminal::cols() {
    return COLS;
}

void Terminal::pixelSize(int& width, int& height) {
    winsize size{};
    width = 0;
    height = 0;
    // Both sizes stay 0 when the call fails, the same answer as from a terminal that reports no
    // pixel size.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        width = size.ws_xpixel;
        height = size.ws_ypixel;
    }
}

void Terminal::clear() {
    // erase only blanks the buffer, so the next refresh sends just the changed cells; curses'
    // clear would force a full repaint and flicker.
    erase();
}

void Terminal::text(int row, int col, std::string_view utf8, int maxCols, TextStyle style) {
    // Converts first, so that clipping counts characters and cannot split a multi-byte one.
    text(row, col, utf32FromUtf8(std::string(utf8)), maxCols, style);
}

void Terminal::text(int row, int col, const std::u32string& wide, int maxCols, TextStyle style) {
    if (row < 0 || row >= LINES) {
        return;
    }
    size_t skip = 0;
    // The part left of the screen is skipped and also used up from the limit: col -3 with maxCols
    // 10 drops 3 characters and allows 7 from column 0.
    if (col < 0) {
        skip = static_cast<size_t>(-col);
        if (maxCols >= 0) {
            maxCols = std::max(0, maxCols + col);
        }
        col = 0;
    }
    if (skip >= wide.size() || col >= COLS) {
        return;
    }
    int room = COLS - col;
    // A negative limit means that just the screen edge cuts the text.
    if (maxCols >= 0) {
        room = std::min(room, maxCols);
    }
    std::wstring out;
    for (size_t i = skip; i < wide.size() && static_cast<int>(out.size()) < room; ++i) {
        const char32_t c = wide[i];
        // Control characters (C0, DEL and C1) would steer the terminal instead of showing.
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        // Replacing instead of dropping keeps the characters after it in their columns.
        out.push_back(control ? L'?' : static_cast<wchar_t>(c));
    }
    attrset(attributeOf(style));
    mvaddnwstr(row, col, out.c_str(), static_cast<int>(out.size()));
    // The attribute is sticky in curses; without the reset, frames and lines drawn later would
    // take on this style.
    attrset(A_NORMAL);
}

void Terminal::fill(int row, int col, int width, char c, TextStyle style) {
    // A negative width cast to size_t would ask for an enormous string.
    if (width > 0) {
        text(row, col, std::string(static_cast<size_t>(width), c), width, style);
    }
}

void Terminal::frame(int row, int col, int height, int width) {
    if (height < 2 || width < 2) {
        return;
    }
    // Right and bottom are the last cells inside the frame: col 2 with width 10 ends at column 11.
    const int right = col + width - 1;
    const int bottom = row + height - 1;
    // Clips cell by cell, so a frame partly off the screen still shows its visible part.
    auto put = [](int y, int x, chtype c) {
        if (y >= 0 && y < LINES && x >= 0 && x < COLS) {
            mvaddch(y, x, c);
        }
    };
    for (int x = col + 1; x < right; ++x) {
        put(row, x, ACS_HLINE);
        put(bottom, x, ACS_HLINE);
    }
    for (int y = row + 1; y < bottom; ++y) {
        put(y, col, ACS_VLINE);
        put(y, right, ACS_VLINE);
    }
    put(row, col, ACS_ULCORNER);
    put(row, right, ACS_URCORNER);
    put(bottom, col, ACS_LLCORNER);
    put(bottom, right, ACS_LRCORNER);
}

void Terminal::horizontalLine(int row, int col, int width) {
    for (int x = std::max(0, col); x < std::min(COLS, col + width); ++x) {
        if (row >= 0 && row < LINES) {
            mvaddch(row, x, ACS_HLINE);
        }
    }
}

void Terminal::frameSeparator(int row, int col, int width) {
    if (width < 2 || row < 0 || row >= LINES) {
        return;
    }
    // Leaves both end cells for the tees: col 0 with width 10 draws the line over 1 to 8 and the
    // tees at 0 and 9.
    horizontalLine(row, col + 1, width - 2);
    if (col >= 0 && col < COLS) {
        mvaddch(row, col, ACS_LTEE);
    }
    if (col + width - 1 >= 0 && col + width - 1 < COLS) {
        mvaddch(row, col + width - 1, ACS_RTEE);
    }
}

void Terminal::showCursorAt(int row, int col) {
    // A position off the screen changes nothing, so a cursor already shown stays where it was.
    if (row >= 0 && row < LINES && col >= 0 && col < COLS) {
        move(row, col);
        curs_set(1);
    }
}

void Terminal::hideCursor() {
    curs_set(0);
}

void Terminal::present() {
    refresh();
}

KeyEvent Terminal::read(int timeoutMs) {
    KeyEvent event;
    // The setting sticks to the window, so it is made anew for each read: 0 returns at once, a
    // negative value blocks.
    timeout(timeoutMs);
    wint_t code = 0;
    const int status = get_wch(&code);
    if (status == ERR) {
        return event;
    }
    // Characters and key codes share numbers, so the status has to separate them: 258 is a letter
    // with OK but KEY_DOWN otherwise.
    if (status == OK) {
        switch (code) {
            case L'\r':
            case L'\n':
                event.type = KeyType::Enter;
                return event;
            case 27:
                event.type = KeyType::Escape;
                return event;
            case L'\t':
                event.type = KeyType::Tab;
                return event;
            // Terminals differ in which of the two Backspace sends. As a result Ctrl+H also
            // arrives as Backspace, never as Char.
            case 8:
            case 127:
                event.type = KeyType::Backspace;
                return event;
            default:
                event.type = KeyType::Char;
                event.character = static_cast<char32_t>(code);
                return event;
        }
    }
    switch (code) {
        case KEY_UP:
            event.type = KeyType::Up;
            break;
        case KEY_DOWN:
            event.type = KeyType::Down;
            break;
        case KEY_LEFT:
            event.type = KeyType::Left;
            break;
        case KEY_RIGHT:
            event.type = KeyType::Right;
            break;
        case KEY_HOME:
            event.type = KeyType::Home;
            break;
        case KEY_END:
            event.type = KeyType::End;
            break;
        case KEY_PPAGE:
            event.type = KeyType::PageUp;
            break;
        case KEY_NPAGE:
            event.type = KeyType::PageDown;
            break;
        case KEY_BTAB:
            event.type = KeyType::BackTab;
            break;
        case KEY_BACKSPACE:
            event.type = KeyType::Backspace;
            break;
        case KEY_ENTER:
            event.type = KeyType::Enter;
            break;
        // ncurses has already updated LINES and COLS by now, so the caller can lay out again with
        // rows() and cols().
        case KEY_RESIZE:
            event.type = KeyType::Resize;
            break;
        case KEY_MOUSE: {
            MEVENT mouse{};
            // The key code only announces a mouse event; getmouse fetches it, and on failure the
            // event stays None.
            if (getmouse(&mouse) != OK) {
                break;
            }
            event.type = KeyType::Mouse;
            event.row = mouse.y;
            event.col = mouse.x;
            // The wheel is reported as presses of buttons 4 and 5.
            if (mouse.bstate & BUTTON4_PRESSED) {
                event.mouse = MouseAction::WheelUp;
            } else if (mouse.bstate & BUTTON5_PRESSED) {
                event.mouse = MouseAction::WheelDown;
            } else if (mouse.bstate & BUTTON1_PRESSED) {
                event.mouse = MouseAction::Press;
            } else {
                event.type = KeyType::None;
            }
            break;
        }
        // Unmapped keys give None, just like a timeout, so callers cannot take None as proof that
        // no input is left.
        default:
            // KEY_F(n) is KEY_F0 + n, so F5 yields 5.
            if (code >= KEY_F(1) && code <= KEY_F(12)) {
                event.type = KeyType::Function;
                event.function = static_cast<int>(code - KEY_F0);
            }
            break;
    }
    return event;
}

}  // namespace brisquel
