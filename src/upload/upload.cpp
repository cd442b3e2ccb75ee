/*
 * Carries one upload from settings to the outcome shown to the user. The server address is checked
 * first, then the device facts and the login are gathered, and the form is built, posted and
 * wiped. The status handling then maps the answer to a verdict, a caption and a message. Failures
 * come back as outcomes, and nothing is displayed here except through the status callback and
 * showUploadOutcome. The form holds the password, so its buffer must live exactly as long as the
 * blocking request needs it.
 */
#include "upload/upload.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/results_store.h"
#include "upload/answer_text.h"
#include "upload/form_body.h"
#include "upload/http_post.h"

#ifndef BRISQUEL_SERVER_URL
#error "the build passes BRISQUEL_SERVER_URL"
#endif

namespace brisquel {
namespace {

constexpr int EGL_BUFFER_SIZE_SLOT = 1;  // EGL_BUFFER_SIZE in the attribute table

// Decides whether plain http stays on this machine. The whole 127.x.x.x range counts, as do ::1
// and IPv4 loopback written as IPv6, such as ::ffff:127.0.0.1. Other names aren't resolved, so a
// host name that merely points to loopback counts as remote.
bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "localhost.") {
        return true;
    }
    // Sized for IPv6; an IPv4 address fills only the first four bytes.
    unsigned char address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1) {
        return address[0] == 127;
    }
    if (inet_pton(AF_INET6, host.c_str(), address) == 1) {
        static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 1};
        static constexpr unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                           0, 0, 0, 0, 0xff, 0xff};
        bool mapped = std::equal(mappedPrefix, mappedPrefix + 12, address);
        // In a mapped address the IPv4 part starts at byte 12, so that byte is compared with 127.
        return std::equal(loopback, loopback + 16, address) || (mapped && address[12] == 127);
    }
    return false;
}

// Gives 0 when no config is selected or the index is past the list. The negative test must come
// first, since the cast would turn -1 into a huge index.
int32_t surfaceColorBits(const ResultsStore& store) {
    if (store.selectedConfig < 0 ||
        static_cast<size_t>(store.selectedConfig) >= store.configs.size()) {
        return 0;
    }
    return store.configs[static_cast<size_t>(store.selectedConfig)][EGL_BUFFER_SIZE_SLOT];
}

// Leaves `status` at -1 and `showResultsView` false; callers that have a status fill it in
// afterwards.
UploadOutcome messageOutcome(UploadVerdict verdict, MessageCaption caption, std::string text) {
    UploadOutcome outcome;
    outcome.verdict = verdict;
    outcome.caption = caption;
    outcome.message = std::move(text);
    outcome.hasMessage = true;
    return outcome;
}

}  // namespace

std::string resolveServerUrl(const std::string& commandLine) {
    if (!commandLine.empty()) {
        return commandLine;
    }
    const char* environment = std::getenv("BRISQUEL_SERVER");
    // A variable that is set but empty counts as unset, so the build's address still applies.
    if (environment != nullptr && environment[0] != '\0') {
        return environment;
    }
    return BRISQUEL_SERVER_URL;
}

std::string resolveCaFile(const std::string& commandLine) {
    if (!commandLine.empty()) {
        return commandLine;
    }
    const char* environment = std::getenv("BRISQUEL_CA_FILE");
    return environment != nullptr ? environment : "";
}

std::string checkServerUrl(const std::string& url, std::string* warning) {
    // Cleared before any return, so a caller reusing the string never sees the warning of an
    // earlier address.
    if (warning != nullptr) {
        warning->clear();
    }
    if (url.empty()) {
        return "No results server is set: give --server URL or set BRISQUEL_SERVER";
    }
    std::optional<HttpUrl> parts = parseHttpUrl(url);
    if (!parts || parts->host.empty()) {
        return "The results server address is not a URL: " + url;
    }
    if (parts->scheme != "https" && parts->scheme != "http") {
        return "The results server address must start with https:// or http://: " + url;
    }
    // Plain http to another machine is a warning, not an error: the function still returns an
    // empty string and the upload may go on.
    if (parts->scheme == "http" && !isLoopbackHost(parts->host) && warning != nullptr) {
        *warning =
            "Warning: the results server address uses plain http, so the password "
            "travels unencrypted to " +
            parts->host;
    }
    return {};
}

