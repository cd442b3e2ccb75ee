#include "server/password_input.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace brisquel::server {
namespace {

void wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
    text.clear();
}

// One line from the terminal with echo off; false when there is no terminal.
bool promptLine(int tty, const char* prompt, std::string& line) {
    termios saved{};
    if (tcgetattr(tty, &saved) != 0) {
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    if (write(tty, prompt, std::char_traits<char>::length(prompt)) < 0 ||
        tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        return false;
    }
    line.clear();
    char c = 0;
    while (read(tty, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    tcsetattr(tty, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

}  // namespace

bool readNewPassword(const std::string& passwordFile, std::string& password, std::string& error) {
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile, std::ios::binary);
        if (!in) {
            error = "cannot read " + passwordFile;
            return false;
        }
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    } else {
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) {
            error = "no terminal to ask for the password: use --password-file FILE";
            return false;
        }
        std::string again;
        bool asked =
            promptLine(tty, "Password: ", password) && promptLine(tty, "Password again: ", again);
        close(tty);
        if (!asked) {
            error = "cannot ask for the password on the terminal: use --password-file FILE";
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
