// Repeated runs and their comparison as a user runs them: two runs of the short tests with
// --repeat 3 --discard-first writing JSON and CSV, then `brisquel compare` of saved reports,
// including reports changed on purpose and one of the first format (about 45 s).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "process.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

using nlohmann::json;
using testing::brisquelPath;
using testing::ProcessResult;
using testing::runProcess;

// An unopenable file gives an empty string, not an error here. A report that was never written
// therefore shows up at the caller, where `json::parse` throws on the empty text.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeJson(const std::string& path, const json& report) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete before a later compare process opens it.
    std::ofstream(path, std::ios::binary) << report.dump(2);
}

// What a report of the first format held: the format-2 fields taken away.
json firstFormat(json report) {
    // The report was passed by value, so the caller's document keeps its format 2 fields.
    report["format"] = 1;
    for (const char* key : {"repetitions", "summary", "conditions", "eglConfig"}) {
        report.erase(key);
    }
    for (json& result : report["results"]) {
        for (const char* key :
             {"repetition", "measure", "frames", "frameTimesUs", "frameTimesTruncated"}) {
            result.erase(key);
        }
    }
    return report;
}

// The report with test `id`'s measures (and values) in its kept repetitions scaled.
json scaled(json report, int id, double factor) {
    // Only the entries under `repetitions` change. The summary and the top-level results keep
    // their original numbers, so a verdict expected from a scaled report has to come from the
    // repetitions.
    for (json& repetition : report["repetitions"]) {
        if (repetition["discarded"].get<bool>()) {
            continue;
        }
        for (json& result : repetition["results"]) {
            if (result["testId"] == id) {
                // The precise measure keeps its fraction, while the whole value is cut towards
                // zero: 199 scaled by 0.95 is 189.05 and becomes 189.
                result["measure"]["precise"] = result["measure"]["precise"].get<double>() * factor;
                result["value"] = static_cast<int>(result["value"].get<int>() * factor);
            }
        }
    }
    return report;
}

// Looks in the first comparison only and returns null when it has no test with this id. The
// pointer leads into the caller's document, so that document must outlive it.
const json* testOf(const json& comparison, int id) {
    for (const json& test : comparison["comparisons"][0]["tests"]) {
        if (test["testId"] == id) {
            return &test;
        }
    }
    return nullptr;
}

class RepeatAndCompare : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        // The folder has to exist before the runs start, because `path()` goes through this
        // pointer. The lambda can use both without a capture since they are static.
        folder_ = std::make_unique<testing::TempFolder>();
        // The two runs side by side: they take the same time, and share the same noise.
        auto runOnce = [](const std::string& name) {
            // Three rounds of ten seconds and more, two runs at once: well past the default.
            testing::ProcessOptions options;
            // Five minutes instead of one. A run still going by then is killed and reports 128 + 9
            // = 137, which fails the status check in the first step.
            options.killAfterMs = 300000;
            return runProcess({brisquelPath(), "run", "--window", "headless", "--tests",
                               "100,900,901", "--repeat", "3", "--discard-first", "--json",
                               path(name + ".json"), "--csv", path(name + ".csv")},
                              options);
        };
        // The async policy gives each run its own thread. With the default policy a run could be
        // put off until `get()`, and the two would then follow one another.
        auto a = std::async(std::launch::async, runOnce, "a");
        auto b = std::async(std::launch::async, runOnce, "b");
        // `get()` waits for the program to end, so both reports are finished before the test body
        // starts. Index 0 belongs to a.json and index 1 to b.json.
        runs_[0] = a.get();
        runs_[1] = b.get();
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static ProcessResult compare(std::vector<std::string> args) {
        // The arguments arrive by value, so the program and subcommand can go in front without
        // touching the caller's list. The default options apply, including the 60 second limit.
        args.insert(args.begin(), {brisquelPath(), "compare"});
        return runProcess(args);
    }
    static std::string path(const std::string& name) { return folder_->path(name); }

    // The steps return void because an `ASSERT_` leaves the function it stands in. A failed one
    // ends its own step, and the test body goes on to the next.
    void EachRunShowsMediansAndWritesEveryRepetition();
    void TwoRunsCompareAndARunIsTheSameAsItself();
    void SlowerBeyondTheThresholdExitsSixAndSmallChangesAreTheSame();
    void OlderReportsAndOtherTestSetsCompareWhatTheyShare();
    void RefusalsAndUnreadableReports();

    // Static because googletest builds a fixture object for each test, while the suite set-up runs
    // without one.
    static inline std::unique_ptr<testing::TempFolder> folder_;
    static inline ProcessResult runs_[2];
};

