// The built program uploads as a user runs it: `brisquel run --send` and `brisquel send` of a
// saved report, against the local form server, with their exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "upload/device_info.h"
#include "upload/form_server.h"

// Starts the real program as a child process and judges it from outside: by its exit status, its
// two output streams, the files it leaves and the requests a local FormServer recorded. The
// UploadProgram fixture gives each test a temporary folder, and its run() builds the child's
// arguments and environment, waits for the end and returns a Ran. UnsentRun adds what is needed
// for uploads that fail and the reports kept after them. A test starts its server or picks an
// unused port first, since the address goes into the command line, and reads the requests after
// the child has ended.
extern char** environ;

namespace brisquel {
namespace {

using testing::FormServer;
using testing::FormServerOptions;
using testing::recordedField;

// The status stays -1 when the program could not be started or was ended by a signal. A real exit
// status lies between 0 and 255, so -1 cannot pass for an expected one.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty text. Parsing that as JSON throws, so a report that
// was not written still fails the test.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test framework makes a new fixture object for each test, so folders, reports and kept runs
// do not carry over from one test to the next.
class UploadProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::keepRequestsLocal();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/brisquel-upload-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The program gets this folder as HOME, and it has to exist before the first run.
        ASSERT_TRUE(std::filesystem::create_directory(home()));
        const char* binary = std::getenv("BRISQUEL_BINARY_DIR");
        program_ = std::string(binary != nullptr ? binary : ".") + "/brisquel";
    }
    void TearDown() override {
        // With an error code remove_all reports trouble without throwing, so a failed clean-up
        // does not turn into a test failure.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Runs the program in a new session (no controlling terminal), stdin from /dev/null, with
    // `env` added to a copy of the environment without BRISQUEL_PASSWORD and BRISQUEL_SERVER.
    // HOME and XDG_STATE_HOME are folders of the test's own unless `env` says otherwise or
    // `unset` removes them: a run that is not sent is kept there.
    Ran run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
            const std::vector<std::string>& unset = {}) {
        // The program's path becomes argv[0], so callers pass just the arguments after it.
        args.insert(args.begin(), program_);
        // try_emplace leaves an entry alone that the caller already set. The removal below comes
        // after the defaults, so `unset` can take these away again.
        env.try_emplace("HOME", home());
        env.try_emplace("XDG_STATE_HOME", dir_ + "/state");
        for (const std::string& name : unset) {
            env.erase(name);
        }
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // These names come from `env` or not at all, so the settings of whoever runs the tests
            // cannot leak in; DISPLAY is dropped as well. A further name that tests pass in `env`
            // belongs in this list, or the child would get it twice when it is also inherited. The
            // same holds for `unset`, which does not filter inherited entries.
            if (name != "BRISQUEL_PASSWORD" && name != "BRISQUEL_SERVER" && name != "DISPLAY" &&
                name != "HOME" && name != "XDG_STATE_HOME") {
                environment.push_back(entry);
            }
        }
        for (const auto& [name, value] : env) {
            environment.push_back(name + "=" + value);
        }
        // The pointers lead into the strings of `args` and, below, of `environment`. Neither
        // vector may change from here until the child has been started.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        // posix_spawn finds the end of both arrays by a null pointer, as there is no count.
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // Each run truncates the same two files, so their text is read into the returned Ran
        // before another run can replace it.
        std::string outPath = dir_ + "/stdout";
        std::string errPath = dir_ + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // A relative path the program wrongly took for a folder would land in the test's folder.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // In a session of its own the child has no terminal to ask for a password on. Without this
        // a test started from a shell could stop at a prompt.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = -1;
        Ran ran;
        // posix_spawn returns the error number itself instead of setting errno, hence
        // strerror(spawned) below.
        int spawned =
            posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
        if (spawned == 0) {
            int status = 0;
            // Waits without a time limit. A child ended by a signal has no exit status and is
            // reported as a failure here.
            if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
                ran.status = WEXITSTATUS(status);
            } else {
                // ADD_FAILURE instead of an ASSERT, because ASSERT macros return without a value
                // and cannot be used in a function that returns one.
                ADD_FAILURE() << "the program did not exit: status " << status;
            }
        } else {
            ADD_FAILURE() << "cannot start " << program_ << ": " << std::strerror(spawned);
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // Read after waitpid, when the child has finished writing.
        ran.out = fileText(outPath);
        ran.err = fileText(errPath);
        return ran;
    }

    std::string home() const { return dir_ + "/home"; }

    // The temporary stream is closed at the end of its statement, so the text is in the file
    // before the path is handed to a child. Binary mode keeps line ends such as \r\n as given; an
    // existing file is overwritten.
    std::string writeFile(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A saved run of the two processor tests, made once per test that needs it.
    std::string savedReport() {
        std::string path = dir_ + "/report.json";
        // There is no --send here, so this run makes no upload and needs neither server nor
        // password.
        Ran ran = run({"run", "--tests", "900,901", "--window", "headless", "--json", path});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return path;
    }

    // Absolute, so paths built from it mean the same in the test and in the child, which works in
    // another folder.
    std::string dir_;
    std::string program_;
};

