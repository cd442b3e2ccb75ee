// Sends one run (results store, device facts, login) to the results server in one
// form-encoded HTTP POST and turns the server's answer into what the user is shown. Both the
// terminal UI and the command line present the outcome themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "upload/device_info.h"
#include "upload/secret_text.h"

namespace brisquel {

struct ResultsStore;

// What the login dialog asks for. UTF-8 texts.
struct LoginFields {
    std::string userName;
    SecretText password;  // may be empty
    std::string deviceName;
};

struct UploadSettings {
    std::string serverUrl;  // full URL of the upload page; see resolveServerUrl
    std::string caFile;     // certificate authorities to trust (PEM); empty: the system's
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
};

enum class UploadVerdict {
    NotSent,      // no run, login cancelled, or a setting was refused; nothing went out
    Accepted,     // status 200
    Refused,      // the server answered with any other status
    Unreachable,  // not sent, no answer, or a 400 whose reason had not come when time ran out
};

struct UploadOutcome {
    UploadVerdict verdict = UploadVerdict::NotSent;
    int32_t status = -1;           // the HTTP status code, -1 when none arrived
    bool showResultsView = false;  // show the results view before the message
    bool hasMessage = false;       // false: nothing is shown (a cancelled login)
    MessageCaption caption = MessageCaption::Info;
    std::string message;  // the message box text (a 400 answer's may be empty)
    std::string detail;   // why a send failed, from the HTTP client; for logs, may be empty
};

// The login step: fills `login` (the device name pre-filled from `device`) and returns true
// for "Send", false for a cancel or close.
using LoginPrompt = std::function<bool(const DeviceInfo& device, LoginFields& login)>;

// Shows (non-empty) or removes (empty) the status text while the request blocks.
using StatusText = std::function<void(const std::string& text)>;

// The server URL to use: `commandLine` when given, else the environment's BRISQUEL_SERVER,
// else the build setting.
std::string resolveServerUrl(const std::string& commandLine);

// The certificate authority file: `commandLine` when given, else BRISQUEL_CA_FILE, else "".
std::string resolveCaFile(const std::string& commandLine);

// Empty when `url` can be used; otherwise the error to show. `warning` receives the warning
// about a password sent unencrypted (plain http to a host that is not loopback), or "".
std::string checkServerUrl(const std::string& url, std::string* warning);

// The whole of "Send result": no store gives "Please run the test first!"; then the device
// facts (collected once), the login (a cancel sends nothing and shows nothing), the POST and
// the status handling. `store` may be null. Callers show checkServerUrl's warning before
// asking for the login. The login's password is wiped when this returns: keep no copy.
UploadOutcome sendResults(const ResultsStore* store, const UploadSettings& settings,
                          const LoginPrompt& login, const StatusText& status = {});

// The POST and status handling for a login already given. The password in the request body
// is wiped before this returns.
UploadOutcome postResults(const ResultsStore& store, const DeviceInfo& device,
                          const LoginFields& login, const UploadSettings& settings,
                          const StatusText& status = {});

// Shows the outcome's message through showMessage (the results view is the caller's).
void showUploadOutcome(const UploadOutcome& outcome);

}  // namespace brisquel
