/*
 * Keeps the dialog templates as fixed tables and turns their units into terminal cells. An open
 * dialog works on a DialogLayout, which copies a template's controls, so relayout can move them
 * and change their text while the shared static templates stay untouched. Controls are matched by
 * identifier alone, which makes the ids the link between the two About templates.
 */
#include "app/ui/dialog_layout.h"

#include <algorithm>

namespace brisquel {

const DialogTemplate& loginTemplate() {
    static const DialogTemplate value{
        102,
        "Brisquel Login",
        156,
        177,
        {
            {CONTROL_ID_NONE, ControlKind::Label, 45, 7, 65, 12, "Brisquel Login"},
            {CONTROL_ID_NONE, ControlKind::Label, 31, 18, 42, 8, "Username:"},
            {1001, ControlKind::Edit, 31, 29, 92, 14, ""},
            {CONTROL_ID_NONE, ControlKind::Label, 31, 49, 46, 8, "Password:"},
            {1002, ControlKind::Edit, 31, 60, 90, 14, ""},
            {CONTROL_ID_NONE, ControlKind::Label, 31, 82, 44, 8, "Device name:"},
            {1005, ControlKind::Edit, 31, 92, 90, 14, ""},
            {1006, ControlKind::Button, 87, 124, 50, 14, "Send"},
            {1007, ControlKind::Button, 19, 124, 50, 14, "Cancel"},
        }};
    return value;
}

const DialogTemplate& aboutPortraitTemplate() {
    static const DialogTemplate value{
        105,
        "About Brisquel",
        156,
        129,
        {
            {CONTROL_ID_NONE, ControlKind::Icon, 12, 12, 20, 20, ""},
            {202, ControlKind::Label, 7, 43, 133, 10, "Brisquel 1.01"},
            {204, ControlKind::Label, 7, 56, 133, 11, "Cross platform OpenGL ES Benchmark"},
            {203, ControlKind::Label, 7, 72, 129, 13, "By the Brisquel developers"},
        }};
    return value;
}

const DialogTemplate& aboutLandscapeTemplate() {
    static const DialogTemplate value{
        106,
        "About Brisquel",
        210,
        129,
        {
            {201, ControlKind::Icon, 7, 7, 21, 20, ""},
            {202, ControlKind::Label, 35, 7, 84, 8, "Brisquel Version 1.0"},
            {203, ControlKind::Label, 35, 18, 66, 8, "(c) 2026"},
        }};
    return value;
}

const DialogTemplate& helpTemplate() {
    static const DialogTemplate value{
        130,
        "Help",
        156,
        177,
        {
            {CONTROL_ID_NONE, ControlKind::Label, 15, 18, 124, 29,
             "For help run: brisquel --help\nand read the README file that\ncomes with Brisquel."},
        }};
    return value;
}

CellRect cellsFromDialogUnits(const DialogControl& control) {
    // Integer division rounds down: the login's Send button at 87, 124 sized 50 x 14 lands on
    // column 21, row 15, 12 cells wide and 1 high. The minimum of 1 keeps a control smaller than a
    // cell drawable and clickable.
    return CellRect{control.x / 4, control.y / 8, std::max(1, control.width / 4),
                    std::max(1, control.height / 8)};
}

bool terminalIsPortrait(int cols, int rows, int pixelWidth, int pixelHeight) {
    if (pixelWidth > 0 && pixelHeight > 0) {
        return pixelHeight > pixelWidth;
    }
    // 80 x 24 cells compare as 48 > 80, so landscape; 80 x 50 compare as 100 > 80, so portrait.
    // Equal sides count as landscape.
    return rows * 2 > cols;
}

DialogLayout::DialogLayout(const DialogTemplate& source) : controls_(source.controls) {}

// The pointer leads into controls_, so it must not outlive the layout. An unknown id gives
// nullptr.
const DialogControl* DialogLayout::find(int id) const {
    auto found = std::find_if(controls_.begin(), controls_.end(),
                              [id](const DialogControl& control) { return control.id == id; });
    return found == controls_.end() ? nullptr : &*found;
}

// Never adds or removes controls. A dialog opened from template 105 and given 106 moves 202 and
// 203, skips 201, and leaves 204 and its own icon where they were.
void DialogLayout::relayout(const DialogTemplate& source) {
    for (const DialogControl& wanted : source.controls) {
        auto found = std::find_if(
            controls_.begin(), controls_.end(),
            [&wanted](const DialogControl& control) { return control.id == wanted.id; });
        if (found == controls_.end()) {
            continue;
        }
        found->x = wanted.x;
        found->y = wanted.y;
        found->width = wanted.width;
        found->height = wanted.height;
        if (found->kind == ControlKind::Label || found->kind == ControlKind::Button) {
            // An empty text in the template means the control keeps the one it has.
            if (!wanted.text.empty()) {
                found->text = wanted.text;
            }
        }
    }
}

void aboutRelayout(DialogLayout& layout, bool portrait) {
    layout.relayout(portrait ? aboutPortraitTemplate() : aboutLandscapeTemplate());
}

}  // namespace brisquel