TEST_F(UploadProgram, RunAndSendWithThePasswordFromTheEnvironment) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    // The password holds a blank, &, =, % and +, so it arrives whole only if it was escaped for
    // the form.
    Ran ran = run({"run", "--tests", "900,901", "--window", "headless", "--send", "--server",
                   server.url(), "--user", "tester", "--device-name", "E2E board"},
                  {{"BRISQUEL_PASSWORD", "pa ss&word=%+"}});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("Uploaded successful"), std::string::npos) << ran.err;
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*recordedField(requests[0], "movie"), "tester");
    EXPECT_EQ(*recordedField(requests[0], "cinema"), "pa ss&word=%+");
    EXPECT_EQ(*recordedField(requests[0], "BRQPD_DEVICE_NAME_USER"), "E2E board");
    EXPECT_EQ(*recordedField(requests[0], "BRQPD_OS"), "Linux");
    EXPECT_NE(recordedField(requests[0], "BRQ_TEST900"), nullptr);
    EXPECT_NE(recordedField(requests[0], "BRQ_TEST901"), nullptr);
    EXPECT_EQ(requests[0].at("fields").back().at(0), "BRQ_VERSION");
    // The password must not show up in either stream. Searching for its beginning also catches an
    // output that cut or escaped the rest.
    EXPECT_EQ(ran.out.find("pa ss&word"), std::string::npos);
    EXPECT_EQ(ran.err.find("pa ss&word"), std::string::npos);
    // Loopback needs no warning about plain http.
    EXPECT_EQ(ran.err.find("unencrypted"), std::string::npos);
}

TEST_F(UploadProgram, SendASavedReport) {
    std::string report = savedReport();
    nlohmann::json saved = nlohmann::json::parse(fileText(report));
    FormServer server;
    ASSERT_TRUE(server.ok());
    // Just the first line counts, without its line end: neither \r nor the second line may reach
    // the server.
    std::string passwordFile = writeFile("password", "from file\r\nsecond line\n");
    Ran ran = run({"send", report, "--server", server.url(), "--user", "tester", "--device-name",
                   "E2E board", "--password-file", passwordFile});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*recordedField(requests[0], "cinema"), "from file");
    // The report's results and screen go out as the run made them.
    for (const nlohmann::json& result : saved.at("results")) {
        std::string name = "BRQ_TEST" + std::to_string(result.at("testId").get<int>());
        const nlohmann::json* field = recordedField(requests[0], name);
        ASSERT_NE(field, nullptr) << name;
        // A result without error and with value 1234 would go out as 0;8;1234;0.
        EXPECT_EQ(*field, "0;8;" + std::to_string(result.at("value").get<int>()) + ";0");
    }
    EXPECT_EQ(*recordedField(requests[0], "BRQ_SCREEN_SIZE"), "480 x 640");
    // Accepted: the results view is shown.
    EXPECT_NE(ran.out.find("CPU: Float performance: "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("GL_VENDOR: "), std::string::npos);
}

