// The main window's commands, its soft keys and the "More" pop-up with the items of menu 102,
// which lose "Select all", "Select none" and "Run the test" after the one run of a start.
#pragma once

#include <optional>
#include <vector>

namespace brisquel {

enum MenuCommand : int {
    CMD_MORE = 110,  // the right soft key: opens the pop-up
    CMD_SETTINGS = 32779,
    CMD_RUN_TEST = 32780,
    CMD_SEND_RESULT = 32781,
    CMD_HELP = 32783,
    CMD_SELECT_ALL = 32784,
    CMD_SELECT_NONE = 32785,
    CMD_OK = 40000,  // the left soft key and Ctrl+Q: closes the program
    CMD_ABOUT = 40002,
};

// Left soft key string 103, right soft key string 104.
inline constexpr const char* SOFT_KEY_LEFT_TEXT = "OK";
inline constexpr const char* SOFT_KEY_RIGHT_TEXT = "More";

struct MenuItem {
    int command = 0;  // 0 for a separator
    const char* text = nullptr;
    bool grayed = false;

    bool separator() const { return command == 0; }
    bool selectable() const { return !separator() && !grayed; }
};

class PopupMenu {
  public:
    // Menu 102's pop-up, "More", in its order.
    static PopupMenu more();

    const std::vector<MenuItem>& items() const { return items_; }
    bool has(int command) const;
    // Removes the item with that command; separators stay where they are.
    void remove(int command);

    // Index of the first selectable item, or none when nothing can be chosen.
    std::optional<int> firstSelectable() const;
    // From `index`, the next selectable item in `direction` (+1 or -1), wrapping around.
    std::optional<int> nextSelectable(int index, int direction) const;

  private:
    std::vector<MenuItem> items_;
};

// Accelerator table 2: Ctrl+A is About, Ctrl+Q is the left soft key. `key` is the control
// character the terminal delivers (1 for Ctrl+A).
std::optional<int> acceleratorCommand(int key);

}  // namespace brisquel
