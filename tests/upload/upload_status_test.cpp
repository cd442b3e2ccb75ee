// What the user is shown for each answer of a real server, and for no answer at all; what a
// missing run or a cancelled login sends (nothing).
#include <gtest/gtest.h>

#include <string>

#include "core/results_store.h"
#include "upload/answer_text.h"
#include "upload/form_server.h"
#include "upload/upload.h"

namespace brisquel {
namespace {

using testing::FormServer;
using testing::FormServerOptions;

// A run as small as these tests need: the GL and EGL strings and the screen size are filled in,
// and the last string of both lists is empty.
ResultsStore smallStore() {
    ResultsStore store;
    store.glStrings = {"V", "R", "OpenGL ES-CM 1.1", ""};
    store.eglStrings = {"E", "1.4", ""};
    store.screenWidth = 480;
    store.screenHeight = 640;
    return store;
}

// Stands in for what the login callback of sendResults would fill in, so that postResults can be
// called directly.
LoginFields login() {
    LoginFields fields;
    fields.userName = "user";
    fields.password = SecretText("secret");
    fields.deviceName = "board";
    return fields;
}

// Both limits are two seconds, which bounds a stuck test and is the time the trickled answers are
// measured against.
UploadSettings settingsFor(const std::string& url) {
    UploadSettings settings;
    settings.serverUrl = url;
    settings.connectTimeoutMs = 2000;
    settings.totalTimeoutMs = 2000;
    return settings;
}

// One row of the table: how the local server behaves, and the outcome the user should get from it.
struct StatusCase {
    // Printed on failure and also turned into the test's name, so two rows must still differ once
    // their punctuation and spaces have become underscores.
    const char* what;
    FormServerOptions server;
    UploadVerdict verdict;
    MessageCaption caption;
    std::string message;
    bool resultsView;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase; without it a failing row would be printed as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.what;
}

class UploadStatus : public ::testing::TestWithParam<StatusCase> {};

// Runs one row against a server on this machine and compares the whole outcome: verdict, status,
// caption, text and whether the results view opens.
TEST_P(UploadStatus, ShowsWhatTheAnswerMeans) {
    const StatusCase& c = GetParam();
    FormServer server(c.server);
    // An assertion and not an expectation, because with no server the checks below would fail for
    // the wrong reason.
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    std::vector<std::string> statusTexts;
    UploadOutcome outcome =
        postResults(store, DeviceInfo{}, login(), settingsFor(server.url()),
                    [&](const std::string& text) { statusTexts.push_back(text); });
    EXPECT_EQ(outcome.verdict, c.verdict);
    // This holds for the Unreachable row too: the 400 had arrived before the time ran out in the
    // body, so the status is still 400 and not -1.
    EXPECT_EQ(outcome.status, c.server.status);
    EXPECT_TRUE(outcome.hasMessage);
    EXPECT_EQ(outcome.caption, c.caption);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.showResultsView, c.resultsView);
    // The status text is put up before the request and taken down after it.
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"Connecting...", ""}));
    // One request exactly, so neither a timeout nor an error status leads to a second try, and the
    // 302 is not followed.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The length is text so that a row can make it disagree with the body: "auto", "none", or a
// literal number such as "7" for a body of 15 bytes.
FormServerOptions answer(int status, std::string body, std::string contentLength = "auto",
                         int repeat = 1) {
    FormServerOptions options;
    options.status = status;
    options.body = std::move(body);
    options.contentLength = std::move(contentLength);
    options.bodyRepeat = repeat;
    return options;
}

// The body comes a byte at a time: 100 bytes at 100 ms take ten seconds, five times the
// two-second time limit of these tests, however slow the machine.
FormServerOptions trickled(int status, std::string body, int msPerByte) {
    // Built on answer(), so the length stays "auto" and the client knows how much is still to
    // come. Four bytes at 20 ms take about 80 ms, far inside the limit.
    FormServerOptions options = answer(status, std::move(body));
    options.trickleMs = msPerByte;
    return options;
}

