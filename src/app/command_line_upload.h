// The upload as the command line does it (`brisquel run --send`, `brisquel send`): options,
// the password from a file, the environment or a prompt without echo (never from the
// command line), the send itself and its exit status.
#pragma once

#include <string>

#include "platform/exit_status.h"
#include "upload/upload.h"

namespace CLI {
class App;
}

namespace brisquel {

struct CommandLineUpload {
    std::string userName;      // --user; empty: the name of the account running the program
    std::string deviceName;    // --device-name; empty: the device's model name
    std::string serverUrl;     // --server; empty: BRISQUEL_SERVER, else the build setting
    std::string passwordFile;  // --password-file; empty: BRISQUEL_PASSWORD, else a prompt
    std::string caFile;        // --cacert; empty: BRISQUEL_CA_FILE, else the system's store
};

// Adds --user, --device-name, --server, --password-file and --cacert.
void addUploadOptions(CLI::App& app, CommandLineUpload& options);

struct PreparedUpload {
    UploadSettings settings;
    LoginFields login;
    // The exit status when prepareUpload said no: EXIT_BAD_ARGUMENTS, EXIT_CANCELLED for
    // Ctrl-D at the password prompt, 128 + the signal that ended the prompt.
    int refusalStatus = EXIT_BAD_ARGUMENTS;
};

// Everything that can go wrong before sending, checked before a run starts: the server
// address (its warning goes to stderr), the names, and the password, read now. False with the
// reason in `error`.
bool prepareUpload(const CommandLineUpload& options, PreparedUpload& prepared, std::string& error);

// Sends the store with the prepared login (whose password is wiped afterwards), reports on
// stderr, prints the results view to stdout on acceptance when asked, and returns the exit
// status: EXIT_OK when accepted, EXIT_UPLOAD_REFUSED, EXIT_UPLOAD_UNREACHABLE, or
// EXIT_FAILURE_GENERIC when nothing was sent.
int uploadFromCommandLine(const ResultsStore& store, PreparedUpload& prepared,
                          bool printResultsView);

// The command that sends `report` later as this upload would have: `brisquel send REPORT` with
// the upload options that were given, each word quoted for a POSIX shell where it needs it.
std::string sendCommandFor(const std::string& report, const CommandLineUpload& options);

// `word` as one word of a POSIX shell command: as it is when it holds nothing the shell
// treats specially, else in single quotes.
std::string shellWord(const std::string& word);

// The longest text the login takes, in UTF-16 units (the dialog's 64 with the terminator).
inline constexpr size_t MaxLoginUnits = 63;

// UTF-16 units of a UTF-8 text: what the login buffer counts.
size_t utf16Units(std::string_view text);

// The password: the first line of `path` when given, else BRISQUEL_PASSWORD (removed from
// the environment and wiped once read), else a prompt on the terminal without echo, where
// Enter alone is refused. False with the reason in `error` and the exit status it calls for in
// `exitStatus` (see PreparedUpload::refusalStatus).
bool readPassword(const std::string& path, SecretText& password, std::string& error,
                  int* exitStatus = nullptr);

}  // namespace brisquel