void RepeatAndCompare::EachRunShowsMediansAndWritesEveryRepetition() {
    for (const ProcessResult& run : runs_) {
        // A failed run ends the step here, since the checks below parse the files it should have
        // written.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Swapbuffers: "), std::string::npos);
        EXPECT_NE(run.out.find(", median of 2, spread "), std::string::npos) << run.out;
    }
    const json report = json::parse(fileText(path("a.json")));
    EXPECT_EQ(report["format"], 2);
    // The size is asserted, not just expected: indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(report["repetitions"].size(), 3u);
    EXPECT_TRUE(report["repetitions"][0]["discarded"].get<bool>());
    EXPECT_FALSE(report["repetitions"][1]["discarded"].get<bool>());
    ASSERT_EQ(report["summary"].size(), 3u);
    for (const json& summary : report["summary"]) {
        // Three repetitions less the discarded one leave two. Repetitions count from 1 and the
        // first is discarded, so the median can only come from number 2 or 3.
        EXPECT_EQ(summary["count"], 2);
        EXPECT_GE(summary["medianRepetition"].get<int>(), 2);
        EXPECT_FALSE(summary["precise"].is_null()) << summary;
    }
    const json& swap = report["results"][0];
    EXPECT_EQ(swap["testId"], 100);
    EXPECT_EQ(swap["measure"]["unit"], "Fps");
    EXPECT_EQ(swap["frames"]["count"], swap["value"]);
    EXPECT_GT(swap["frames"]["p99Us"].get<double>(), 0);
    EXPECT_EQ(report["results"][1]["measure"]["unit"], "Score");
    EXPECT_EQ(report["conditions"]["repeat"], 3);
    EXPECT_TRUE(report["conditions"]["discardFirst"].get<bool>());
    EXPECT_FALSE(report["eglConfig"]["reason"].get<std::string>().empty());

    const std::string csv = fileText(path("a.csv"));
    size_t rows = 0;
    // Counts line ends, stepping over both characters of each pair. One header and nine result
    // rows make ten, so the discarded repetition must have its rows too.
    for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) {
        ++rows;
    }
    EXPECT_EQ(rows, 1u + 3 * 3);  // header, then three tests in three repetitions
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(csv.rfind("repetition,discarded,testId,name,", 0), 0u);
    // The leading line end ties the match to the start of a row, so "1,yes" cannot be found in the
    // middle of another.
    EXPECT_NE(csv.find("\r\n1,yes,100,Swapbuffers,FramesInTime,"), std::string::npos);
}

void RepeatAndCompare::TwoRunsCompareAndARunIsTheSameAsItself() {
    const ProcessResult between = compare({path("a.json"), path("b.json")});
    // Two real runs may differ beyond the threshold on a busy machine; either way every test
    // gets a verdict, and with two repetitions a side there is no noise estimate.
    EXPECT_TRUE(between.status == 0 || between.status == 6) << between.err;
    EXPECT_NE(between.out.find("no noise estimate"), std::string::npos) << between.out;
    const ProcessResult itself = compare({"--json", path("a.json"), path("a.json")});
    // Equal input leaves no room for noise, so unlike the comparison above only status 0 will do.
    ASSERT_EQ(itself.status, 0) << itself.err;
    const json comparison = json::parse(itself.out);
    EXPECT_EQ(comparison["comparisons"][0]["same"], 3);
    EXPECT_EQ(testOf(comparison, 100)->at("basis"), "threshold");
}

