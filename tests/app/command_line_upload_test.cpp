// The command line's login: where the password comes from, what is refused before a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/command_line_upload.h"
#include "core/results_store.h"
#include "platform/messages.h"
#include "support/temp_folder.h"
#include "upload/form_server.h"

namespace brisquel {
namespace {

// Gives each test an empty temporary file at path_ and a process without BRISQUEL_PASSWORD, then
// removes both again, so what one test sets cannot decide where the next one finds its password.
class PasswordSource : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp replaces the six X characters in place, so the pattern has to be a writable
        // array. It also creates the file, so path_ names an existing, empty file before write()
        // is first called.
        char pattern[] = "/tmp/brisquel-password-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        // Only the name is needed from here on: write() opens the file again by its path.
        close(fd);
        path_ = pattern;
        unsetenv("BRISQUEL_PASSWORD");
    }
    void TearDown() override {
        unlink(path_.c_str());
        unsetenv("BRISQUEL_PASSWORD");
    }
    // Opening truncates, so each call replaces the earlier content. Binary mode keeps "\r\n" as
    // given, and the temporary stream closes at the end of the statement, so the bytes are in the
    // file before readPassword opens it.
    void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

    std::string path_;
};

TEST_F(PasswordSource, FirstLineOfTheFile) {
    struct Case {
        std::string file;
        std::string password;
    };
    // The password is the first line without its ending, be it "\n", "\r\n" or the end of the
    // file. Blanks around it belong to it, bytes such as & and % come through unchanged, and an
    // empty first line or an empty file is an empty password, not an error.
    const Case cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"secret\r\nsecond\n", "secret"},
        {" spaced out \n", " spaced out "},
        {"\n", ""},
        {"", ""},
        {"p\xc3\xa4ss&=+%\n", "p\xc3\xa4ss&=+%"},
    };
    for (const Case& c : cases) {
        write(c.file);
        SecretText password;
        std::string error;
        ASSERT_TRUE(readPassword(path_, password, error)) << error;
        EXPECT_EQ(password.view(), c.password);
    }
}

TEST_F(PasswordSource, FileBeatsTheEnvironment) {
    write("from file\n");
    setenv("BRISQUEL_PASSWORD", "from environment", 1);
    SecretText password;
    std::string error;
    // Both sources are set with different texts, so the result shows which one was used: a given
    // path wins.
    ASSERT_TRUE(readPassword(path_, password, error));
    EXPECT_EQ(password.view(), "from file");
}

TEST_F(PasswordSource, EnvironmentIsTakenAndCleared) {
    setenv("BRISQUEL_PASSWORD", "from environment", 1);
    SecretText password;
    std::string error;
    // An empty path stands for no password file, which makes the environment the source.
    ASSERT_TRUE(readPassword("", password, error));
    EXPECT_EQ(password.view(), "from environment");
    // Reading also removes the variable, so a process started later does not inherit the password.
    EXPECT_EQ(std::getenv("BRISQUEL_PASSWORD"), nullptr);
}

TEST_F(PasswordSource, UnreadableFileIsAnError) {
    SecretText password;
    std::string error;
    // The fixture's file exists, but the name with the suffix does not. The error has to name the
    // path that was asked for.
    EXPECT_FALSE(readPassword(path_ + ".missing", password, error));
    EXPECT_NE(error.find(path_ + ".missing"), std::string::npos);
}

