#include "ui/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/temp_folder.h"

namespace brisquel::testing {

namespace {
// What the shell prints when the program has ended (see brisquelCommand).
constexpr const char* PROGRAM_ENDED = "EXIT=";
}  // namespace

ProgramOutput runProgram(const std::vector<std::string>& argv) {
    ProgramOutput result;
    int pipeFds[2];
    if (argv.empty() || ::pipe(pipeFds) != 0) {
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        std::freopen("/dev/null", "w", stderr);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

TmuxSession::TmuxSession(int cols, int rows, const std::string& command) {
    char folder[] = "/tmp/brisquel-ui-test-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return;
    }
    folder_ = folder;
    socket_ = folder_ + "/tmux";
    const ProgramOutput started =
        runProgram({"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "ui", "-x",
                    std::to_string(cols), "-y", std::to_string(rows), command});
    ok_ = started.status == 0;
    if (ok_) {
        // Keep the size as given, whatever clients come and go.
        tmux({"set-option", "-g", "window-size", "manual"});
    }
}

TmuxSession::~TmuxSession() {
    if (ok_) {
        tmux({"kill-server"});
    }
    if (!folder_.empty()) {
        ::unlink(socket_.c_str());
        ::rmdir(folder_.c_str());
    }
}

std::string TmuxSession::tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-S", socket_});
    return runProgram(args).out;
}

std::string TmuxSession::target(const std::string& window) const {
    return "ui:" + window;
}

void TmuxSession::keys(const std::vector<std::string>& names, const std::string& window) {
    for (const std::string& name : names) {
        tmux({"send-keys", "-t", target(window), name});
        // One key at a time, as a person types: the program reads each on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

void TmuxSession::text(const std::string& literal, const std::string& window) {
    tmux({"send-keys", "-t", target(window), "-l", literal});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

std::string TmuxSession::screen(const std::string& window) const {
    return tmux({"capture-pane", "-p", "-t", target(window)});
}

bool TmuxSession::waitFor(const std::string& needle, int timeoutMs,
                          const std::string& window) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool waitingForTheEnd = needle.rfind(PROGRAM_ENDED, 0) == 0;
    do {
        const std::string shown = screen(window);
        if (shown.find(needle) != std::string::npos) {
            return true;
        }
        if (!waitingForTheEnd && shown.find(PROGRAM_ENDED) != std::string::npos) {
            return false;  // the program is gone: what is not there now never comes
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool TmuxSession::waitForGone(const std::string& needle, int timeoutMs,
                              const std::string& window) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (screen(window).find(needle) == std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void TmuxSession::resize(int cols, int rows) {
    tmux({"resize-window", "-t", target("0"), "-x", std::to_string(cols), "-y",
          std::to_string(rows)});
}

std::string brisquelCommand(const std::vector<std::string>& environment,
                            const std::string& arguments) {
    // A runtime folder of this test process's own: the single-copy lock is per user session,
    // so a main window another checkout (or the user) has open does not count as this one's.
    static const TempFolder runtime;
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " +
                          shellQuote("XDG_RUNTIME_DIR=" + runtime.folder());
    for (const std::string& setting : environment) {
        command += " " + shellQuote(setting);
    }
    command += " " + shellQuote(BRISQUEL_PROGRAM);
    if (!arguments.empty()) {
        command += " " + arguments;
    }
    // What the program leaves behind: the terminal's modes, then its exit status, so that the
    // modes are on the screen once "EXIT=" is.
    command +=
        "; status=$?; echo MODES:; stty -a | tr ' ;' '\\n\\n' | grep -x -e '-*icanon' -e "
        "'-*echo'; echo \"EXIT=$status\"";
    // The shell stays, so the pane keeps showing all of this until the session ends.
    command += "; sleep 600";
    return command;
}

}  // namespace brisquel::testing

namespace brisquel::testing {

int TmuxSession::programPid(const std::string& window) const {
    const std::string shell = tmux({"display-message", "-p", "-t", target(window), "#{pane_pid}"});
    const int shellPid = std::atoi(shell.c_str());
    if (shellPid <= 0) {
        return -1;
    }
    const std::string path =
        "/proc/" + std::to_string(shellPid) + "/task/" + std::to_string(shellPid) + "/children";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    int child = -1;
    if (std::fscanf(file, "%d", &child) != 1) {
        child = -1;
    }
    std::fclose(file);
    return child;
}

}  // namespace brisquel::testing
