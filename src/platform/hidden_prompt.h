// One line typed on the controlling terminal without echo (a password). The terminal gets its
// settings back on every way out: Enter, end of input (Ctrl-D), Ctrl-C, Ctrl-\, SIGTERM and
// SIGHUP. A signal does not end the program inside the prompt: the prompt says which one came,
// and the caller ends with 128 + that signal after its own clean-up.
#pragma once

#include <cstddef>
#include <string>

namespace brisquel {

enum class PromptEnd {
    Entered,     // a line ended with Enter; `length` bytes of it are in the buffer
    EndOfInput,  // Ctrl-D (or the terminal went away): the user gave nothing
    Signal,      // a signal came while waiting: `signal` tells which
    TooLong,     // more bytes than the buffer holds before Enter
    NoTerminal,  // there is no controlling terminal to ask on
    Failed,      // the terminal could not be read: `error` is the errno
};

struct PromptResult {
    PromptEnd end = PromptEnd::Failed;
    size_t length = 0;
    int signal = 0;
    int error = 0;
};

// Writes `question` to /dev/tty and reads the answer into `buffer` with echo off. Whatever
// else ends the prompt, the buffer's bytes are wiped. A signal whose handler was installed
// before the prompt (a run's stop handler) is passed on to it once the prompt has ended; an
// ignored one stays ignored.
PromptResult readHiddenLine(const char* question, char* buffer, size_t capacity);

// "SIGTERM", "SIGHUP", ...: for messages.
const char* signalName(int signal);

// A prompt the user left, by Ctrl-D or a signal: says so in `message`, ending in `outcome`
// ("nothing was sent"), and gives the exit status for it (EXIT_CANCELLED, or 128 + the
// signal). False, with both left alone, for any other end.
bool promptLeft(const PromptResult& answer, const char* outcome, std::string& message,
                int& status);

}  // namespace brisquel
