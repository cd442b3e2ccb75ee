// The exit statuses of the program, one list for every command (and for scripts that read
// them): the README's tables of each command say which of these it gives.
#pragma once

namespace brisquel {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_GENERIC = 1;  // the command could not do its work (nothing was sent)
constexpr int EXIT_BAD_ARGUMENTS = 2;    // refused before anything started
constexpr int EXIT_GRAPHICS_FAILED = 3;  // no window, no EGL, or the GL context was lost
constexpr int EXIT_UPLOAD_REFUSED = 4;   // the results server said no
constexpr int EXIT_UPLOAD_UNREACHABLE = 5;
constexpr int EXIT_SLOWER = 6;  // `compare`: a test of a new run is slower than in the base run
constexpr int EXIT_CANCELLED = 7;      // Ctrl-D at the password prompt: nothing was sent
constexpr int EXIT_INTERRUPTED = 130;  // the shell's status for a program ended by Ctrl-C

}  // namespace brisquel