TEST_F(UploadProgram, SendAReportOfTheFirstFormat) {
    // What earlier versions wrote: format 1, results without repetitions, frames or measures.
    nlohmann::json older = nlohmann::json::parse(fileText(savedReport()));
    // The old form is made from a fresh report by taking keys away, so what remains is what the
    // program itself writes.
    older["format"] = 1;
    for (const char* key : {"repetitions", "summary", "conditions", "eglConfig"}) {
        older.erase(key);
    }
    // By reference, so the keys are erased in `older` itself and not in a copy.
    for (nlohmann::json& result : older["results"]) {
        for (const char* key : {"repetition", "measure", "frames"}) {
            result.erase(key);
        }
    }
    const std::string report = writeFile("older.json", older.dump(2));
    FormServer server;
    ASSERT_TRUE(server.ok());
    const std::string passwordFile = writeFile("password", "pw\n");
    Ran ran = run({"send", report, "--server", server.url(), "--user", "tester", "--device-name",
                   "E2E board", "--password-file", passwordFile});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const nlohmann::json& result : older.at("results")) {
        std::string name = "BRQ_TEST" + std::to_string(result.at("testId").get<int>());
        const nlohmann::json* field = recordedField(requests[0], name);
        ASSERT_NE(field, nullptr) << name;
        // The old results carry no measure, yet the same four numbers must come out as for a
        // current report.
        EXPECT_EQ(*field, "0;8;" + std::to_string(result.at("value").get<int>()) + ";0");
    }
}

TEST_F(UploadProgram, RepeatedRunSendsEachTestsMedianAndSaysSo) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    const std::string report = dir_ + "/repeated.json";
    // The same run writes the report and sends the upload, so the medians in the file can be held
    // against the fields the server received.
    Ran ran =
        run({"run", "--tests", "900,901", "--window", "headless", "--repeat", "3", "--json", report,
             "--send", "--server", server.url(), "--user", "tester", "--device-name", "E2E board"},
            {{"BRISQUEL_PASSWORD", "pw"}});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("sending each test's median repetition (of 3)"), std::string::npos)
        << ran.err;
    const nlohmann::json saved = nlohmann::json::parse(fileText(report));
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const nlohmann::json& summary : saved.at("summary")) {
        const int id = summary.at("testId").get<int>();
        const nlohmann::json* field = recordedField(requests[0], "BRQ_TEST" + std::to_string(id));
        ASSERT_NE(field, nullptr);
        // Three repetitions have a middle value, so the median is one of the measured values and
        // the cast loses no fraction. Values of 90, 130 and 100 would be sent as 0;8;100;0.
        const int median = static_cast<int>(summary.at("value").at("median").get<double>());
        EXPECT_EQ(*field, "0;8;" + std::to_string(median) + ";0");
    }
}

