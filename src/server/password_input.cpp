/*
 * Gets a new password into the caller's string, either from a file or from two prompts that must
 * agree. Both ways end in the same check for an empty password, and a failure leaves a message and
 * an exit status for the caller to report.
 */
#include "server/password_input.h"

#include <sodium.h>

#include <fstream>

#include "platform/exit_status.h"
#include "platform/hidden_prompt.h"

namespace brisquel::server {
namespace {

// Zeroing has to come first: after clear the size is 0 and nothing would be overwritten.
void wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
    text.clear();
}

// One line from the terminal with echo off. False with the reason in `error` and the exit
// status in `status`.
bool promptLine(const char* prompt, std::string& line, std::string& error, int& status) {
    char buffer[1024];
    const PromptResult answer = readHiddenLine(prompt, buffer, sizeof buffer);
    status = EXIT_BAD_ARGUMENTS;
    switch (answer.end) {
        case PromptEnd::Entered:
            line.assign(buffer, answer.length);
            sodium_memzero(buffer, sizeof buffer);
            // The file way drops the same character, so a typed password and one read from a file
            // come out equal.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        case PromptEnd::NoTerminal:
            error = "no terminal to ask for the password: use --password-file FILE";
            return false;
        case PromptEnd::EndOfInput:
        case PromptEnd::Signal:
            promptLeft(answer, "no user was added", error, status);
            return false;
        case PromptEnd::TooLong:
            error = "the password is too long";
            return false;
        case PromptEnd::Failed:
            break;
    }
    error = "cannot ask for the password on the terminal: use --password-file FILE";
    return false;
}

}  // namespace

bool readNewPassword(const std::string& passwordFile, std::string& password, std::string& error,
                     int* exitStatus) {
    int ignored = EXIT_OK;
    int& status = exitStatus != nullptr ? *exitStatus : ignored;
    // Stays at this value even on success, so the status means something only when the result is
    // false.
    status = EXIT_BAD_ARGUMENTS;
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile, std::ios::binary);
        if (!in) {
            error = "cannot read " + passwordFile;
            return false;
        }
        // Binary mode may leave the \r of a CRLF line ending here. An empty file gives an empty
        // password, refused below.
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    } else {
        std::string again;
        // If the first prompt fails, the second is not shown.
        const bool asked = promptLine("Password: ", password, error, status) &&
                           promptLine("Password again: ", again, error, status);
        if (!asked) {
            wipe(password);
            wipe(again);
            return false;
        }
        bool same = password == again;
        wipe(again);
        if (!same) {
            error = "the two passwords differ";
            wipe(password);
            return false;
        }
    }
    if (password.empty()) {
        error = "the password is empty";
        return false;
    }
    return true;
}

}  // namespace brisquel::server
