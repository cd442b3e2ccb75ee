#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace brisquel::testing {
namespace {

long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::string brisquelPath() {
#ifdef BRISQUEL_PROGRAM
    return BRISQUEL_PROGRAM;
#else
    // Test binaries live in <build>/tests/e2e/, the program at the top of the build tree.
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    for (int level = 0; level < 3; ++level) {
        folder = folder.substr(0, folder.rfind('/'));
    }
    return folder + "/brisquel";
#endif
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    int errMaster = -1;
    int errSlave = -1;
    if (pipe(outPipe) != 0) {
        return result;
    }
    if (options.terminal) {
        if (openpty(&errMaster, &errSlave, nullptr, nullptr, nullptr) != 0) {
            return result;
        }
        errPipe[0] = errMaster;
        errPipe[1] = errSlave;
    } else if (pipe(errPipe) != 0) {
        return result;
    }
    const long start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        if (options.terminal) {
            setsid();
            ioctl(errSlave, TIOCSCTTY, 0);
            dup2(errSlave, STDIN_FILENO);
        } else {
            setpgid(0, 0);  // keeps it off the terminal the tests were started from
            int nullIn = open("/dev/null", O_RDONLY);
            dup2(nullIn, STDIN_FILENO);
        }
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        if (options.fileSizeLimitBytes > 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimitBytes),
                               static_cast<rlim_t>(options.fileSizeLimitBytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
        }
        if (options.addressSpaceLimitBytes > 0) {
            const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimitBytes),
                               static_cast<rlim_t>(options.addressSpaceLimitBytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
        for (const auto& [name, value] : options.setEnv) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        for (const std::string& name : options.unsetEnv) {
            unsetenv(name.c_str());
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    bool interrupted = options.sigintAfterMs < 0;
    bool typed = options.enterAfterMs < 0 || errMaster < 0;
    bool acted = options.actionAfterMs < 0 || !options.action;
    bool killed = false;
    size_t step = 0;
    size_t seen = 0;  // where the next step's text is looked for
    int open = 2;
    while (open > 0) {
        long next = start + options.killAfterMs;
        if (!interrupted) {
            next = std::min(next, start + options.sigintAfterMs);
        }
        if (!typed) {
            next = std::min(next, start + options.enterAfterMs);
        }
        if (!acted) {
            next = std::min(next, start + options.actionAfterMs);
        }
        const int timeout = killed ? -1 : static_cast<int>(std::max(0L, next - nowMs()));
        if (poll(fds, 2, timeout) == 0) {
            const long now = nowMs();
            if (!typed && now >= start + options.enterAfterMs) {
                const char enter = '\n';
                typed = write(errMaster, &enter, 1) == 1;
            }
            if (!interrupted && now >= start + options.sigintAfterMs) {
                kill(child, SIGINT);
                interrupted = true;
            }
            if (!acted && now >= start + options.actionAfterMs) {
                acted = true;
                options.action(child, errMaster);
            }
            if (!killed && now >= start + options.killAfterMs) {
                kill(child, SIGKILL);
                killed = true;
            }
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t length = read(fds[i].fd, buffer, sizeof buffer);
            if (length > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(length));
                while (sinks[i] == &result.err && step < options.onText.size()) {
                    const size_t at = result.err.find(options.onText[step].text, seen);
                    if (at == std::string::npos) {
                        break;
                    }
                    seen = at + options.onText[step].text.size();
                    options.onText[step++].action(child, errMaster);
                }
            } else {
                // End of a pipe, or EIO once the pty's last writer is gone. The terminal stays
                // open until the program has ended, to read its settings then.
                if (fds[i].fd != errMaster) {
                    close(fds[i].fd);
                }
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (errMaster >= 0) {
        // The controlling side reports the settings the program left on its terminal.
        termios settings{};
        result.terminalEchoes =
            tcgetattr(errMaster, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
        close(errMaster);
    }
    return result;
}

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        // Xvfb reports every display number it finds taken; only its answer matters.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: without it the server resets when its last client leaves, and a client that
        // connects during the reset (the program probes the display, then opens it again) is
        // dropped, which the program rightly reports as a lost display.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // "N\n" once it listens, written as two writes: the pipe stays open until the line is
    // whole, since a server whose newline meets a closed pipe gives up, and a test would then
    // draw on whichever server takes the number next.
    std::string number;
    char chunk[16];
    while (number.find('\n') == std::string::npos) {
        const ssize_t length = read(fds[0], chunk, sizeof chunk);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        number.append(chunk, static_cast<size_t>(length));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) {
        display_ = ":" + std::to_string(std::atoi(number.c_str()));
    }
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void Xvfb::kill() {
    if (pid_ > 0) {
        // SIGTERM: the server drops every client at once, yet removes its lock and socket, so
        // the next server started by a test running beside this one cannot trip over them.
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace brisquel::testing
