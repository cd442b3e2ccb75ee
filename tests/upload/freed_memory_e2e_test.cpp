// After an upload the password is nowhere in the program's memory, freed memory included. The
// built program sends a saved report under gdb, which stops it right after the upload (when
// the outcome is about to be shown) and writes a core dump of it with gcore; the core must not
// hold the password, neither alone nor as the form field that carried it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "e2e/process.h"
#include "upload/form_server.h"

namespace brisquel {
namespace {

using testing::FormServer;
using testing::FormServerOptions;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::recordedField;
using testing::runProcess;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<size_t> placesOf(const std::string& haystack, const std::string& needle) {
    std::vector<size_t> places;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        places.push_back(at);
    }
    return places;
}

// The bytes around each place, printable, for the failure message.
std::string describePlaces(const std::string& core, const std::vector<size_t>& places) {
    std::string text;
    for (size_t i = 0; i < places.size() && i < 4; ++i) {
        const size_t from = places[i] >= 48 ? places[i] - 48 : 0;
        std::string around = core.substr(from, 120);
        for (char& c : around) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
                c = '.';
            }
        }
        text += "\n  at " + std::to_string(places[i]) + ": " + around;
    }
    return text;
}

// Letters and digits only, so that the form encoding leaves it as it is.
std::string uniqueSecret() {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string secret = "Sx";
    for (int i = 0; i < 22; ++i) {
        secret += letters[pick(device)];
    }
    return secret;
}

// The program's full path on PATH, or "".
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// gdb starts the program as its tracer (PTRACE_TRACEME in the child). Where the kernel or a
// sandbox forbids that, no core dump can be taken here at all.
bool childMayBeTraced(std::string& why) {
    const pid_t child = fork();
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(errno & 0x7f);
        }
        raise(SIGSTOP);
        _exit(0);
    }
    if (child < 0) {
        why = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return true;
    }
    why = "PTRACE_TRACEME is refused on this machine (" +
          std::string(std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : 0)) +
          "; kernel.yama.ptrace_scope or a seccomp filter)";
    return false;
}

// gdb tells the inferior's exit status in octal: "exited with code 04", or "exited normally".
int inferiorExitStatus(const std::string& gdbOutput) {
    std::smatch match;
    if (std::regex_search(gdbOutput, match, std::regex(R"(exited with code ([0-7]+)\])"))) {
        return static_cast<int>(std::strtol(match[1].str().c_str(), nullptr, 8));
    }
    return gdbOutput.find("exited normally]") != std::string::npos ? 0 : -1;
}

struct Answer {
    const char* name;
    int status;        // the server's answer; 0: it closes the connection without one
    bool tls;          // https with a certificate the program is told to trust
    int exit;          // the program's exit status
    const char* shown;  // part of what the program says about the outcome
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.name;
}

const Answer answers[] = {
    {"Refused", 400, false, 4, "This device is not known here"},
    {"ClosedWithoutAnswer", 0, false, 5, "Error code: 52"},
    {"RefusedOverHttps", 400, true, 4, "This device is not known here"},
};