// Exit status 4 means the server answered but did not accept, 5 that no answer came. The report is
// made once and sent again in each case, since a refusal does not change it.
TEST_F(UploadProgram, ExitStatusTellsRefusedFromUnreachable) {
    std::string report = savedReport();
    std::string passwordFile = writeFile("password", "pw\n");
    struct Case {
        const char* what;
        int status;  // server answer; 0: nothing listens
        std::string body;
        int exit;
        std::string shown;
    };
    // The second case puts an escape sequence into the server's reason. The escape byte alone is
    // taken out, so \x1b[2J is shown as the harmless text [2J.
    const Case cases[] = {
        {"wrong login", 403, "", 4, "Wrong username/password!"},
        {"refused with reason", 400, "Device\x1b[2J not known", 4, "Device[2J not known"},
        {"server error", 503, "", 4, "Bad status: 503"},
        {"nothing listening", 0, "", 5, "Upload failed\nError code: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormServerOptions options;
        options.status = c.status;
        options.body = c.body;
        // A server is started in the last case as well, but the address below leads to an unused
        // port, where the connection is refused.
        FormServer server(options);
        ASSERT_TRUE(server.ok());
        std::string url = c.status != 0
                              ? server.url()
                              : "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/x";
        Ran ran = run({"send", report, "--server", url, "--user", "u", "--device-name", "d",
                       "--password-file", passwordFile});
        EXPECT_EQ(ran.status, c.exit) << ran.err;
        EXPECT_NE(ran.err.find(c.shown), std::string::npos) << ran.err;
        // Text from the server ends up on the user's terminal, so a raw escape byte must not get
        // through in any case.
        EXPECT_EQ(ran.err.find('\x1b'), std::string::npos);
        // Refused or not, the results view is only shown on acceptance.
        EXPECT_EQ(ran.out.find("GL_VENDOR"), std::string::npos);
    }
}

TEST_F(UploadProgram, ServerFromTheEnvironment) {
    std::string report = savedReport();
    FormServer server;
    ASSERT_TRUE(server.ok());
    // An empty BRISQUEL_PASSWORD is a password that was given: it is sent as an empty field. When
    // the variable is missing, the program asks or, without a terminal, refuses to start.
    Ran ran = run({"send", report, "--user", "u", "--device-name", "d"},
                  {{"BRISQUEL_SERVER", server.url()}, {"BRISQUEL_PASSWORD", ""}});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*recordedField(requests[0], "cinema"), "");
}

TEST_F(UploadProgram, RefusedBeforeAnythingIsSent) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    // Valid JSON, but with none of a report's content, so it gets past the parser and has to be
    // refused for what it lacks.
    std::string report = writeFile("report.json", "{}");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string shown;
    };
    const std::string url = server.url();
    // Wrong use exits with 2, a report that cannot be used with 1. Several cases lack a password
    // too, yet must name their own fault: the 64-character user name is answered with the limit of
    // 63, and the two bad reports exit with 1, so these checks come before the password is asked
    // for.
    const Case cases[] = {
        {"password on the command line",
         {"send", report, "--password", "x", "--server", url},
         2,
         "--password"},
        {"no password and no terminal",
         {"run", "--tests", "900", "--send", "--server", url, "--device-name", "d"},
         2,
         "--password-file"},
        {"unusable server",
         {"run", "--tests", "900", "--send", "--server", "ftp://127.0.0.1/x"},
         2,
         "https://"},
        {"login options without --send", {"run", "--tests", "900", "--user", "u"}, 2, "--send"},
        {"user name too long",
         {"run", "--tests", "900", "--send", "--server", url, "--device-name", "d", "--user",
          std::string(64, 'u')},
         2,
         "63"},
        {"not a report", {"send", report, "--server", url, "--device-name", "d"}, 1, "report"},
        {"missing report", {"send", dir_ + "/none.json", "--server", url}, 1, "none.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran ran = run(c.args);
        EXPECT_EQ(ran.status, c.exit) << ran.err;
        EXPECT_NE(ran.err.find(c.shown), std::string::npos) << ran.err;
        // Results go to stdout, so an empty stdout shows that the refusal came before any test was
        // run.
        EXPECT_EQ(ran.out, "") << "no run may start";
    }
    // One server serves the whole loop, so a single request from any of the cases is noticed here.
    EXPECT_TRUE(server.requests().empty());
}

// A run that `run --send` could not deliver is kept for `brisquel send`. Where it goes, by the
// environment and the server's answer; the exit status stays the one of the upload.
enum class StateSetting { XdgStateHome, HomeOnly, RelativeXdgStateHome };

// One row of the table below: the server's answer and the state setting go in, the exit status and
// the folder come out. `folder` is relative because the test's folder has a new name each time.
struct KeptCase {
    const char* what;
    int answer;  // the server's status; 0: nothing listens
    StateSetting state;
    int exit;
    const char* folder;  // where the run must be, under the test's folder
};