UploadOutcome sendResults(const ResultsStore* store, const UploadSettings& settings,
                          const LoginPrompt& login, const StatusText& status) {
    if (store == nullptr) {
        return messageOutcome(UploadVerdict::NotSent, MessageCaption::Info,
                              "Please run the test first!");
    }
    // Checked before the login so that nobody types a password for an address that can't be used.
    // The warning is left out because the caller has already had the chance to show it.
    std::string urlError = checkServerUrl(settings.serverUrl, nullptr);
    if (!urlError.empty()) {
        return messageOutcome(UploadVerdict::NotSent, MessageCaption::Error, urlError);
    }
    const DeviceInfo& device = obtainDeviceInfo(surfaceColorBits(*store));
    LoginFields fields;
    fields.deviceName = device.deviceName;
    // A missing prompt counts as a cancel. The prompt may change the pre-filled device name, and
    // the form uses what it leaves in `fields`.
    if (!login || !login(device, fields)) {
        return {};  // a cancelled login sends nothing and shows nothing
    }
    return postResults(*store, device, fields, settings, status);
}

UploadOutcome postResults(const ResultsStore& store, const DeviceInfo& device,
                          const LoginFields& login, const UploadSettings& settings,
                          const StatusText& status) {
    // Checked again because this function can be called directly, without sendResults.
    std::string urlError = checkServerUrl(settings.serverUrl, nullptr);
    if (!urlError.empty()) {
        return messageOutcome(UploadVerdict::NotSent, MessageCaption::Error, urlError);
    }
    if (status) {
        status("Connecting...");
    }
    SecretText body = buildUploadBody(store, device, login);
    HttpPostRequest request;
    request.url = settings.serverUrl;
    request.caFile = settings.caFile;
    request.userAgent = device.deviceName;
    // No Expect: the body goes out with the headers, as one request.
    request.headers = {"Content-type: application/x-www-form-urlencoded", "Accept: */*", "Expect:"};
    // Only a view: `body` must stay alive and unchanged until httpPost returns.
    request.body = body.view();
    request.connectTimeoutMs = settings.connectTimeoutMs;
    request.totalTimeoutMs = settings.totalTimeoutMs;
    request.maxAnswerBytes = MaxAnswerBytes;
    HttpPostAnswer answer = httpPost(request);
    // The request is over and nothing below reads the form, so the password goes now rather than
    // at the end of the function.
    body.wipe();
    if (status) {
        status("");
    }

    auto code = static_cast<int32_t>(answer.status);
    // A refusal's reason is its body, so a 400 whose body was still coming in when the time
    // ran out gave no answer to show: that is a time-out like any other. The other statuses
    // mean what they say without their bodies.
    const bool reasonCutShort = answer.answered && code == 400 && answer.timedOut;
    // A time-out after any status other than 400 is still judged by that status: a 200 with its
    // body cut short counts as accepted.
    if (!answer.answered || reasonCutShort) {
        char text[64];
        std::snprintf(text, sizeof text, "Upload failed\nError code: %d", answer.errorCode);
        UploadOutcome outcome =
            messageOutcome(UploadVerdict::Unreachable, MessageCaption::Error, text);
        // A 400 that was cut short keeps its status here, although the verdict is Unreachable.
        outcome.status = answer.answered ? code : -1;
        outcome.detail = answer.errorText;
        return outcome;
    }
    UploadOutcome outcome;
    switch (code) {
        case 200:
            outcome = messageOutcome(UploadVerdict::Accepted, MessageCaption::Info,
                                     "Uploaded successful");
            outcome.showResultsView = true;
            break;
        case 400:
            // The only case that shows the server's own words, which pass through
            // sanitizeServerText first.
            outcome = messageOutcome(UploadVerdict::Refused, MessageCaption::Error,
                                     sanitizeServerText(answer.body));
            break;
        case 403:
            outcome = messageOutcome(UploadVerdict::Refused, MessageCaption::Error,
                                     "Upload failed\nWrong username/password!");
            break;
        // Takes every other status, including other successes and redirects, which aren't
        // followed: a 302 shows "Bad status: 302".
        default: {
            char text[48];
            std::snprintf(text, sizeof text, "Bad status: %d", code);
            outcome = messageOutcome(UploadVerdict::Refused, MessageCaption::Error, text);
            break;
        }
    }
    // Set after the switch because each case replaces the whole outcome. The detail can be
    // non-empty even here, when the exchange failed after the status line.
    outcome.status = code;
    outcome.detail = answer.errorText;
    return outcome;
}

void showUploadOutcome(const UploadOutcome& outcome) {
    if (outcome.hasMessage) {
        showMessage(outcome.caption, outcome.message);
    }
}

}  // namespace brisquel