void RepeatAndCompare::SlowerBeyondTheThresholdExitsSixAndSmallChangesAreTheSame() {
    const json base = json::parse(fileText(path("a.json")));
    // Test 100 drops by 5% and by 1%, on either side of the default threshold, and test 901 gains
    // 10%. The other tests stay as measured.
    writeJson(path("slower.json"), scaled(base, 100, 0.95));
    writeJson(path("smaller.json"), scaled(base, 100, 0.99));
    writeJson(path("faster.json"), scaled(base, 901, 1.10));
    const ProcessResult slower = compare({"--json", path("a.json"), path("slower.json")});
    EXPECT_EQ(slower.status, 6) << slower.err;
    const json verdicts = json::parse(slower.out);
    EXPECT_EQ(testOf(verdicts, 100)->at("verdict"), "slower");
    // (0.95 - 1) * 100 is -5. The narrow tolerance needs the precise measure: the cut values 199
    // and 189 would give about -5.03.
    EXPECT_NEAR(testOf(verdicts, 100)->at("changePercent").get<double>(), -5.0, 0.01);
    // Verdicts are given test by test, so the slower test 100 must not colour an unchanged one.
    EXPECT_EQ(testOf(verdicts, 900)->at("verdict"), "same");

    EXPECT_EQ(compare({path("a.json"), path("smaller.json")}).status, 0);
    // Several new runs: any slower one decides the status.
    const ProcessResult several =
        compare({path("a.json"), path("faster.json"), path("slower.json")});
    EXPECT_EQ(several.status, 6);
    EXPECT_NE(several.out.find("faster"), std::string::npos);
    // A wider threshold lets the 5% through.
    EXPECT_EQ(compare({"--threshold", "6", path("a.json"), path("slower.json")}).status, 0);
}

void RepeatAndCompare::OlderReportsAndOtherTestSetsCompareWhatTheyShare() {
    json older = firstFormat(json::parse(fileText(path("a.json"))));
    older["program"]["version"] = "0.0.1";
    // Drops the third result, relying on the results keeping the order of the `--tests` list. Each
    // of these edits has its own expectation below.
    older["results"].erase(older["results"].begin() + 2);  // without 901
    older["gl"]["strings"]["GL_RENDERER"] = "another renderer";
    writeJson(path("older.json"), older);
    const ProcessResult run = compare({"--json", path("older.json"), path("a.json")});
    ASSERT_TRUE(run.status == 0 || run.status == 6) << run.err;
    // Copies the element out of the parsed document, which is a temporary and gone after this
    // statement.
    const json c = json::parse(run.out)["comparisons"][0];
    EXPECT_EQ(c["versionDifference"]["base"], "0.0.1");
    // The older report is the base, so a test missing from it counts as present only in the new
    // run.
    EXPECT_EQ(c["onlyInNew"][0]["testId"], 901);
    EXPECT_EQ(c["driverDifferences"][0]["field"], "GL_RENDERER");
    ASSERT_EQ(c["tests"].size(), 2u);
    EXPECT_EQ(c["tests"][0]["unit"], "FramesInTime");  // the older side has only tick values
    const ProcessResult text = compare({path("older.json"), path("a.json")});
    EXPECT_NE(text.out.find("program version differs"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("GL_RENDERER differs"), std::string::npos);
    EXPECT_NE(text.out.find("only in the new run: 901"), std::string::npos);
}

void RepeatAndCompare::RefusalsAndUnreadableReports() {
    // The object is never closed, so the text breaks off before it is valid JSON.
    std::ofstream(path("broken.json")) << "{\"format\": 2";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 2 stands for a command line that is refused, 1 for a report that cannot be read. The
    // threshold case names two good reports, which leaves the negative number as the only cause,
    // and no step writes missing.json.
    const Case cases[] = {
        {{path("a.json")}, 2, "NEW"},
        {{"--threshold", "-1", path("a.json"), path("b.json")}, 2, "--threshold"},
        {{path("a.json"), path("missing.json")}, 1, "cannot open"},
        {{path("broken.json"), path("a.json")}, 1, "not JSON"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = compare(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// One test, so the two runs are made once: CTest runs every test in a process of its own.
TEST_F(RepeatAndCompare, RunsThenComparisons) {
    {
        // The trace adds the step's name to its failures and ends with the enclosing block, so it
        // does not carry over to the next step.
        SCOPED_TRACE("EachRunShowsMediansAndWritesEveryRepetition");
        EachRunShowsMediansAndWritesEveryRepetition();
    }
    {
        SCOPED_TRACE("TwoRunsCompareAndARunIsTheSameAsItself");
        TwoRunsCompareAndARunIsTheSameAsItself();
    }
    {
        SCOPED_TRACE("SlowerBeyondTheThresholdExitsSixAndSmallChangesAreTheSame");
        SlowerBeyondTheThresholdExitsSixAndSmallChangesAreTheSame();
    }
    {
        SCOPED_TRACE("OlderReportsAndOtherTestSetsCompareWhatTheyShare");
        OlderReportsAndOtherTestSetsCompareWhatTheyShare();
    }
    {
        SCOPED_TRACE("RefusalsAndUnreadableReports");
        RefusalsAndUnreadableReports();
    }
}

}  // namespace
}  // namespace brisquel
