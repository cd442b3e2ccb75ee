// Dialog templates (login, About portrait and landscape, Help) in dialog units, their controls
// converted to terminal cells, and the About re-layout that follows the terminal's shape.
#pragma once

#include <string>
#include <vector>

namespace brisquel {

constexpr int CONTROL_ID_NONE = -1;

enum class ControlKind { Label, Edit, Button, Icon };

struct DialogControl {
    int id = CONTROL_ID_NONE;
    ControlKind kind = ControlKind::Label;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::string text;                         // labels and buttons
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    int width = 0, height = 0;  // dialog units
    std::vector<DialogControl> controls;
};

const DialogTemplate& loginTemplate();           // 102
const DialogTemplate& aboutPortraitTemplate();   // 105
const DialogTemplate& aboutLandscapeTemplate();  // 106
const DialogTemplate& helpTemplate();            // 130

// A dialog unit is a quarter of a character's width and an eighth of its height, so one
// terminal cell is 4 x 8 units.
struct CellRect {
    int col = 0, row = 0, width = 0, height = 0;
};
CellRect cellsFromDialogUnits(const DialogControl& control);

// Taller than wide, judged in pixels when the terminal reports them, else with cells taken
// as twice as high as wide.
bool terminalIsPortrait(int cols, int rows, int pixelWidth = 0, int pixelHeight = 0);

// The controls of an open dialog, created from its template.
class DialogLayout {
  public:
    explicit DialogLayout(const DialogTemplate& source);

    const std::vector<DialogControl>& controls() const { return controls_; }
    const DialogControl* find(int id) const;

    // Each control of `source` that the dialog has (same identifier, the first one for
    // CONTROL_ID_NONE) takes the template's place and text; the others stay as they are.
    void relayout(const DialogTemplate& source);

  private:
    std::vector<DialogControl> controls_;
};

// The About dialog's size handling: portrait template 105, else landscape 106.
void aboutRelayout(DialogLayout& layout, bool portrait);

}  // namespace brisquel