// The test framework finds this by argument lookup, so it has to stay in the namespace of
// KeptCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const KeptCase& c, std::ostream* out) {
    *out << c.what;
}

// Shared by the tests of runs that could not be delivered. The password file has to be written
// before runAndSend, which passes its path but does not create it.
class UnsentRun : public UploadProgram {
  protected:
    // A results server that answers `status`, or an address where nothing listens (0).
    std::string serverUrl(int status) {
        if (status == 0) {
            return "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/glupload.jsp";
        }
        FormServerOptions options;
        options.status = status;
        // The server is held in the fixture so that it still listens after this function returns.
        // A further call with a status replaces it and ends the earlier one.
        server_ = std::make_unique<FormServer>(options);
        EXPECT_TRUE(server_->ok());
        return server_->url();
    }

    // Runs test 900 with --send to `url` and the upload options a user gives.
    Ran runAndSend(const std::string& url, std::vector<std::string> extra = {},
                   const std::map<std::string, std::string>& env = {},
                   const std::vector<std::string>& unset = {}) {
        std::vector<std::string> args = {"run",
                                         "--tests",
                                         "900",
                                         "--window",
                                         "headless",
                                         "--send",
                                         "--server",
                                         url,
                                         "--user",
                                         "u",
                                         "--device-name",
                                         "d",
                                         "--password-file",
                                         passwordFile()};
        // Extra options come last, so the part that the shown command repeats keeps its order.
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args, env, unset);
    }

    std::string passwordFile() { return dir_ + "/password"; }

    // The files in `folder`, by name.
    static std::vector<std::string> filesIn(const std::string& folder) {
        // Gives full paths. A folder that does not exist yields an empty list, which lets tests
        // ask for places where nothing may have been written.
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            files.push_back(entry.path().string());
        }
        // A directory is listed in no particular order, so the names are sorted.
        std::sort(files.begin(), files.end());
        return files;
    }

    // The command the message tells to send the run later, up to the end of its line.
    static std::string commandShown(const std::string& err) {
        const std::string lead = "Send it later with: ";
        const size_t start = err.find(lead);
        // No such message gives an empty command, which then fails the comparison in the calling
        // test.
        if (start == std::string::npos) {
            return "";
        }
        const size_t from = start + lead.size();
        // Without a line end find returns npos; npos - from is still larger than the rest, and
        // substr stops at the end of the text.
        return err.substr(from, err.find('\n', from) - from);
    }

    std::unique_ptr<FormServer> server_;
};

// Joins the fixture with the table row, so each KeptCase runs as a test of its own with a new
// folder.
class UnsentRunKept : public UnsentRun, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(UnsentRunKept, InTheStateFolderWithTheCommandThatSendsIt) {
    const KeptCase& c = GetParam();
    writeFile("password", "pw\n");
    const std::string url = serverUrl(c.answer);
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    if (c.state == StateSetting::HomeOnly) {
        // Without XDG_STATE_HOME the program has to fall back to .local/state under HOME.
        unset.push_back("XDG_STATE_HOME");
    } else if (c.state == StateSetting::RelativeXdgStateHome) {
        // Taken at its word this would mean the state folder inside the test's folder, where the
        // child works. The program must ignore it and use HOME, and the loop at the end would find
        // a file put in the wrong place.
        env["XDG_STATE_HOME"] = "state";
    }
    Ran ran = runAndSend(url, {}, env, unset);
    EXPECT_EQ(ran.status, c.exit) << ran.err;

