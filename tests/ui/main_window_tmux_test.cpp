// The main window as a person uses it: the real program in tmux on the headless window
// system, keys sent, the screen read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "ui/tmux_session.h"
#include "upload/form_server.h"

namespace brisquel::testing {
namespace {

// Two minutes, for waits that span a test run or its graphics set-up; the other waits use shorter
// limits.
constexpr int RUN_TIMEOUT_MS = 120000;

// The pop-up starts on "Help"; Down walks Help, About, Run the test, Send result, Select
// all, Select none (the separators and the grayed "Settings" are skipped), Up wraps.
const std::vector<std::string> RUN_THE_TEST = {"F2", "Down", "Down", "Enter"};
// Three steps down from "Help" pass "About" and "Run the test" and stop on "Send result".
const std::vector<std::string> SEND_BEFORE_RUN = {"F2", "Down", "Down", "Down", "Enter"};
// Up from the first entry wraps to the last one, here "Select none". SEND_AFTER_RUN sends the same
// keys, but by then the last entry is "Send result", so each list is valid only on its side of the
// run.
const std::vector<std::string> SELECT_NONE = {"F2", "Up", "Enter"};
// After the run the pop-up holds Help, About, Settings and Send result.
const std::vector<std::string> SEND_AFTER_RUN = {"F2", "Up", "Enter"};

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
int count(const std::string& haystack, const std::string& needle) {
    int found = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++found;
    }
    return found;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Steps shared by the scenarios. The helpers return void because the ASSERT macros can only be
// used in such functions. Each one waits for the screen to change before it returns, so that the
// next keys reach the right window.
class MainWindowScenario : public ::testing::Test {
  protected:
    // Starts the program and closes the start-up box.
    void start(TmuxSession& session) {
        ASSERT_TRUE(session.ok());
        // The box must be on the screen before Enter is sent, or the key could arrive before the
        // program reads its input.
        ASSERT_TRUE(session.waitFor("to start the test!")) << session.screen();
        session.keys({"Enter"});
        ASSERT_TRUE(session.waitForGone("to start the test!")) << session.screen();
    }

    // "Run the test" with whatever is ticked, until the box about uploading shows.
    void runAndWait(TmuxSession& session) {
        // Needs the pop-up as it is before a run, because these keys count its entries from the
        // top. It can therefore be used once per program start.
        session.keys(RUN_THE_TEST);
        // The quotes and "More|" belong to the text of the box and keep it apart from the plain
        // "Send result" entry of the pop-up.
        ASSERT_TRUE(session.waitFor("\"More|Send result\"", RUN_TIMEOUT_MS)) << session.screen();
        session.keys({"Enter"});
        ASSERT_TRUE(session.waitForGone("\"More|Send result\"")) << session.screen();
    }

    // The shell prints EXIT= once the program has ended, so after this returns the program is
    // really gone and its exit status was 0.
    void quit(TmuxSession& session) {
        session.keys({"C-q"});
        ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
    }
};

TEST_F(MainWindowScenario, StartsWithTheInfoBoxOverTheTickedList) {
    TmuxSession session(100, 20, brisquelCommand());
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.waitFor("to start the test!")) << session.screen();
    // One capture serves all the checks that follow, so they judge the same moment.
    const std::string box = session.screen();
    EXPECT_TRUE(contains(box, "Info"));
    EXPECT_TRUE(contains(box, "Please select"));
    EXPECT_TRUE(contains(box, "\"More|Run the test\""));
    EXPECT_TRUE(contains(box, "[ OK ]"));
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("to start the test!"));

    // 20 rows leave 17 for the list: the first 17 tests, all ticked, the soft keys below.
    const std::string top = session.screen();
    EXPECT_TRUE(contains(top, "[x] 100  Swapbuffers")) << top;
    EXPECT_EQ(count(top, "[x] "), 17) << top;
    EXPECT_EQ(count(top, "[ ] "), 0) << top;
    EXPECT_FALSE(contains(top, "901")) << top;
    EXPECT_TRUE(contains(top, " OK ")) << top;
    EXPECT_TRUE(contains(top, "More")) << top;

