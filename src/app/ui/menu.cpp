/*
 * Builds the pop-up's item list, lets a highlight step through it past separators and grayed
 * items, and maps two control characters to commands.
 */
#include "app/ui/menu.h"

#include <algorithm>

namespace brisquel {

PopupMenu PopupMenu::more() {
    PopupMenu menu;
    menu.items_ = {
        {CMD_HELP, "Help", false},
        {CMD_ABOUT, "About", false},
        {0, nullptr, false},
        {CMD_SETTINGS, "Settings", true},
        {CMD_RUN_TEST, "Run the test", false},
        {CMD_SEND_RESULT, "Send result", false},
        {0, nullptr, false},
        {CMD_SELECT_ALL, "Select all", false},
        {CMD_SELECT_NONE, "Select none", false},
    };
    return menu;
}

bool PopupMenu::has(int command) const {
    return std::any_of(items_.begin(), items_.end(),
                       [command](const MenuItem& item) { return item.command == command; });
}

void PopupMenu::remove(int command) {
    // Separators carry command 0, so matching on it would erase both dividing lines.
    if (command == 0) {
        return;
    }
    std::erase_if(items_, [command](const MenuItem& item) { return item.command == command; });
}

std::optional<int> PopupMenu::firstSelectable() const {
    return nextSelectable(-1, +1);
}

// With 9 items, going -1 from index 0 gives (-1 % 9 + 9) % 9 = 8, the last item. The final step
// lands on `index` itself, so a sole selectable item is found again.
std::optional<int> PopupMenu::nextSelectable(int index, int direction) const {
    const int count = static_cast<int>(items_.size());
    if (count == 0) {
        return std::nullopt;
    }
    int at = index;
    for (int step = 0; step < count; ++step) {
        at = ((at + direction) % count + count) % count;
        if (items_[at].selectable()) {
            return at;
        }
    }
    return std::nullopt;
}

std::optional<int> acceleratorCommand(int key) {
    switch (key) {
        // 'A' is 65 and '@' is 64, which gives 1; 'Q' gives 17 the same way.
        case 'A' - '@':
            return CMD_ABOUT;
        case 'Q' - '@':
            return CMD_OK;
        default:
            return std::nullopt;
    }
}

}  // namespace brisquel