// The length is counted in UTF-16 units, not in bytes or characters: the third text is five bytes
// and counts 2, the last is one character of four bytes and also counts 2.
TEST(LoginLength, CountsAsTheDialogsBufferDoes) {
    EXPECT_EQ(utf16Units(""), 0u);
    EXPECT_EQ(utf16Units("abc"), 3u);
    EXPECT_EQ(utf16Units("\xc3\xa4\xe6\x9d\xb1"), 2u);  // two BMP characters
    EXPECT_EQ(utf16Units("\xf0\x9f\x98\x80"), 2u);      // a surrogate pair
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(PrepareUpload, RefusesWhatCannotBeSent) {
    const testing::TempFolder temp;
    std::string password = temp.path("password");
    std::ofstream(password) << "pw\n";
    struct Case {
        const char* what;
        // The initialisers below go by position: user name, device name, server URL, password
        // file, certificate authority file. A new field in between would shift them.
        CommandLineUpload options;
        bool ok;
        // An empty text is found at position 0 of any string, so the accepted cases ask nothing of
        // the message.
        std::string error;  // part of the error text
    };
    const std::string url = "http://127.0.0.1:9/glupload.jsp";
    // The limit is 63 UTF-16 units. 32 surrogate pairs make 64 units and are refused, 31 make 62
    // and pass although they take 124 bytes. A byte that is not UTF-8 appears in the message as
    // U+FFFD, the three bytes EF BF BD.
    const Case cases[] = {
        {"everything given", {"user", "device", url, password, ""}, true, ""},
        {"63 characters", {std::string(63, 'u'), "device", url, password, ""}, true, ""},
        {"64 characters", {std::string(64, 'u'), "device", url, password, ""}, false, "63"},
        {"device name of 32 surrogate pairs",
         {"user", repeat("\xf0\x9f\x98\x80", 32), url, password, ""},
         false,
         "63"},
        {"device name of 31 surrogate pairs",
         {"user", repeat("\xf0\x9f\x98\x80", 31), url, password, ""},
         true,
         ""},
        {"no server scheme",
         {"user", "device", "127.0.0.1/glupload.jsp", password, ""},
         false,
         "not a URL"},
        {"missing password file", {"user", "device", url, password + ".none", ""}, false, ".none"},
        {"missing certificate authority file",
         {"user", "device", url, password, "/nonexistent/ca.pem"},
         false,
         "certificate authority file /nonexistent/ca.pem"},
        {"user name not UTF-8", {"us\xe9r", "device", url, password, ""}, false,
         "the user name is not UTF-8 text: us\xEF\xBF\xBDr"},
        {"device name not UTF-8", {"user", "dev\xc3", url, password, ""}, false,
         "the device name is not UTF-8"},
    };
    for (const Case& c : cases) {
        // Fresh objects for each case, so values from an accepted case cannot make a later one
        // pass.
        PreparedUpload prepared;
        std::string error;
        EXPECT_EQ(prepareUpload(c.options, prepared, error), c.ok) << c.what << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(prepared.login.userName, c.options.userName);
            // The file holds "pw\n"; the line ending must be gone by the time the login is filled.
            EXPECT_EQ(prepared.login.password.view(), "pw");
            EXPECT_EQ(prepared.settings.serverUrl, url);
        }
    }
    unlink(password.c_str());
}

TEST(PrepareUpload, UserNameDefaultsToTheAccount) {
    const testing::TempFolder temp;
    std::string password = temp.path("password");
    std::ofstream(password) << "pw\n";
    PreparedUpload prepared;
    std::string error;
    CommandLineUpload options{"", "device", "http://127.0.0.1:9/x", password, ""};
    ASSERT_TRUE(prepareUpload(options, prepared, error)) << error;
    // The account name differs from machine to machine, so the test asks only that something was
    // filled in for the empty user name.
    EXPECT_FALSE(prepared.login.userName.empty());
    unlink(password.c_str());
}

