// The ways a run can be ended from outside. Ctrl-C (SIGINT), SIGTERM and SIGHUP only raise a
// flag that the window systems report as a Stop event, so the runner can record what is left
// as Skipped, the results can be shown and saved, and EGL is taken down cleanly. A display that
// goes away cannot be recovered from: its handler saves what it can before the program ends.
#pragma once

#include <functional>
#include <string>

namespace brisquel {

// Installs the SIGINT, SIGTERM and SIGHUP handlers (and clears the flag) for the time of a run.
void installStopHandler();
// Puts back the handlers that were there before installStopHandler.
void removeStopHandler();

bool stopRequested();
// The signal that stopped the run (SIGINT, SIGTERM, SIGHUP), 0 when none did.
int stopSignal();
// What the handler does; also for tests and for a UI with its own Ctrl-C key.
void requestStop();
void clearStopRequest();

// Called when the display the run draws on went away (the X server ended or dropped us), with
// what happened in words. It must not touch the window system; the program ends after it
// with EXIT_GRAPHICS_FAILED.
void setDisplayLostHandler(std::function<void(const std::string& why)> handler);
[[noreturn]] void displayLost(const std::string& why);

}  // namespace brisquel
