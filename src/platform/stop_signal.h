// Ctrl-C during a run: SIGINT only raises a flag that the window systems report as a Stop
// event, so the runner can record what is left as Skipped and take EGL down cleanly.
#pragma once

namespace brisquel {

// Installs the SIGINT handler (and clears the flag) for the time of a run.
void installStopHandler();
// Puts back the handler that was there before installStopHandler.
void removeStopHandler();

bool stopRequested();
// What the handler does; also for tests and for a UI with its own Ctrl-C key.
void requestStop();
void clearStopRequest();

}  // namespace brisquel