    // End brings up the last row, and the first one must scroll away. Unticking 901 there gives
    // the row a mark that is easy to find again.
    session.keys({"End"});
    ASSERT_TRUE(session.waitFor("[x] 901  CPU: Integer performance")) << session.screen();
    EXPECT_FALSE(contains(session.screen(), "Swapbuffers"));
    session.keys({"Space"});
    ASSERT_TRUE(session.waitFor("[ ] 901")) << session.screen();
    session.keys({"Home"});
    ASSERT_TRUE(session.waitFor("[x] 100  Swapbuffers")) << session.screen();
    // One page down must leave the first row behind but not yet reach the unticked 901; the second
    // page shows it. The tick mark also proves that scrolling does not change the selection.
    session.keys({"PageDown"});
    ASSERT_TRUE(session.waitForGone("Swapbuffers")) << session.screen();
    EXPECT_FALSE(contains(session.screen(), "[ ] 901")) << session.screen();
    session.keys({"PageDown"});
    ASSERT_TRUE(session.waitFor("[ ] 901")) << "the second page down reaches the end";
    quit(session);
}

TEST_F(MainWindowScenario, RunsTheTwoCpuTestsAndUploadsThem) {
    keepRequestsLocal();
    FormServer server;
    ASSERT_TRUE(server.ok());
    // The address goes to the program through its environment, so the upload ends at the local
    // server and can be read back below.
    TmuxSession session(100, 40, brisquelCommand({"BRISQUEL_SERVER=" + server.url()}));
    start(session);
    session.keys(SELECT_NONE);
    ASSERT_TRUE(session.waitForGone("[x]")) << session.screen();
    // Ticks the last row, 901, and then the one above it, 900. Waiting for 900, the later of the
    // two, means that 901 has been handled as well.
    session.keys({"End", "Space", "Up", "Space"});
    ASSERT_TRUE(session.waitFor("[x] 900")) << session.screen();
    const std::string ticked = session.screen();
    EXPECT_EQ(count(ticked, "[x] "), 2) << ticked;
    EXPECT_TRUE(contains(ticked, "[x] 901")) << ticked;

    runAndWait(session);
    const std::string after = session.screen();
    // Neither ticked nor empty boxes may remain, since the list is replaced once the run is over.
    EXPECT_FALSE(contains(after, "[x]")) << "the check list is gone";
    EXPECT_FALSE(contains(after, "[ ]")) << "the check list is gone";

    // Opens the pop-up on its own, rather than through SEND_AFTER_RUN, so that its entries can be
    // checked before one is chosen.
    session.keys({"F2"});
    ASSERT_TRUE(session.waitFor("Send result")) << session.screen();
    const std::string menu = session.screen();
    for (const char* gone : {"Run the test", "Select all", "Select none"}) {
        EXPECT_FALSE(contains(menu, gone)) << gone << "\n" << menu;
    }
    for (const char* kept : {"Help", "About", "Settings"}) {
        EXPECT_TRUE(contains(menu, kept)) << kept << "\n" << menu;
    }
    session.keys({"Up", "Enter"});  // Send result
    ASSERT_TRUE(session.waitFor("Device name:")) << session.screen();
    // Typing starts in the user name field; Tab leads on to the password and then to the device
    // name.
    session.text("anna");
    session.keys({"Tab"});
    session.text("s3cret");
    session.keys({"Tab"});
    // Empties the field of up to 64 characters it may already hold, so that the name sent is
    // exactly the one typed next. At 60 ms a key this takes about four seconds.
    for (int i = 0; i < 64; ++i) {
        session.keys({"BSpace"});
    }
    session.text("bench box");
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitFor("Uploaded successful")) << session.screen();
    const std::string view = session.screen();
    EXPECT_TRUE(contains(view, "CPU: Float performance")) << view;
    EXPECT_TRUE(contains(view, "CPU: Integer performance")) << view;
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitFor("GL_VENDOR: ")) << session.screen();

    // Read after the success message, when the request has already been received and answered.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The user name travels in the field "movie" and the password in "cinema".
    const nlohmann::json* user = recordedField(requests[0], "movie");
    const nlohmann::json* password = recordedField(requests[0], "cinema");
    const nlohmann::json* device = recordedField(requests[0], "BRQPD_DEVICE_NAME_USER");
    // recordedField gives null for a field that was not sent, so the pointers are checked before
    // they are read.
    ASSERT_TRUE(user && password && device);
    EXPECT_EQ(*user, "anna");
    EXPECT_EQ(*password, "s3cret");
    EXPECT_EQ(*device, "bench box");
    EXPECT_NE(recordedField(requests[0], "BRQ_TEST900"), nullptr);
    EXPECT_NE(recordedField(requests[0], "BRQ_TEST901"), nullptr);
    EXPECT_EQ(recordedField(requests[0], "BRQ_TEST100"), nullptr) << "100 was not ticked";
    quit(session);
}

