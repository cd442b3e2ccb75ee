// The curses screen of the main window: start and restore (on every way out, fatal signals
// included), keys and mouse as events, and clipped drawing in cells. The only unit that
// includes curses.
#pragma once

#include <string>
#include <string_view>

namespace brisquel {

enum class KeyType {
    None,
    Char,
    Enter,
    Escape,
    Tab,
    BackTab,
    Backspace,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Function,
    Mouse,
    Resize
};

enum class MouseAction { Press, WheelUp, WheelDown };

struct KeyEvent {
    KeyType type = KeyType::None;
    char32_t character = 0;  // Char: the character; control keys arrive as 1..31
    int function = 0;        // Function: 1 for F1 ...
    MouseAction mouse = MouseAction::Press;
    int row = 0, col = 0;  // Mouse: where
};

enum class TextStyle { Normal, Bold, Reverse, Dim, Underline };

class Terminal {
  public:
    // Starts curses on the controlling terminal; false when that is impossible.
    static bool open();
    // Gives the terminal back as it was; safe to call more than once.
    static void close();
    static bool isOpen();

    // Drops keys typed but not read yet.
    static void discardInput();

    static int rows();
    static int cols();
    // Pixel size when the terminal reports one, else 0.
    static void pixelSize(int& width, int& height);

    static void clear();
    // Text at (row, col), cut at `maxCols` cells and at the screen's right edge.
    static void text(int row, int col, std::string_view utf8, int maxCols = -1,
                     TextStyle style = TextStyle::Normal);
    static void text(int row, int col, const std::u32string& wide, int maxCols, TextStyle style);
    static void fill(int row, int col, int width, char c, TextStyle style = TextStyle::Normal);
    static void frame(int row, int col, int height, int width);
    static void horizontalLine(int row, int col, int width);
    // A line across a frame of `width` cells, joined to its sides.
    static void frameSeparator(int row, int col, int width);
    static void showCursorAt(int row, int col);
    static void hideCursor();
    static void present();

    // Waits up to `timeoutMs` (negative: forever) for a key; KeyType::None on timeout.
    static KeyEvent read(int timeoutMs = -1);
};

}  // namespace brisquel