    const std::string folder = dir_ + "/" + c.folder;
    const std::vector<std::string> kept = filesIn(folder);
    // Exactly one file, as kept[0] is read next and a second copy would be a fault as well.
    ASSERT_EQ(kept.size(), 1u) << ran.err;
    const std::string& path = kept[0];
    const nlohmann::json saved = nlohmann::json::parse(fileText(path));
    ASSERT_EQ(saved.at("results").size(), 1u);
    EXPECT_EQ(saved.at("results").at(0).at("testId"), 900);
    // Named after the start of the run, so the files sort by it.
    std::string stamp = saved.at("startedAt");
    // Just the digits stay: eight for the date and six for the time. The file name puts a hyphen
    // between the two groups.
    stamp = std::regex_replace(stamp, std::regex("[^0-9]"), "");
    ASSERT_EQ(stamp.size(), 14u);
    EXPECT_EQ(std::filesystem::path(path).filename(),
              "run-" + stamp.substr(0, 8) + "-" + stamp.substr(8) + ".json");
    // Private to the user: the report names the machine and its host.
    struct stat info {};
    // The mask drops the file type from st_mode and keeps the permission bits with the set-id and
    // sticky bits, so the comparison is exact.
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The command repeats the server, user and device name of the failed run. The password appears
    // as the path of its file, not as text.
    EXPECT_EQ(commandShown(ran.err), "brisquel send " + path + " --server " + url +
                                         " --user u --device-name d --password-file " +
                                         passwordFile())
        << ran.err;
    // Nothing is kept anywhere else.
    for (const char* other : {"state/brisquel", "home/.local/state/brisquel"}) {
        if (std::string(other) != c.folder) {
            EXPECT_TRUE(filesIn(dir_ + "/" + other).empty()) << other;
        }
    }
}