// The two slow rows show which answers need their body. A 400 is explained by its text, so running
// out of time gives libcurl's code 28; a 403 has a fixed message, so its status is enough. In the
// row with control characters, ESC, BEL and the two-byte C2 9B vanish while CR LF becomes one
// space.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadStatus,
    ::testing::Values(
        StatusCase{"accepted", answer(200, "thanks"), UploadVerdict::Accepted, MessageCaption::Info,
                   "Uploaded successful", true},
        StatusCase{"refused with reason", answer(400, "Unknown device model"),
                   UploadVerdict::Refused, MessageCaption::Error, "Unknown device model", false},
        StatusCase{"reason with control characters",
                   answer(400, "Bad\x1b[2J \x07run\r\nPlease retry\xc2\x9b"),
                   UploadVerdict::Refused, MessageCaption::Error, "Bad[2J run Please retry", false},
        StatusCase{"reason without Content-Length", answer(400, "Too old", "none"),
                   UploadVerdict::Refused, MessageCaption::Error, "Too old", false},
        StatusCase{"reason longer than its Content-Length", answer(400, "Too old version", "7"),
                   UploadVerdict::Refused, MessageCaption::Error, "Too old", false},
        StatusCase{"empty reason", answer(400, ""), UploadVerdict::Refused, MessageCaption::Error,
                   "", false},
        StatusCase{"reason that trickles in within the time limit", trickled(400, "Slow", 20),
                   UploadVerdict::Refused, MessageCaption::Error, "Slow", false},
        StatusCase{"reason still trickling when time runs out",
                   trickled(400, std::string(100, 'r'), 100), UploadVerdict::Unreachable,
                   MessageCaption::Error, "Upload failed\nError code: 28", false},
        StatusCase{"wrong login whose body trickles past the time limit",
                   trickled(403, std::string(100, 'r'), 100), UploadVerdict::Refused,
                   MessageCaption::Error, "Upload failed\nWrong username/password!", false},
        StatusCase{"wrong login", answer(403, "Forbidden"), UploadVerdict::Refused,
                   MessageCaption::Error, "Upload failed\nWrong username/password!", false},
        StatusCase{"server error", answer(500, "oops"), UploadVerdict::Refused,
                   MessageCaption::Error, "Bad status: 500", false},
        StatusCase{"redirect is not followed", answer(302, ""), UploadVerdict::Refused,
                   MessageCaption::Error, "Bad status: 302", false}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so "wrong login"
        // becomes "wrong_login".
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            // The cast matters because std::isalnum is undefined for a negative char.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// The body is 16 bytes sent 8192 times, 131072 in all, with no length announced, so the limit has
// to be applied while reading. Being cut does not change the verdict: the kept part is still shown
// as the reason.
TEST(UploadStatusLimits, LongReasonWithoutLengthIsCutAt64KiB) {
    FormServer server(answer(400, "0123456789abcdef", "none", 8192));  // 128 KiB
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    UploadOutcome outcome = postResults(store, DeviceInfo{}, login(), settingsFor(server.url()));
    EXPECT_EQ(outcome.verdict, UploadVerdict::Refused);
    EXPECT_EQ(outcome.message.size(), MaxAnswerBytes);
    // Twenty characters reach past the first 16-byte copy, which shows that the start of the body
    // is kept and that the copies join without a gap.
    EXPECT_TRUE(outcome.message.starts_with("0123456789abcdef0123"));
}

// The announced ten billion bytes do not fit in 32 bits and are far more than the server sends.
// The verdict must still be Refused, so reading has to end at the limit and not wait for the rest.
TEST(UploadStatusLimits, HugeContentLengthStillReadsAtMost64KiB) {
    FormServer server(answer(400, "0123456789abcdef", "10000000000", 8192));
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    UploadOutcome outcome = postResults(store, DeviceInfo{}, login(), settingsFor(server.url()));
    EXPECT_EQ(outcome.verdict, UploadVerdict::Refused);
    EXPECT_EQ(outcome.message.size(), MaxAnswerBytes);
}

TEST(UploadFailure, NothingListening) {
    ResultsStore store = smallStore();
    std::string url = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/glupload.jsp";
    // This test posts without making a FormServer, so it makes this call itself, before the
    // request.
    testing::keepRequestsLocal();
    UploadOutcome outcome = postResults(store, DeviceInfo{}, login(), settingsFor(url));
    EXPECT_EQ(outcome.verdict, UploadVerdict::Unreachable);
    // No HTTP answer came, and -1 cannot be mistaken for a status.
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.caption, MessageCaption::Error);
    EXPECT_EQ(outcome.message, "Upload failed\nError code: 7");  // could not connect
    // The message carries just the number; the explanation goes into detail.
    EXPECT_FALSE(outcome.detail.empty());
}

