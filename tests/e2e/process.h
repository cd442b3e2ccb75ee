// Runs the built program as a user would: arguments, environment changes, optionally a
// terminal on stderr and a Ctrl-C after a delay; collects exit status, stdout and stderr.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brisquel::testing {

struct ProcessOptions {
    std::map<std::string, std::string> setEnv;
    std::vector<std::string> unsetEnv;
    // A pseudo-terminal becomes the program's controlling terminal, with stdin and stderr on it
    // (stdout stays a pipe); what it writes there is collected as stderr.
    bool terminal = false;
    int enterAfterMs = -1;   // terminal only: type Enter this long after the start
    int sigintAfterMs = -1;  // send SIGINT this long after the start
    // Called once, this long after the start, with the program's pid and the terminal's
    // controlling side (-1 without a terminal): to send a signal, type, stop a server.
    int actionAfterMs = -1;
    std::function<void(int pid, int terminal)> action;
    // Steps taken in order, each as soon as its text has appeared in what the program wrote to
    // stderr or its terminal after the previous step's text (a prompt), however long that takes.
    struct Step {
        std::string text;
        std::function<void(int pid, int terminal)> action;
    };
    std::vector<Step> onText;
    // Writes past this many bytes of any file fail (EFBIG), as on a full disk; 0: no limit.
    long fileSizeLimitBytes = 0;
    // Allocations past this much address space fail (RLIMIT_AS), so a program that grows
    // without bound ends out of memory instead of taking the machine's; 0: no limit.
    long addressSpaceLimitBytes = 0;
    // Stops the program with SIGKILL when it has not ended this long after the start.
    int killAfterMs = 60000;
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    bool terminalEchoes = false;  // terminal only: echo was on when the program had ended
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The built program in the build tree.
std::string brisquelPath();

// An Xvfb of its own (640 x 480) on a display number it picks itself; stopped when destroyed.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":N", or empty when Xvfb did not start.
    const std::string& display() const { return display_; }
    // Ends the server now, dropping its clients, as a display that goes away does.
    void kill();

  private:
    int pid_ = -1;
    std::string display_;
};

}  // namespace brisquel::testing