// The command that sends a kept run later, pasted into a shell, gives every word back as it was.
TEST(SendCommand, NamesTheReportAndTheGivenOptionsAsShellWords) {
    // With no option set the command is the report's path alone; an empty option adds no words.
    CommandLineUpload options;
    EXPECT_EQ(sendCommandFor("/home/u/.local/state/brisquel/run-20261222-104431.json", options),
              "brisquel send /home/u/.local/state/brisquel/run-20261222-104431.json");
    // The options come out in a fixed order that is not the order of the fields: server, user,
    // device name, password file, certificate authority file. The command carries the password
    // file's name, not the password.
    options = {"Ann O'Neil", "my board", "https://127.0.0.1:8443/glupload.jsp?x=1&y=2", "pass word",
               "ca.pem"};
    EXPECT_EQ(sendCommandFor("run.json", options),
              "brisquel send run.json --server 'https://127.0.0.1:8443/glupload.jsp?x=1&y=2' "
              "--user 'Ann O'\\''Neil' --device-name 'my board' --password-file 'pass word' "
              "--cacert ca.pem");
    struct Case {
        std::string word;
        std::string shell;
    };
    // Plain names stay bare. An empty word needs '' or it would vanish from the command, and $, *
    // and ~ are quoted because the shell would expand them. A single quote cannot stand inside
    // single quotes, so it closes them, adds \' and opens them again.
    const Case cases[] = {
        {"plain-name_1.json", "plain-name_1.json"},
        {"", "''"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"*.json", "'*.json'"},
        {"~/run.json", "'~/run.json'"},
        {"a\nb", "'a\nb'"},
        {"\xc3\xa4", "'\xc3\xa4'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellWord(c.word), c.shell) << c.word;
        // The shell itself reads the word back.
        FILE* shell = popen(("printf %s " + shellWord(c.word)).c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string back;
        char buffer[256];
        // The loop ends when fread returns 0. For the empty word that is the first call, so back
        // stays empty. printf %s adds no newline, which lets the comparison be exact.
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, shell)) > 0;) {
            back.append(buffer, got);
        }
        EXPECT_EQ(pclose(shell), 0);
        EXPECT_EQ(back, c.word);
    }
}

// The exit status and the message of an upload whose answer comes a byte at a time: a reason
// that is complete is the server's refusal, one still coming in when time runs out is a
// time-out. 100 bytes at 100 ms take ten seconds, five times the time limit here.
TEST(UploadFromCommandLine, AReasonStillComingInWhenTimeRunsOutIsATimeOut) {
    struct Case {
        const char* what;
        std::string body;
        int msPerByte;
        int exit;
        std::string message;
    };
    // "Too old" is 7 bytes at 20 ms, about 140 ms, well inside the limit of 2000 ms, so the
    // server's own text is shown.
    const Case cases[] = {
        {"whole in time", "Too old", 20, EXIT_UPLOAD_REFUSED, "Too old"},
        {"cut short", std::string(100, 'r'), 100, EXIT_UPLOAD_UNREACHABLE,
         "Upload failed\nError code: 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FormServerOptions answer;
        answer.status = 400;
        answer.body = c.body;
        answer.trickleMs = c.msPerByte;
        testing::FormServer server(answer);
        ASSERT_TRUE(server.ok());
        ResultsStore store;
        store.glStrings = {"V", "R", "OpenGL ES-CM 1.1", ""};
        store.eglStrings = {"E", "1.4", ""};
        PreparedUpload prepared;
        prepared.settings.serverUrl = server.url();
        prepared.settings.connectTimeoutMs = 2000;
        prepared.settings.totalTimeoutMs = 2000;
        prepared.login.userName = "user";
        prepared.login.deviceName = "board";
        prepared.login.password = SecretText("pw");
        std::vector<std::pair<MessageCaption, std::string>> shown;
        // The sink replaces the normal message output and keeps a reference to shown, so it must
        // not outlive this pass of the loop.
        setMessageSink([&](MessageCaption caption, const std::string& text) {
            shown.emplace_back(caption, text);
        });
        const int status = uploadFromCommandLine(store, prepared, false);
        // The reset stands before the checks because a failing ASSERT leaves the test at once and
        // would leave the sink pointing at a destroyed vector.
        setMessageSink({});
        EXPECT_EQ(status, c.exit);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, MessageCaption::Error);
        EXPECT_EQ(shown[0].second, c.message);
        // One request in both cases: neither a refusal nor a time-out is tried again.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace brisquel