TEST(UploadFailure, ServerThatNeverAnswersTimesOut) {
    FormServerOptions options;
    options.hang = true;
    FormServer server(options);
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    UploadSettings settings = settingsFor(server.url());
    // Half of the usual limit, to keep the test short. The connection itself succeeds, so it is
    // the total limit that ends the wait.
    settings.totalTimeoutMs = 1000;
    UploadOutcome outcome = postResults(store, DeviceInfo{}, login(), settings);
    EXPECT_EQ(outcome.verdict, UploadVerdict::Unreachable);
    EXPECT_EQ(outcome.message, "Upload failed\nError code: 28");  // timed out
    // The request did arrive, once: the timeout happened while waiting for the answer and did not
    // cause another try.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UploadFailure, SelfSignedHttpsIsRefused) {
    FormServerOptions options;
    options.tls = true;
    FormServer server(options);
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    // The address is put together here so that it has the https scheme and the port of the TLS
    // server.
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/glupload.jsp";
    UploadOutcome outcome = postResults(store, DeviceInfo{}, login(), settingsFor(url));
    EXPECT_EQ(outcome.verdict, UploadVerdict::Unreachable);
    EXPECT_EQ(outcome.message, "Upload failed\nError code: 60");  // certificate not trusted
    // The certificate is checked during the handshake, before the form is written, so the server
    // must have recorded nothing.
    EXPECT_TRUE(server.requests().empty()) << "the password must not reach an unverified peer";
}

// The null store means that no test has been run. A working server is started all the same, so
// that an empty request list proves nothing was sent.
TEST(SendResults, NoRunShowsTheHintAndNeverAsksForTheLogin) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    bool asked = false;
    UploadOutcome outcome =
        sendResults(nullptr, settingsFor(server.url()), [&](const DeviceInfo&, LoginFields&) {
            asked = true;
            // Agreeing to the login means that a wrongly asked callback would also show up as a
            // request.
            return true;
        });
    EXPECT_FALSE(asked);
    EXPECT_EQ(outcome.verdict, UploadVerdict::NotSent);
    EXPECT_TRUE(outcome.hasMessage);
    EXPECT_EQ(outcome.caption, MessageCaption::Info);
    EXPECT_EQ(outcome.message, "Please run the test first!");
    EXPECT_TRUE(server.requests().empty());
}

// Returning false is how the callback cancels. Unlike a missing run, this leaves no message, since
// the user made the choice.
TEST(SendResults, CancelledLoginSendsAndShowsNothing) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    std::string prefilled;
    UploadOutcome outcome = sendResults(&store, settingsFor(server.url()),
                                        [&](const DeviceInfo& device, LoginFields& fields) {
                                            // The fields arrive with the device name already
                                            // filled in from the device facts, ready for the user
                                            // to change.
                                            prefilled = fields.deviceName;
                                            EXPECT_EQ(prefilled, device.deviceName);
                                            return false;
                                        });
    EXPECT_EQ(outcome.verdict, UploadVerdict::NotSent);
    EXPECT_FALSE(outcome.hasMessage);
    EXPECT_TRUE(server.requests().empty());
}

// The callback changes the fields through its reference, and what it leaves there is what goes
// into the form.
TEST(SendResults, LoginGivenSendsTheRunWithTheDeviceFacts) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    ResultsStore store = smallStore();
    UploadOutcome outcome =
        sendResults(&store, settingsFor(server.url()), [](const DeviceInfo&, LoginFields& fields) {
            fields.userName = "someone";
            fields.deviceName = "typed name";
            return true;
        });
    EXPECT_EQ(outcome.verdict, UploadVerdict::Accepted);
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Read after the upload, to compare the form with the same facts that sendResults used.
    const DeviceInfo* device = existingDeviceInfo();
    ASSERT_NE(device, nullptr);
    // The user name travels in the form field called "movie".
    EXPECT_EQ(*testing::recordedField(requests[0], "movie"), "someone");
    EXPECT_EQ(*testing::recordedField(requests[0], "BRQPD_DEVICE_NAME_USER"), "typed name");
    // The identifier and processor count come from the device, not from the login, so typing
    // another device name leaves them alone.
    EXPECT_EQ(*testing::recordedField(requests[0], "BRQPD_DEVICE_ID"), device->deviceId);
    EXPECT_EQ(*testing::recordedField(requests[0], "BRQPD_NUM_CPUS"),
              std::to_string(device->processorCount));
}

// No server is needed, because the ftp scheme is turned down before the login is asked for and
// before anything is sent. The caption is Error here, whereas a missing run gives Info.
TEST(SendResults, UnusableServerAddressIsRefusedBeforeTheLogin) {
    ResultsStore store = smallStore();
    bool asked = false;
    UploadOutcome outcome = sendResults(&store, settingsFor("ftp://127.0.0.1/glupload.jsp"),
                                        [&](const DeviceInfo&, LoginFields&) {
                                            asked = true;
                                            return true;
                                        });
    EXPECT_FALSE(asked);
    EXPECT_EQ(outcome.verdict, UploadVerdict::NotSent);
    EXPECT_EQ(outcome.caption, MessageCaption::Error);
}

}  // namespace
}  // namespace brisquel