// Both cases tick 100 and 901 and press one key while 100 is running. Enter gives up that test and
// goes on to 901; Ctrl-C ends the run, so neither test has a result to send.
TEST_F(MainWindowScenario, RunShowsItsProgressAndTheTerminalSkipsOrStopsIt) {
    struct Case {
        const char* what;
        std::vector<std::string> ticks;  // keys after "Select none"
        std::string key;
        std::vector<std::string> skipped;  // tests the server must not receive
        std::vector<std::string> measured;
    };
    const Case cases[] = {
        {"Enter skips the running test", {"Space", "End", "Space"}, "Enter", {"100"}, {"901"}},
        {"Ctrl-C stops the whole run", {"Space", "End", "Space"}, "C-c", {"100", "901"}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own server and program, so the request count starts from zero and the
        // pop-up offers the run again.
        keepRequestsLocal();
        FormServer server;
        ASSERT_TRUE(server.ok());
        TmuxSession session(100, 30, brisquelCommand({"BRISQUEL_SERVER=" + server.url()}));
        start(session);
        session.keys(SELECT_NONE);
        session.keys(c.ticks);  // 100 (the cursor is on it) and 901
        session.keys(RUN_THE_TEST);
        // The elapsed time shows that the test is under way, so the key goes to the run and not to
        // the main window.
        ASSERT_TRUE(session.waitFor("s of 10.0 s")) << c.what << "\n" << session.screen();
        const std::string progress = session.screen();
        EXPECT_TRUE(contains(progress, "Running test 1 of 2")) << progress;
        EXPECT_TRUE(contains(progress, "100 Swapbuffers")) << progress;
        // During a run Ctrl-C stops the tests but not the program, which still offers the upload
        // and later leaves with status 0. Pressed in the idle main window, the same key ends the
        // program with status 130.
        session.keys({c.key});
        // Swapbuffers runs 10 s; the box comes much sooner only because of the key.
        ASSERT_TRUE(session.waitFor("\"More|Send result\"", 8000)) << c.what << "\n"
                                                                   << session.screen();
        session.keys({"Enter"});
        session.keys(SEND_AFTER_RUN);
        ASSERT_TRUE(session.waitFor("Brisquel Login")) << c.what << "\n" << session.screen();
        session.text("anna");
        // Two steps down go from the user name past the password, which stays empty, to the device
        // name.
        session.keys({"Down", "Down"});
        session.text("x");
        session.keys({"Enter"});
        ASSERT_TRUE(session.waitFor("Uploaded successful")) << c.what << "\n" << session.screen();
        // The view names the skipped test, while the request leaves its field out altogether.
        EXPECT_TRUE(contains(session.screen(), "Swapbuffers: Skipped")) << session.screen();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.what;
        for (const std::string& id : c.skipped) {
            EXPECT_EQ(recordedField(requests[0], "BRQ_TEST" + id), nullptr) << c.what << " " << id;
        }
        // The Ctrl-C case has no measured tests, so its list is empty and this loop checks
        // nothing.
        for (const std::string& id : c.measured) {
            EXPECT_NE(recordedField(requests[0], "BRQ_TEST" + id), nullptr) << c.what << " " << id;
        }
        // Closes the results view first, so that Ctrl+Q is sent to the main window.
        session.keys({"Enter"});
        quit(session);
    }
}

TEST_F(MainWindowScenario, SendBeforeAnyRunAsksForTheRunAndShowsNoLogin) {
    TmuxSession session(100, 30, brisquelCommand());
    start(session);
    session.keys(SEND_BEFORE_RUN);
    ASSERT_TRUE(session.waitFor("Please run the test first!")) << session.screen();
    // The login must not show behind the message now, nor open after it is closed, which the check
    // for its title below covers.
    EXPECT_FALSE(contains(session.screen(), "Username:"));
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("Please run the test first!"));
    EXPECT_FALSE(contains(session.screen(), "Brisquel Login"));
    EXPECT_TRUE(contains(session.screen(), "[x] 100")) << "the selection is untouched";
    quit(session);
}