class PasswordInFreedMemory : public ::testing::TestWithParam<Answer> {
  protected:
    void SetUp() override {
        testing::keepRequestsLocal();
        char pattern[] = "/tmp/brisquel-core-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string dir_;
};

TEST_P(PasswordInFreedMemory, NoCoreDumpAfterTheUploadHoldsThePassword) {
    const Answer& answer = GetParam();
    std::string why;
    if (!childMayBeTraced(why)) {
        GTEST_SKIP() << "no core dump can be taken: " << why;
    }
    const std::string gdbPath = onPath("gdb");
    ASSERT_NE(gdbPath, "") << "gdb is needed for the core dump (scripts/setup.sh installs it)";

    const std::string report = dir_ + "/report.json";
    ProcessOptions headless;
    headless.unsetEnv = {"DISPLAY"};
    ProcessResult made = runProcess({testing::brisquelPath(), "run", "--tests", "900,901",
                                     "--window", "headless", "--json", report},
                                    headless);
    ASSERT_EQ(made.status, 0) << made.err;

    FormServerOptions serverOptions;
    serverOptions.status = answer.status != 0 ? answer.status : 200;
    serverOptions.close = answer.status == 0;
    serverOptions.body = "This device is not known here";
    serverOptions.tls = answer.tls;
    FormServer server(serverOptions);
    ASSERT_TRUE(server.ok());

    const std::string secret = uniqueSecret();
    const std::string passwordFile = dir_ + "/password";
    std::ofstream(passwordFile) << secret << "\n";
    // Long enough to live on the heap; found there and in the arguments, it shows the core
    // holds the program's memory.
    const std::string deviceName = "core-dump-board-" + uniqueSecret().substr(2, 8);
    // The longest user name the login takes, each character nine bytes once encoded: it puts
    // the password far into the request, past the first bytes of a freed block that the heap
    // reuses at once.
    std::string userName;
    for (int i = 0; i < 63; ++i) {
        userName += "\xe5\x90\x8d";
    }
    const std::string core = dir_ + "/brisquel.core";
    std::vector<std::string> gdb = {
        gdbPath, "--batch", "--nx", "-iex", "set debuginfod enabled off",
        "-ex", "set startup-with-shell off", "-ex", "set disable-randomization off",
        // Right after the upload: its buffers are freed, its outcome not yet shown.
        "-ex", "break brisquel::showUploadOutcome", "-ex", "run", "-ex", "gcore " + core,
        "-ex", "continue", "--args", testing::brisquelPath(), "send", report, "--user",
        userName, "--device-name", deviceName, "--password-file", passwordFile};
    if (answer.tls) {
        gdb.insert(gdb.end(), {"--server", "https://127.0.0.1:" + std::to_string(server.port()) +
                                               "/glupload.jsp",
                               "--cacert", server.certificateFile()});
    } else {
        gdb.insert(gdb.end(), {"--server", server.url()});
    }
    ProcessOptions options;
    // No symbol server is asked: the test stays on this machine.
    options.unsetEnv = {"DEBUGINFOD_URLS", "BRISQUEL_PASSWORD", "BRISQUEL_SERVER",
                        "BRISQUEL_CA_FILE", "DISPLAY"};
    options.killAfterMs = 200000;
    ProcessResult ran = runProcess(gdb, options);
    const std::string output = ran.out + ran.err;

    // The upload happened as a user's would, and the program was stopped after it.
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << output;
    EXPECT_EQ(*recordedField(requests[0], "cinema"), secret);
    ASSERT_NE(output.find("Breakpoint 1, "), std::string::npos)
        << "the program did not stop after the upload:\n"
        << output;
    ASSERT_NE(output.find("Saved corefile"), std::string::npos) << output;
    EXPECT_EQ(inferiorExitStatus(output), answer.exit) << output;
    EXPECT_NE(output.find(answer.shown), std::string::npos) << output;

    const std::string bytes = fileBytes(core);
    ASSERT_GE(placesOf(bytes, deviceName).size(), 2u)
        << "the core (" << bytes.size() << " bytes) does not hold the program's memory";
    const std::vector<size_t> field = placesOf(bytes, "cinema=" + secret);
    EXPECT_TRUE(field.empty()) << "the form's password field is in the core " << field.size()
                               << " times:" << describePlaces(bytes, field);
    const std::vector<size_t> alone = placesOf(bytes, secret);
    EXPECT_TRUE(alone.empty()) << "the password is in the core " << alone.size()
                               << " times:" << describePlaces(bytes, alone);
    // Any piece of the form is a buffer that held the password and was freed unwiped.
    const std::vector<size_t> form = placesOf(bytes, "&BRQ_VERSION=");
    EXPECT_TRUE(form.empty()) << "the end of the form is in the core " << form.size()
                              << " times:" << describePlaces(bytes, form);
}

INSTANTIATE_TEST_SUITE_P(Answers, PasswordInFreedMemory, ::testing::ValuesIn(answers),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brisquel
