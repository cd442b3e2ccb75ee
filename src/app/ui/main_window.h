// The main window in the terminal: the check list, the menu bar with its soft keys and the
// "More" pop-up, the commands (run once, send, help, about, select all/none, quit) and the
// results views. Messages of the program appear in it as "Info"/"Error" boxes.
#pragma once

#include <string>

#include "app/ui/run_screen.h"

namespace brisquel {

struct MainWindowOptions {
    RunOptions run;
    std::string serverUrl;  // empty: BRISQUEL_SERVER, else the build setting
};

// Runs until the user quits; the terminal must be open. Returns the exit status.
int runMainWindow(const MainWindowOptions& options);

}  // namespace brisquel