// The first three rows vary the environment with nobody listening, the last two vary the answer. A
// refused run is kept just like an undelivered one and differs in the exit status, 4 instead of 5.
INSTANTIATE_TEST_SUITE_P(
    Upload, UnsentRunKept,
    ::testing::Values(
        KeptCase{"nothing listening", 0, StateSetting::XdgStateHome, 5, "state/brisquel"},
        KeptCase{"no XDG_STATE_HOME", 0, StateSetting::HomeOnly, 5, "home/.local/state/brisquel"},
        KeptCase{"relative XDG_STATE_HOME is no setting", 0, StateSetting::RelativeXdgStateHome, 5,
                 "home/.local/state/brisquel"},
        KeptCase{"server error", 503, StateSetting::XdgStateHome, 4, "state/brisquel"},
        KeptCase{"wrong login", 403, StateSetting::XdgStateHome, 4, "state/brisquel"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) {
        // Test names may hold letters, digits and underscores, so other characters are replaced:
        // "no XDG_STATE_HOME" becomes no_XDG_STATE_HOME. The results must stay distinct, since two
        // tests cannot share a name.
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            // isalnum is undefined for negative values, which a plain char can have, hence the
            // cast.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// The command named is the one that sends it: run here as shown, with only the server moved
// to one that now answers.
TEST_F(UnsentRun, TheCommandShownSendsTheKeptRun) {
    writeFile("password", "pw\n");
    Ran ran = runAndSend(serverUrl(0));
    ASSERT_EQ(ran.status, 5) << ran.err;
    // Splitting at blanks stands in for a shell. It works because neither the paths nor the values
    // in this command hold blanks or quotes.
    std::istringstream words(commandShown(ran.err));
    std::vector<std::string> args;
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    // Program, send, the path, --server and its address: args[2] is read below and needs this
    // check first.
    ASSERT_GE(args.size(), 5u) << ran.err;
    ASSERT_EQ(args[0], "brisquel");
    ASSERT_EQ(args[1], "send");
    const nlohmann::json saved = nlohmann::json::parse(fileText(args[2]));
    FormServer live;
    ASSERT_TRUE(live.ok());
    // run() puts the program's path in front itself. The search for --server comes after this,
    // because erasing invalidates iterators into the vector.
    args.erase(args.begin());
    const auto server = std::find(args.begin(), args.end(), "--server");
    ASSERT_NE(server, args.end());
    *(server + 1) = live.url();
    // The password file named in the command is still in the test's folder, so the second run
    // needs nothing beyond the command.
    Ran sent = run(args);
    EXPECT_EQ(sent.status, 0) << sent.err;
    std::vector<nlohmann::json> requests = live.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*recordedField(requests[0], "movie"), "u");
    EXPECT_EQ(*recordedField(requests[0], "cinema"), "pw");
    // The value comes from the kept file, which shows that the old run was sent and no new one
    // measured.
    EXPECT_EQ(*recordedField(requests[0], "BRQ_TEST900"),
              "0;8;" + std::to_string(saved.at("results").at(0).at("value").get<int>()) + ";0");
}

// With a --json report the message names it; without one that can be sent (on stdout) the run
// is kept as without --json; a state folder that cannot be made is said, and the status stays.
TEST_F(UnsentRun, TheMessageNamesWhereTheRunIs) {
    writeFile("password", "pw\n");
    const std::string report = dir_ + "/mine.json";
    // An ordinary file used as the state folder: no folder can be made beneath it, and the system
    // answers with "Not a directory".
    const std::string notAFolder = writeFile("file", "");
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::map<std::string, std::string> env;
        std::string shown;   // part of stderr
        size_t keptInState;  // files in the state folder
    };
    // A report on stdout leaves no file to send later, so that run is kept in the state folder
    // too. In the last case the count of 0 also shows that the program does not turn to the usual
    // state folder instead.
    const Case cases[] = {
        {"--json FILE", {"--json", report}, {}, "it is kept in " + report + "\n", 0},
        {"--json on stdout",
         {"--json", "-"},
         {},
         "it is kept in " + dir_ + "/state/brisquel/run-",
         1},
        {"state folder under a file",
         {},
         {{"XDG_STATE_HOME", notAFolder}},
         "could not be kept: cannot make the folder " + notAFolder +
             ": Not a directory; --json "
             "FILE keeps a run",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away what the previous case kept, so the count below belongs to this case alone.
        std::filesystem::remove_all(dir_ + "/state");
        const std::string url = serverUrl(0);
        Ran ran = runAndSend(url, c.extra, c.env);
        EXPECT_EQ(ran.status, 5) << ran.err;
        EXPECT_NE(ran.err.find(c.shown), std::string::npos) << ran.err;
        EXPECT_EQ(filesIn(dir_ + "/state/brisquel").size(), c.keptInState);
        // Picks out the first case, where the command must name the user's own report and that
        // file must hold the one result.
        if (c.extra.size() == 2 && c.extra[1] == report) {
            EXPECT_EQ(commandShown(ran.err), "brisquel send " + report + " --server " + url +
                                                 " --user u --device-name d --password-file " +
                                                 passwordFile());
            EXPECT_EQ(nlohmann::json::parse(fileText(report)).at("results").size(), 1u);
        }
    }
}

// The model name, else the host name (a virtual machine tells no model name).
TEST_F(UploadProgram, DeviceNameDefaultsToTheModelNameElseTheHostName) {
    std::string report = savedReport();
    FormServer server;
    ASSERT_TRUE(server.ok());
    Ran ran = run({"send", report, "--server", server.url(), "--user", "u"},
                  {{"BRISQUEL_PASSWORD", "pw"}});
    // The test works out the name with the program's own functions on the same machine, since no
    // fixed text would fit every machine.
    const std::string model = loginDeviceName(deviceModelName());
    EXPECT_FALSE(model.empty()) << "neither a model name nor a host name";
    // An empty name has already been counted as a failure above. The branch still checks what the
    // program does then: it asks for --device-name, exits with 2 and sends nothing.
    if (model.empty()) {
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find("--device-name"), std::string::npos) << ran.err;
        EXPECT_TRUE(server.requests().empty());
    } else {
        EXPECT_EQ(ran.status, 0) << ran.err;
        std::vector<nlohmann::json> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(*recordedField(requests[0], "BRQPD_DEVICE_NAME_USER"), model);
    }
}

}  // namespace
}  // namespace brisquel