TEST_F(MainWindowScenario, LoginDialogChecksItsFieldsAndCancelsWithoutSending) {
    keepRequestsLocal();
    FormServerOptions refusing;
    // The server answers uploads with 403, which the program must report as a wrong user name or
    // password.
    refusing.status = 403;
    FormServer server(refusing);
    ASSERT_TRUE(server.ok());
    TmuxSession session(100, 30, brisquelCommand({"BRISQUEL_SERVER=" + server.url()}));
    start(session);
    session.keys(SELECT_NONE);
    // A run with nothing ticked is allowed and still ends with the box about uploading.
    runAndWait(session);  // no test, but the store holds the graphics information

    session.keys(SEND_AFTER_RUN);
    ASSERT_TRUE(session.waitFor("Brisquel Login")) << session.screen();
    const std::string dialog = session.screen();
    for (const char* part : {"Username:", "Password:", "Device name:", "[ Send ]", "[ Cancel ]"}) {
        EXPECT_TRUE(contains(dialog, part)) << part << "\n" << dialog;
    }
    // A password and a device name but no user name.
    session.keys({"Tab"});
    session.text("pw&x");
    session.keys({"Tab"});
    session.text("dev");
    // Four stars stand for the four characters of "pw&x".
    ASSERT_TRUE(session.waitFor("****")) << session.screen();
    EXPECT_FALSE(contains(session.screen(), "pw&x")) << "the password is masked";
    // Enter in the device name field submits the dialog, which checks its fields before anything
    // is sent.
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitFor("Please fill all fields")) << session.screen();
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("Please fill all fields"));
    EXPECT_TRUE(contains(session.screen(), "****")) << "the dialog keeps what was typed";

    // Cancel and the close request (Escape) both send nothing.
    session.keys({"Tab", "Tab", "Enter"});
    // From the device name field, where the typing stopped, the first Tab reaches "Send" and the
    // second "Cancel", so Enter cancels the dialog.
    ASSERT_TRUE(session.waitForGone("Brisquel Login")) << session.screen();
    session.keys(SEND_AFTER_RUN);
    ASSERT_TRUE(session.waitFor("Brisquel Login")) << session.screen();
    EXPECT_FALSE(contains(session.screen(), "****")) << "the password starts empty again";
    session.keys({"Escape"});
    ASSERT_TRUE(session.waitForGone("Brisquel Login")) << session.screen();
    // Covers three attempts: the one with a missing user name, the cancelled one and the one left
    // with Escape.
    EXPECT_TRUE(server.requests().empty());

    // A user name and a device name are enough; the server's refusal is shown.
    session.keys(SEND_AFTER_RUN);
    ASSERT_TRUE(session.waitFor("Brisquel Login")) << session.screen();
    session.text("anna");
    session.keys({"Down", "Down"});
    session.text("x");
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitFor("Wrong username/password!")) << session.screen();
    EXPECT_TRUE(contains(session.screen(), "Error"));
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("Wrong username/password!"));
    EXPECT_FALSE(contains(session.screen(), "GL_VENDOR")) << "no results view after a refusal";
    // The refused upload did reach the server, and it is the first and only request of this
    // scenario.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(*recordedField(server.requests()[0], "movie"), "anna");
    // The empty password is sent as a field with an empty value; it is not left out.
    EXPECT_EQ(*recordedField(server.requests()[0], "cinema"), "");
    // The x is typed without clearing the field first, so only the last character is fixed by this
    // test. The whole name is kept to compare with the dialog when it opens again.
    const std::string device = *recordedField(server.requests()[0], "BRQPD_DEVICE_NAME_USER");
    EXPECT_EQ(device.back(), 'x') << device;

    // The next try starts from the names of the refused one, with the password to type again.
    session.keys(SEND_AFTER_RUN);
    ASSERT_TRUE(session.waitFor("Brisquel Login")) << session.screen();
    const std::string again = session.screen();
    // The underscores fill the unused part of a field, so finding them right after the name shows
    // that nothing follows it.
    EXPECT_TRUE(contains(again, "anna___")) << again;
    EXPECT_TRUE(contains(again, device + "___")) << again;
    EXPECT_FALSE(contains(again, "*")) << "the password starts empty\n" << again;
    session.keys({"Escape"});
    ASSERT_TRUE(session.waitForGone("Brisquel Login")) << session.screen();
    quit(session);
}

