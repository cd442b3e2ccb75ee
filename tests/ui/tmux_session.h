// Drives the real program in a detached tmux session of a fixed size: keys in, screen text
// out. Each session has its own tmux server on a socket in its own temporary folder.
#pragma once

#include <string>
#include <vector>

namespace brisquel::testing {

// Runs a program to its end; its standard output (stderr discarded) and exit status.
struct ProgramOutput {
    std::string out;
    int status = -1;
};
ProgramOutput runProgram(const std::vector<std::string>& argv);

// Single-quoted for sh.
std::string shellQuote(const std::string& text);

class TmuxSession {
  public:
    // `command` runs under sh in the first window.
    TmuxSession(int cols, int rows, const std::string& command);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool ok() const { return ok_; }

    // tmux key names ("Enter", "F2", "C-a", "Up") or literal text with `text`.
    void keys(const std::vector<std::string>& names, const std::string& window = "0");
    void text(const std::string& literal, const std::string& window = "0");

    std::string screen(const std::string& window = "0") const;
    // Waits until the screen shows `needle` (true), or `timeoutMs` passed or the program
    // ended without showing it (false).
    bool waitFor(const std::string& needle, int timeoutMs = 15000,
                 const std::string& window = "0") const;
    bool waitForGone(const std::string& needle, int timeoutMs = 15000,
                     const std::string& window = "0") const;

    void resize(int cols, int rows);
    // The process id of the program the window's shell started, or -1.
    int programPid(const std::string& window = "0") const;

  private:
    std::string tmux(std::vector<std::string> args) const;
    std::string target(const std::string& window) const;

    std::string folder_;  // holds the server's socket, removed with it
    std::string socket_;
    bool ok_ = false;
};

// The program under test (built beside this test) with DISPLAY removed (the headless window system)
// and the extra environment settings given, e.g. {"BRISQUEL_SERVER=http://..."}.
std::string brisquelCommand(const std::vector<std::string>& environment = {},
                            const std::string& arguments = "");

}  // namespace brisquel::testing
