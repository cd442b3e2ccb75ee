#include "platform/hidden_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exit_status.h"

namespace brisquel {
namespace {

// The signals that end a program by default and that a user sends to a prompt: Ctrl-C, Ctrl-\,
// kill and a closed terminal window.
constexpr int PROMPT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof PROMPT_SIGNALS / sizeof PROMPT_SIGNALS[0];

volatile sig_atomic_t caughtSignal = 0;

void onPromptSignal(int number) {
    if (caughtSignal == 0) {
        caughtSignal = number;
    }
}

bool isIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool isDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void writeText(int fd, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t wrote = write(fd, text, left);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        text += wrote;
        left -= static_cast<size_t>(wrote);
    }
}

}  // namespace

PromptResult readHiddenLine(const char* question, char* buffer, size_t capacity) {
    PromptResult result;
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        result.end = PromptEnd::NoTerminal;
        result.error = errno;
        return result;
    }
    // The signals stay blocked except while waiting for a key, so none can end the program
    // between echo going off and its coming back: one that comes then is caught, or waits
    // until the old handlers and the terminal's settings are back.
    sigset_t ours;
    sigemptyset(&ours);
    for (int number : PROMPT_SIGNALS) {
        sigaddset(&ours, number);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &ours, &before);
    caughtSignal = 0;
    struct sigaction previous[SIGNAL_COUNT] {};
    bool handled[SIGNAL_COUNT] = {};
    struct sigaction catcher {};
    catcher.sa_handler = onPromptSignal;
    catcher.sa_mask = ours;
    catcher.sa_flags = 0;  // no SA_RESTART: the wait must end
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        sigaction(PROMPT_SIGNALS[i], nullptr, &previous[i]);
        // An ignored signal (nohup) stays ignored.
        handled[i] = !isIgnored(previous[i]);
        if (handled[i]) {
            sigaction(PROMPT_SIGNALS[i], &catcher, nullptr);
        }
    }
    sigset_t waiting = before;
    for (int number : PROMPT_SIGNALS) {
        sigdelset(&waiting, number);
    }

    termios saved{};
    const bool restore = tcgetattr(tty, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // Enter still moves to the next line
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    writeText(tty, question);

    size_t used = 0;
    for (;;) {
        if (caughtSignal != 0) {
            result.end = PromptEnd::Signal;
            result.signal = caughtSignal;
            break;
        }
        pollfd ready{tty, POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &waiting) < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.end = PromptEnd::Failed;
            result.error = errno;
            break;
        }
        char c = 0;
        const ssize_t got = read(tty, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0 && errno != EIO) {
            result.end = PromptEnd::Failed;
            result.error = errno;
            break;
        }
        if (got <= 0) {
            // Ctrl-D, or EIO from a terminal that has been hung up.
            result.end = PromptEnd::EndOfInput;
            break;
        }
        if (c == '\n') {
            result.end = PromptEnd::Entered;
            break;
        }
        if (used == capacity) {
            result.end = PromptEnd::TooLong;
            break;
        }
        buffer[used++] = c;
    }

    if (restore) {
        tcsetattr(tty, TCSAFLUSH, &saved);
    }
    if (result.end != PromptEnd::Entered || !restore) {
        writeText(tty, "\n");  // what comes next starts on a line of its own
    }
    close(tty);
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (!handled[i]) {
            continue;
        }
        sigaction(PROMPT_SIGNALS[i], &previous[i], nullptr);
        // A handler that was there before (a run's stop handler) learns of the signal too;
        // the default action is the caller's to take, after its clean-up.
        if (PROMPT_SIGNALS[i] == result.signal && !isDefault(previous[i])) {
            raise(result.signal);  // blocked: it arrives when the old mask is back
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    if (result.end == PromptEnd::Entered) {
        result.length = used;
    } else {
        explicit_bzero(buffer, capacity);
    }
    return result;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

bool promptLeft(const PromptResult& answer, const char* outcome, std::string& message,
                int& status) {
    if (answer.end == PromptEnd::EndOfInput) {
        message = std::string("cancelled at the password prompt; ") + outcome;
        status = EXIT_CANCELLED;
        return true;
    }
    if (answer.end == PromptEnd::Signal) {
        message = std::string("the password prompt was ended by ") + signalName(answer.signal) +
                  "; " + outcome;
        status = 128 + answer.signal;
        return true;
    }
    return false;
}

}  // namespace brisquel