// Both commands carry the same XDG_RUNTIME_DIR, because brisquelCommand makes that folder once per
// test process. The copies therefore meet at the same lock although each runs in a tmux server of
// its own.
TEST_F(MainWindowScenario, SecondCopyIsRefused) {
    TmuxSession session(100, 30, brisquelCommand());
    start(session);
    TmuxSession second(80, 24, brisquelCommand());
    ASSERT_TRUE(second.ok());
    // Being refused counts as a normal end, with status 0 and a message instead of a window.
    ASSERT_TRUE(second.waitFor("EXIT=0")) << second.screen();
    EXPECT_TRUE(contains(second.screen(), "Brisquel is already running."));
    EXPECT_FALSE(contains(second.screen(), "Swapbuffers")) << "it showed nothing else";
    EXPECT_TRUE(contains(session.screen(), "[x] 100")) << "the first copy runs on";
    // Waits until the first copy has ended, so the third one cannot run into a lock that is still
    // held.
    quit(session);
    // With the first copy gone, the next start opens the main window.
    TmuxSession third(80, 24, brisquelCommand());
    start(third);
    quit(third);
}

TEST_F(MainWindowScenario, AboutFollowsTheTerminalShape) {
    TmuxSession session(100, 30, brisquelCommand());
    start(session);
    session.keys({"C-a"});
    ASSERT_TRUE(session.waitFor("About Brisquel")) << session.screen();
    EXPECT_TRUE(contains(session.screen(), "Brisquel Version 1.0")) << session.screen();
    // At 40 x 60 the terminal is taller than wide, and the open box must switch to its other text
    // without being closed. Going back to 100 x 30 must restore the first one.
    session.resize(40, 60);
    ASSERT_TRUE(session.waitFor("Brisquel 1.01")) << session.screen();
    EXPECT_TRUE(contains(session.screen(), "Cross platform OpenGL ES Benchmark"));
    // The text of the wide form must be gone, not just partly covered by the new one.
    EXPECT_FALSE(contains(session.screen(), "Version 1.0"));
    session.resize(100, 30);
    ASSERT_TRUE(session.waitFor("Brisquel Version 1.0")) << session.screen();
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("About Brisquel")) << session.screen();
    EXPECT_TRUE(contains(session.screen(), "[x] 100"));
    // Help from the pop-up, closed by its caption's OK.
    session.keys({"F2", "Enter"});
    ASSERT_TRUE(session.waitFor("brisquel --help")) << session.screen();
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("brisquel --help")) << session.screen();
    quit(session);
}

