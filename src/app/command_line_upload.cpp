/*
 * Turns the upload options into a checked login, then sends the stored results with it and maps
 * the outcome to an exit status. prepareUpload settles the server, the certificate file, the two
 * names and the password in that order, so a person is asked to type only after the rest has
 * passed. uploadFromCommandLine hands the prepared login to sendResults through a callback that
 * moves the password out, so one PreparedUpload serves one send. Whichever source the password
 * comes from, it ends in a SecretText, and on success the plain bytes it came through are wiped.
 */
#include "app/command_line_upload.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/results_store.h"
#include "core/results_view.h"
#include "platform/hidden_prompt.h"
#include "platform/safe_text.h"
#include "upload/device_info.h"

namespace brisquel {
namespace {

// Reading stops here without an error. A longer first line is cut, but 4096 bytes of UTF-8 still
// hold over 1300 UTF-16 units, so fitsLogin refuses it later against its limit of 63.
constexpr size_t MaxPasswordFileBytes = 4096;

// The first line, without its line break; the rest of the bytes are wiped.
void takeFirstLine(char* bytes, size_t size, SecretText& password) {
    // For "abc\r\nxyz" the scan stops at index 4, and dropping the '\r' leaves length 3, "abc".
    // Without a line break all the bytes count as the line; with size 0 the password becomes
    // empty.
    size_t end = 0;
    while (end < size && bytes[end] != '\n') {
        ++end;
    }
    size_t length = end;
    if (length > 0 && bytes[length - 1] == '\r') {
        --length;
    }
    // Wiped first because append adds to what is already held. The view points into `bytes`, so
    // wiping those has to stay after the append.
    password.wipe();
    password.append(std::string_view(bytes, length));
    wipeMemory(bytes, size);
}

bool readPasswordFile(const std::string& path, SecretText& password, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[MaxPasswordFileBytes];
    size_t used = 0;
    // One read may return less than was asked for, from a pipe for example, so the loop goes on
    // until end of file or a full buffer.
    while (used < sizeof buffer) {
        ssize_t got = read(fd, buffer + used, sizeof buffer - used);
        // A signal interrupted the read before any data came; that is no failure, so it is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The message is built before close, which may change errno.
            error = "cannot read the password file " + path + ": " + std::strerror(errno);
            close(fd);
            wipeMemory(buffer, sizeof buffer);
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<size_t>(got);
    }
    close(fd);
    // An empty file is accepted here and gives an empty password, unlike Enter alone at the
    // prompt.
    takeFirstLine(buffer, used, password);
    wipeMemory(buffer, sizeof buffer);
    return true;
}

bool promptPassword(SecretText& password, std::string& error, int& status) {
    char buffer[1024];
    const PromptResult answer = readHiddenLine("Password: ", buffer, sizeof buffer);
    // Set before the switch so that each refusal has a status; for end of input and signals
    // promptLeft receives it and can put its own in place.
    status = EXIT_BAD_ARGUMENTS;
    switch (answer.end) {
        case PromptEnd::Entered:
            break;
        case PromptEnd::NoTerminal:
            error =
                "no password: there is no terminal to ask on; use --password-file FILE or "
                "BRISQUEL_PASSWORD";
            return false;
        case PromptEnd::EndOfInput:
        case PromptEnd::Signal:
            promptLeft(answer, "nothing was sent", error, status);
            return false;
        case PromptEnd::TooLong:
            error = "the password is too long";
            return false;
        case PromptEnd::Failed:
            error = std::string("cannot read the password from the terminal: ") +
                    std::strerror(answer.error);
            return false;
    }
    takeFirstLine(buffer, answer.length, password);
    wipeMemory(buffer, sizeof buffer);
    if (password.view().empty()) {
        // Enter alone is more likely a slip than an empty password; an empty one can still
        // come from a file or the environment.
        error =
            "no password typed; nothing was sent (an empty password can be given with "
            "--password-file or BRISQUEL_PASSWORD)";
        return false;
    }
    return true;
}

std::string accountName() {
    // Looks up the effective user, then falls back to USER when the account has no entry. An empty
    // result makes prepareUpload ask for --user.
    struct passwd* entry = getpwuid(geteuid());
    if (entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

bool fitsLogin(std::string_view text, const char* what, std::string& error) {
    // Counts UTF-16 units, not bytes: 63 two-byte letters take 126 bytes and pass, while 32
    // four-byte characters make 64 units and are refused.
    if (utf16Units(text) > MaxLoginUnits) {
        error =
            std::string(what) + " is longer than " + std::to_string(MaxLoginUnits) + " characters";
        return false;
    }
    return true;
}

// The server takes names as UTF-8 (the login form is UTF-16): other bytes would reach it as
// something other than what was typed.
bool isUtf8Name(std::string_view text, const char* what, std::string& error) {
    if (!isValidUtf8(text)) {
        error = std::string(what) + " is not UTF-8 text: " + validUtf8(text);
        return false;
    }
    return true;
}

}  // namespace

size_t utf16Units(std::string_view text) {
    size_t units = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a character and are skipped, so only lead bytes
        // count. One-, three- and four-byte characters in a row are 8 bytes and give 1 + 1 + 2 = 4
        // units. The cast to unsigned matters: a negative char would never reach 0xF0.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;  // four-byte characters are surrogate pairs
        }
    }
    return units;
}

std::string shellWord(const std::string& word) {
    // An empty word is not plain: unquoted it would vanish from the command, and the option before
    // it would take the next word as its value.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::strchr("_@%+=:,./-", c) != nullptr;
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
        // opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string sendCommandFor(const std::string& report, const CommandLineUpload& options) {
    std::string command = "brisquel send " + shellWord(report);
    // Holds pointers into `options`, so nothing is copied. Only the path of a password file can
    // appear in the command; a password from the environment or the prompt leaves no trace, and
    // the later command has to obtain it again.
    const std::pair<const char*, const std::string*> given[] = {
        {"--server", &options.serverUrl},       {"--user", &options.userName},
        {"--device-name", &options.deviceName}, {"--password-file", &options.passwordFile},
        {"--cacert", &options.caFile},
    };
    for (const auto& [option, value] : given) {
        if (!value->empty()) {
            command += std::string(" ") + option + " " + shellWord(*value);
        }
    }
    return command;
}

bool readPassword(const std::string& path, SecretText& password, std::string& error,
                  int* exitStatus) {
    int ignored = EXIT_OK;
    // Gives callers without an exitStatus a local to write to, so the code below assigns without
    // null checks.
    int& status = exitStatus != nullptr ? *exitStatus : ignored;
    status = EXIT_BAD_ARGUMENTS;
    // A named file decides alone: when it cannot be read, the environment and the prompt are not
    // tried.
    if (!path.empty()) {
        return readPasswordFile(path, password, error);
    }
    // A variable that is set but empty counts as given and yields an empty password without a
    // prompt.
    if (char* fromEnvironment = std::getenv("BRISQUEL_PASSWORD")) {
        size_t size = std::strlen(fromEnvironment);
        password.wipe();
        password.append(std::string_view(fromEnvironment, size));
        // Child processes started later no longer inherit the password. A second call in this
        // process does not find it either and goes on to the prompt.
        unsetenv("BRISQUEL_PASSWORD");
        // Out of the environment now; its bytes are ours to wipe.
        wipeMemory(fromEnvironment, size);
        return true;
    }
    return promptPassword(password, error, status);
}

void addUploadOptions(CLI::App& app, CommandLineUpload& options) {
    // CLI11 keeps references to these fields and fills them during parsing, so `options` must
    // outlive the parse.
    app.add_option("--user", options.userName,
                   "User name at the results server (default: the name of this account)");
    app.add_option("--device-name", options.deviceName,
                   "Device name sent with the login (default: the device's model name, else the "
                   "host name)");
    app.add_option("--server", options.serverUrl,
                   "URL of the results server's upload page (default: BRISQUEL_SERVER, else " +
                       resolveServerUrl("") + ")");
    app.add_option("--password-file", options.passwordFile,
                   "Read the password from the first line of FILE (default: BRISQUEL_PASSWORD, "
                   "else ask on the terminal)");
    app.add_option("--cacert", options.caFile,
                   "Trust the certificate authorities in FILE (PEM) for an https server, instead "
                   "of the system's (default: BRISQUEL_CA_FILE)");
}

bool prepareUpload(const CommandLineUpload& options, PreparedUpload& prepared, std::string& error) {
    prepared.settings.serverUrl = resolveServerUrl(options.serverUrl);
    prepared.settings.caFile = resolveCaFile(options.caFile);
    // Checked only when some path was settled on; an empty one leaves the choice to the system's
    // store.
    if (!prepared.settings.caFile.empty() && access(prepared.settings.caFile.c_str(), R_OK) != 0) {
        error = "cannot read the certificate authority file " + prepared.settings.caFile;
        return false;
    }
    std::string warning;
    // The returned text is the reason for refusing, empty when the address can be used. A warning
    // alone is printed and does not stop the upload.
    error = checkServerUrl(prepared.settings.serverUrl, &warning);
    if (!error.empty()) {
        return false;
    }
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    prepared.login.userName = options.userName.empty() ? accountName() : options.userName;
    prepared.login.deviceName =
        options.deviceName.empty() ? loginDeviceName(deviceModelName()) : options.deviceName;
    if (prepared.login.userName.empty()) {
        error = "no user name: give --user NAME";
        return false;
    }
    if (prepared.login.deviceName.empty()) {
        error = "this machine tells neither a model name nor a host name: give --device-name NAME";
        return false;
    }
    // The first failing check ends the chain, so `error` keeps that check's message. The UTF-8
    // checks run first because the unit count relies on well-formed text.
    if (!isUtf8Name(prepared.login.userName, "the user name", error) ||
        !isUtf8Name(prepared.login.deviceName, "the device name", error) ||
        !fitsLogin(prepared.login.userName, "the user name", error) ||
        !fitsLogin(prepared.login.deviceName, "the device name", error)) {
        return false;
    }
    // The only step that writes refusalStatus; the refusals above leave it at the value the caller
    // passed in, EXIT_BAD_ARGUMENTS by default.
    if (!readPassword(options.passwordFile, prepared.login.password, error,
                      &prepared.refusalStatus)) {
        return false;
    }
    if (!fitsLogin(prepared.login.password.view(), "the password", error)) {
        prepared.login.password.wipe();
        return false;
    }
    return true;
}

int uploadFromCommandLine(const ResultsStore& store, PreparedUpload& prepared,
                          bool printResultsView) {
    // Answers the login request with the prepared fields instead of asking anyone. The password is
    // moved, so the callback can supply it only once.
    LoginPrompt given = [&prepared](const DeviceInfo&, LoginFields& fields) {
        fields.userName = prepared.login.userName;
        fields.deviceName = prepared.login.deviceName;
        fields.password = std::move(prepared.login.password);
        return true;
    };
    StatusText status = [](const std::string& text) {
        if (!text.empty()) {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    };
    UploadOutcome outcome = sendResults(&store, prepared.settings, given, status);
    // Also covers a send that ended before the callback took the password.
    prepared.login.password.wipe();
    if (outcome.showResultsView && printResultsView) {
        for (const std::string& line : resultsViewLines(store)) {
            std::printf("%s\n", line.c_str());
        }
        // stdout is buffered and stderr is not; without the flush the outcome could appear ahead
        // of the results when both go to the same place.
        std::fflush(stdout);
    }
    showUploadOutcome(outcome);
    if (!outcome.detail.empty() && outcome.verdict == UploadVerdict::Unreachable) {
        // libcurl's explanation can quote what the server sent (a redirect's address).
        std::fprintf(stderr, "(%s)\n", printableText(outcome.detail).c_str());
    }
    // NotSent leaves the switch and shares the generic failure status below.
    switch (outcome.verdict) {
        case UploadVerdict::Accepted:
            return EXIT_OK;
        case UploadVerdict::Refused:
            return EXIT_UPLOAD_REFUSED;
        case UploadVerdict::Unreachable:
            return EXIT_UPLOAD_UNREACHABLE;
        case UploadVerdict::NotSent:
            break;
    }
    return EXIT_FAILURE_GENERIC;
}

}  // namespace brisquel
