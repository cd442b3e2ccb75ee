// The password prompts without echo, on a terminal of the test's own: whatever ends them (Enter,
// Ctrl-D, Ctrl-C, SIGTERM, SIGHUP), the terminal echoes again afterwards and the exit status
// says what happened; nothing is sent and no account is made unless a password was typed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_test.h"
#include "upload/form_server.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::FormServer;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::recordedField;
using testing::runProcess;

void type(int terminal, const std::string& keys) {
    ASSERT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// What the user does once the prompt is there: a signal sent from outside, or keys typed.
struct Answer {
    std::string name;
    int signal = 0;
    std::string keys;
    int status = 0;
    std::string shown;  // in what the program wrote to the terminal
};

std::function<void(int, int)> answering(const Answer& answer) {
    return [answer](int pid, int terminal) {
        if (answer.signal != 0) {
            kill(pid, answer.signal);
        } else {
            type(terminal, answer.keys);
        }
    };
}

class PromptTest : public testing::ProgramTest {
  protected:
    void SetUp() override {
        testing::keepRequestsLocal();
        options_.terminal = true;
    }
};

// Cases every prompt shares: the ways out that must give the terminal back without a password.
const Answer WaysOut[] = {
    {"SIGTERM", SIGTERM, "", 128 + SIGTERM, "ended by SIGTERM"},
    {"SIGHUP", SIGHUP, "", 128 + SIGHUP, "ended by SIGHUP"},
    {"Ctrl-C", SIGINT, "", 128 + SIGINT, "ended by SIGINT"},
    {"Ctrl-D", 0, "\x04", 7, "cancelled"},
    // Ctrl-D after some characters hands them over without a line end; the second one is the
    // end of the input, still not an Enter.
    {"Ctrl-D after typing", 0, "abc\x04\x04", 7, "cancelled"},
};

TEST_F(PromptTest, SendGivesTheTerminalBackOnEveryWayOutAndSendsOnlyATypedPassword) {
    const std::string report = (folder_ / "report.json").string();
    {
        ProcessOptions quiet;
        quiet.unsetEnv = options_.unsetEnv;
        const ProcessResult saved = runProcess(
            {brisquelPath(), "run", "--tests", "901", "--window", "headless", "--json", report},
            quiet);
        ASSERT_EQ(saved.status, 0) << saved.err;
    }
    std::vector<Answer> answers(std::begin(WaysOut), std::end(WaysOut));
    answers.push_back({"Enter alone", 0, "\n", 2, "no password typed"});
    answers.push_back({"a password", 0, "s3cret pass\n", 0, "Uploaded successful"});
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        FormServer server;
        ASSERT_TRUE(server.ok());
        ProcessOptions options = options_;
        options.onText = {{"Password: ", answering(answer)}};
        const ProcessResult sent =
            runProcess({brisquelPath(), "send", report, "--server", server.url(), "--user",
                        "tester", "--device-name", "E2E board"},
                       options);
        EXPECT_EQ(sent.status, answer.status) << sent.err;
        EXPECT_TRUE(sent.terminalEchoes);
        EXPECT_NE(sent.err.find(answer.shown), std::string::npos) << sent.err;
        const std::vector<nlohmann::json> requests = server.requests();
        if (answer.status == 0) {
            ASSERT_EQ(requests.size(), 1u);
            const nlohmann::json* password = recordedField(requests[0], "cinema");
            ASSERT_NE(password, nullptr);
            EXPECT_EQ(*password, "s3cret pass");
            EXPECT_EQ(sent.err.find("s3cret"), std::string::npos) << "echoed: " << sent.err;
        } else {
            EXPECT_TRUE(requests.empty()) << requests.size() << " requests reached the server";
        }
    }
}

TEST_F(PromptTest, RunSendAsksBeforeTheRunAndEndsThereOnASignal) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    const std::string report = (folder_ / "report.json").string();
    options_.onText = {{"Password: ", answering({"SIGTERM", SIGTERM, "", 0, ""})}};
    const ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "901", "--window", "headless", "--json",
                    report, "--send", "--server", server.url(), "--user", "tester"},
                   options_);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(run.terminalEchoes);
    EXPECT_NE(run.err.find("ended by SIGTERM"), std::string::npos) << run.err;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(report));  // the run never started
}

TEST_F(PromptTest, ServerUserAddGivesTheTerminalBackAndAddsNoUser) {
    const std::string database = "sqlite:" + (folder_ / "results.db").string();
    {
        ProcessOptions quiet;
        const ProcessResult made =
            runProcess({BRISQUEL_SERVER_PROGRAM, "--database", database, "migrate"}, quiet);
        ASSERT_EQ(made.status, 0) << made.err;
    }
    for (const Answer& answer : WaysOut) {
        SCOPED_TRACE(answer.name);
        ProcessOptions options = options_;
        options.onText = {{"Password: ", answering(answer)}};
        const ProcessResult added = runProcess(
            {BRISQUEL_SERVER_PROGRAM, "--database", database, "user", "add", "alice"}, options);
        EXPECT_EQ(added.status, answer.status) << added.err;
        EXPECT_TRUE(added.terminalEchoes);
        EXPECT_NE(added.err.find(answer.shown), std::string::npos) << added.err;
        const ProcessResult listed =
            runProcess({BRISQUEL_SERVER_PROGRAM, "--database", database, "user", "list"}, {});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out.find("alice"), std::string::npos) << listed.out;
    }
}

// The second prompt of `user add` is a prompt of its own: a closed terminal window there
// gives the terminal back as well, and a typed password on both makes the account.
TEST_F(PromptTest, ServerUserAddAtItsSecondPrompt) {
    const std::string database = "sqlite:" + (folder_ / "results.db").string();
    struct Case {
        std::string name;
        Answer again;
        int status;
        bool added;
    };
    const Case cases[] = {
        {"SIGHUP", {"", SIGHUP, "", 0, ""}, 128 + SIGHUP, false},
        {"Ctrl-D", {"", 0, "\x04", 0, ""}, 7, false},
        {"another password", {"", 0, "other\n", 0, ""}, 2, false},
        {"the same password", {"", 0, "pw\n", 0, ""}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = options_;
        options.onText = {{"Password: ", answering({"", 0, "pw\n", 0, ""})},
                          {"Password again: ", answering(c.again)}};
        const ProcessResult added = runProcess(
            {BRISQUEL_SERVER_PROGRAM, "--database", database, "user", "add", "bob"}, options);
        EXPECT_EQ(added.status, c.status) << added.err;
        EXPECT_TRUE(added.terminalEchoes);
        EXPECT_EQ(added.err.find("pw"), std::string::npos) << "echoed: " << added.err;
        const ProcessResult listed =
            runProcess({BRISQUEL_SERVER_PROGRAM, "--database", database, "user", "list"}, {});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out.find("bob") != std::string::npos, c.added) << listed.out;
    }
}

}  // namespace
}  // namespace brisquel