// Leaves the program by key and by signal, then checks both the exit status and the terminal modes
// that the shell prints afterwards.
TEST_F(MainWindowScenario, EveryWayOutGivesTheTerminalBack) {
    struct Case {
        const char* what;
        std::string key;  // empty: a signal instead
        int signalNumber;
        const char* exit;
    };
    // An end by signal is reported as 128 plus the signal number: SIGHUP is 1 and gives 129,
    // SIGINT 2 gives 130, SIGSEGV 11 gives 139 and SIGTERM 15 gives 143.
    const Case cases[] = {
        {"Ctrl+Q", "C-q", 0, "EXIT=0"},
        {"Ctrl-C", "C-c", 0, "EXIT=130"},
        {"a crash", "", SIGSEGV, "EXIT=139"},
        {"a hang-up", "", SIGHUP, "EXIT=129"},
        {"a kill request", "", SIGTERM, "EXIT=143"},
    };
    for (const Case& c : cases) {
        TmuxSession session(100, 30, brisquelCommand());
        start(session);
        if (!c.key.empty()) {
            session.keys({c.key});
        } else {
            // The signal goes to the program and not to the shell around it, which must live on to
            // print the modes and the status.
            const int pid = session.programPid();
            ASSERT_GT(pid, 0) << c.what;
            ::kill(pid, c.signalNumber);
        }
        // The modes are printed before EXIT=, so they are on the screen as soon as this text is.
        ASSERT_TRUE(session.waitFor(c.exit)) << c.what << "\n" << session.screen();
        const std::string after = session.screen();
        EXPECT_FALSE(contains(after, "Swapbuffers")) << c.what << ": the screen is given back";
        // The line break matters: "-icanon" also contains "icanon", but only a mode that is
        // switched on stands at the start of its line. The same holds for echo.
        EXPECT_TRUE(contains(after, "\nicanon")) << c.what << "\n" << after;
        EXPECT_TRUE(contains(after, "\necho")) << c.what << "\n" << after;
        EXPECT_FALSE(contains(after, "-icanon")) << c.what;
        EXPECT_FALSE(contains(after, "-echo\n")) << c.what;
    }
}

TEST_F(MainWindowScenario, FailedGraphicsSetUpShowsItsErrorAndTheWindowStaysUsable) {
    // No EGL vendor library can be found: EGL offers no platform for headless.
    TmuxSession session(
        100, 30, brisquelCommand({"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"}));
    // The main window must open even without working graphics, as the failure is expected only
    // when the run is started.
    start(session);
    session.keys(SELECT_NONE);
    session.keys(RUN_THE_TEST);
    // Uses the long limit because the error comes up from within the started run.
    ASSERT_TRUE(session.waitFor("lists neither EGL_MESA_platform_surfaceless", RUN_TIMEOUT_MS)) << session.screen();
    EXPECT_TRUE(contains(session.screen(), "Error"));
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("lists neither EGL_MESA_platform_surfaceless")) << session.screen();
    EXPECT_FALSE(contains(session.screen(), "\"More|Send result\"")) << "nothing ran";
    // The one run is used up, and no store was made.
    session.keys({"F2"});
    ASSERT_TRUE(session.waitFor("Send result")) << session.screen();
    EXPECT_FALSE(contains(session.screen(), "Run the test"));
    // The pop-up is already open, so Up wraps to "Send result" as its last entry. With no results
    // stored, it must answer as it does before any run.
    session.keys({"Up", "Enter"});
    ASSERT_TRUE(session.waitFor("Please run the test first!")) << session.screen();
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForGone("Please run the test first!"));
    quit(session);
}

}  // namespace
}  // namespace brisquel::testing
