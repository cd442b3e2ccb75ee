/*
 * Writes result stores as JSON, reads them back and compares them, then spoils single fields of
 * good reports and expects the reader to refuse each with a reason. sampleStore builds a plain
 * run, and repeatedStore adds repetitions, measures and conditions to it. expectSameStore compares
 * driver facts and results but not those details, which get checks of their own. The damage tables
 * hold functions that edit the parsed JSON in place before it is dumped and parsed again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/json_report.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

// Numbers mostly differ from field to field, so a reader that swaps two of them fails the
// comparison. Tests below rely on exact values here, so a change must be carried over to them.
std::unique_ptr<ResultsStore> sampleStore() {
    auto store = resultsStoreCreate();
    // The quotes and the newline have to be escaped in JSON and come back unchanged.
    store->glStrings = {"Mesa/X.org", "llvmpipe \"quoted\"", "OpenGL ES-CM 1.1", "GL_OES_a\nGL_b"};
    store->eglStrings = {"Mesa Project", "1.5", ""};
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        store->glIntegers[i] = i * 3;
    }
    // Replaces the 27 the loop put here. This entry is written under GL_MAX_PALETTE_MATRICES_OES,
    // and -1 must survive as a number.
    store->glIntegers[9] = -1;
    store->glRangeFirst = {1, 1, -1, 1, 16384};
    store->glRangeSecond = {255, 64, -1, 255, 8192};
    // Must equal the number of configs: the reader refuses a report where the two disagree.
    store->configCount = 2;
    store->configs.assign(2, EglConfigRecord{});
    // The offset of 1000 tells the configs apart: attribute 0 is 0 in the first and 1000 in the
    // second.
    for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
        store->configs[0][a] = a;
        store->configs[1][a] = 1000 + a;
    }
    store->selectedConfig = 1;
    store->screenWidth = 240;
    store->screenHeight = 320;
    appendResult(*store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 345));
    appendResult(*store, makeFailedResult(300, 4));
    // Both ends of the 32-bit range. The lowest is written as a subtraction because 2147483648
    // does not fit an int, so negating it would not give an int constant.
    appendResult(*store, makeResult(901, RESULT_SCORE, 0, 0, -2147483647 - 1, 2147483647));
    return store;
}

void expectSameStore(const ResultsStore& a, const ResultsStore& b) {
    EXPECT_EQ(a.glStrings, b.glStrings);
    EXPECT_EQ(a.eglStrings, b.eglStrings);
    EXPECT_EQ(a.glIntegers, b.glIntegers);
    EXPECT_EQ(a.glRangeFirst, b.glRangeFirst);
    EXPECT_EQ(a.glRangeSecond, b.glRangeSecond);
    EXPECT_EQ(a.configCount, b.configCount);
    EXPECT_EQ(a.configs, b.configs);
    EXPECT_EQ(a.selectedConfig, b.selectedConfig);
    EXPECT_EQ(a.screenWidth, b.screenWidth);
    EXPECT_EQ(a.screenHeight, b.screenHeight);
    // The loop indexes both result arrays, so unequal counts must stop here. ASSERT leaves only
    // this function; the calling test goes on.
    ASSERT_EQ(a.resultCount, b.resultCount);
    for (int i = 0; i < a.resultCount; ++i) {
        const TestResult& x = *a.results[i];
        const TestResult& y = *b.results[i];
        EXPECT_EQ(x.testId, y.testId);
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.errorCode, y.errorCode);
        EXPECT_EQ(x.reserved, y.reserved);
        EXPECT_EQ(x.durationMs, y.durationMs);
        EXPECT_EQ(x.value, y.value);
    }
}

TEST(JsonReport, ReadsBackWhatItWrote) {
    auto store = sampleStore();
    const std::string text = reportJsonText(*store, ReportInfo{"0.1.0", "headless"});
    ResultsStore back;
    ReportInfo info;
    std::string error;
    ASSERT_TRUE(parseJsonReport(text, back, info, error)) << error;
    expectSameStore(*store, back);
    EXPECT_EQ(info.programVersion, "0.1.0");
    EXPECT_EQ(info.windowSystem, "headless");
}

TEST(JsonReport, ResultsCarryKindNamesAndTextsAndLabelsKeepTableOrder) {
    auto store = sampleStore();
    // ordered_json keeps the keys in the order of the text, which the begin() checks below need.
    // Plain nlohmann::json would sort them by name.
    auto json = nlohmann::ordered_json::parse(reportJsonText(*store, ReportInfo{"v", "x11"}));
    EXPECT_EQ(json["results"][0]["kindName"], "FramesInTime");
    // 345 frames in 10000 ms are 34.5 per second.
    EXPECT_EQ(json["results"][0]["text"], "Swapbuffers: 345 Frames (34.5 Fps)");
    EXPECT_EQ(json["results"][1]["errorCode"], 4);
    EXPECT_EQ(json["results"][1]["text"], "Brisquel PRO ES 1.0: Failed");
    EXPECT_EQ(json["gl"]["integers"]["GL_MAX_PALETTE_MATRICES_OES"], -1);
    EXPECT_EQ(json["gl"]["integers"].begin().key(), "GL_ALPHA_BITS");
    // The last entry of glRangeSecond; its partner in glRangeFirst is 16384, so swapped halves
    // would show.
    EXPECT_EQ(json["gl"]["pairs"]["GL_MAX_VIEWPORT_HEIGHT"], 8192);
    EXPECT_EQ(json["egl"]["configs"][1]["EGL_CONFIG_ID"], 1000);
    EXPECT_EQ(json["egl"]["configs"][1].begin().key(), "EGL_CONFIG_ID");
    EXPECT_EQ(json["egl"]["selectedConfig"], 1);
    EXPECT_EQ(json["screen"]["width"], 240);
    EXPECT_EQ(json["windowSystem"], "x11");
}

TEST(JsonReport, DriverTextThatIsNotUtf8StillMakesValidJson) {
    auto store = sampleStore();
    // The bytes FF and FE never occur in UTF-8, and the JSON parser rejects a string that holds
    // them raw.
    store->glStrings[1] = "bad \xff\xfe byte";
    const std::string text = reportJsonText(*store, ReportInfo{"v", "headless"});
    // With exceptions turned off, bad text yields a discarded value instead of a throw, so it
    // shows as a plain failed check.
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
}

// Breaks one field of a good report; the reader must refuse it.
struct Damage {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(nlohmann::ordered_json& report);
};

// Several rows sit just past a limit: 2147483648 is one more than a 32-bit value holds, and
// selected config 2 is one past the last of two configs, 0 and 1. The rows are independent, since
// each is applied to a freshly written report.
const Damage Damages[] = {
    {"missing results", [](nlohmann::ordered_json& r) { r.erase("results"); }},
    {"wrong format", [](nlohmann::ordered_json& r) { r["format"] = 3; }},
    {"format zero", [](nlohmann::ordered_json& r) { r["format"] = 0; }},
    {"string id", [](nlohmann::ordered_json& r) { r["results"][0]["testId"] = "100"; }},
    {"fraction", [](nlohmann::ordered_json& r) { r["results"][0]["value"] = 1.5; }},
    {"beyond 32 bits", [](nlohmann::ordered_json& r) { r["results"][0]["value"] = 2147483648LL; }},
    {"missing label", [](nlohmann::ordered_json& r) { r["gl"]["integers"].erase("GL_RED_BITS"); }},
    {"number for text", [](nlohmann::ordered_json& r) { r["egl"]["strings"]["EGL_VENDOR"] = 5; }},
    {"config count", [](nlohmann::ordered_json& r) { r["egl"]["configCount"] = 3; }},
    {"selected config", [](nlohmann::ordered_json& r) { r["egl"]["selectedConfig"] = 2; }},
    {"negative selected", [](nlohmann::ordered_json& r) { r["egl"]["selectedConfig"] = -1; }},
    {"config attribute",
     [](nlohmann::ordered_json& r) { r["egl"]["configs"][0].erase("EGL_LEVEL"); }},
    {"64 results",
     [](nlohmann::ordered_json& r) {
         // The sample has three results, so 61 copies of the first are added.
         while (r["results"].size() < 64) {
             r["results"].push_back(r["results"][0]);
         }
     }},
    {"results not a list",
     [](nlohmann::ordered_json& r) { r["results"] = nlohmann::json::object(); }},
    {"report not an object", [](nlohmann::ordered_json& r) { r = nlohmann::json::array(); }},
    {"driver string past its cap",
     [](nlohmann::ordered_json& r) {
         // One byte over the cap, so the length alone is the reason for refusal.
         r["gl"]["strings"]["GL_EXTENSIONS"] = std::string(DRIVER_STRING_MAX_BYTES + 1, 'x');
     }},
};

class JsonReportDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(JsonReportDamage, IsRefusedWithAReason) {
    auto store = sampleStore();
    auto json = nlohmann::ordered_json::parse(reportJsonText(*store, ReportInfo{"v", "x11"}));
    // Parsing first and dumping afterwards keeps the text well-formed JSON, so the refusal comes
    // from the checks on fields and not from the parser.
    GetParam().apply(json);
    ResultsStore back;
    ReportInfo info;
    std::string error;
    EXPECT_FALSE(parseJsonReport(json.dump(), back, info, error));
    EXPECT_FALSE(error.empty());
}

// Turns each row of Damages into a test of its own; a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(Fields, JsonReportDamage, ::testing::ValuesIn(Damages));

TEST(JsonReport, SixtyThreeResultsAreAccepted) {
    auto store = sampleStore();
    // Adds skipped results to the sample's three until the store is full. They all carry test id
    // 100, so this also shows that the reader accepts repeated ids.
    while (store->resultCount < RESULT_LIMIT) {
        appendResult(*store, makeSkippedResult(100));
    }
    ResultsStore back;
    ReportInfo info;
    std::string error;
    ASSERT_TRUE(parseJsonReport(reportJsonText(*store, ReportInfo{"v", "x"}), back, info, error))
        << error;
    EXPECT_EQ(back.resultCount, RESULT_LIMIT);
}

TEST(JsonReport, FilesAreWrittenAndReadAndBadPathsReported) {
    const testing::TempFolder temp;
    const std::string path = temp.path("report.json");
    auto store = sampleStore();
    std::string error;
    ASSERT_TRUE(writeJsonReport(path, *store, ReportInfo{"v", "headless"}, error)) << error;
    ResultsStore back;
    ReportInfo info;
    ASSERT_TRUE(readJsonReport(path, back, info, error)) << error;
    expectSameStore(*store, back);
    // With the file gone, the next read has to fail on opening it, and the message must name the
    // path.
    std::remove(path.c_str());

    EXPECT_FALSE(readJsonReport(path, back, info, error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(writeJsonReport("/nonexistent-dir/r.json", *store, ReportInfo{}, error));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read.
    std::ofstream(path) << "{ not json";
    EXPECT_FALSE(readJsonReport(path, back, info, error));
    std::remove(path.c_str());
}

// A report is read up to its cap and no further: a larger file and a device without end are
// refused with a message that says why, without reading them whole.
TEST(JsonReport, FilesPastTheCapAreRefusedWithoutBeingReadWhole) {
    const std::string path = ::testing::TempDir() + "/brisquel-report-huge.json";
    {
        // The enclosing block closes the stream, so the whole report is written out before the
        // file is resized.
        std::ofstream out(path);
        out << reportJsonText(*sampleStore(), ReportInfo{"v", "x"});
    }
    std::filesystem::resize_file(path, REPORT_MAX_BYTES + 1);  // sparse: takes no disk
    // The first file is one byte over the cap and its size could be looked up. /dev/zero never
    // ends and has no useful size, so there the reading itself has to stop.
    for (const std::string& file : {path, std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        ResultsStore back;
        ReportInfo info;
        std::string error;
        EXPECT_FALSE(readJsonReport(file, back, info, error));
        EXPECT_NE(error.find("larger than any report"), std::string::npos) << error;
    }
    std::remove(path.c_str());
}

// A run of two repetitions, the first discarded, with frames, measures and conditions.
std::unique_ptr<ResultsStore> repeatedStore() {
    auto store = sampleStore();
    RunDetails& details = store->details;
    details.present = true;
    for (int32_t index : {1, 2}) {
        // The reference is good only for this pass: the next emplace_back may move the
        // repetitions.
        Repetition& repetition = details.repetitions.emplace_back();
        repetition.index = index;
        repetition.discarded = index == 1;
        TestRecord swap;
        swap.repetition = index;
        // Repetition 1 gets 300 frames and repetition 2 gets 345, the value sampleStore already
        // holds for test 100. The store's own result therefore matches repetition 2, the one that
        // is kept.
        swap.result = TestResult{100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 300 + 45 * (index - 1)};
        swap.hasFrames = true;
        // Filled by position: the first value is the count, the sixth p999Us and the last the
        // exact flag, true only in repetition 1.
        swap.frames = FrameStatistics{345,   28985.5, 28000,  30000, 41000,     52000.25,
                                      20000, 60000,   3100.5, 22.5,  index == 1};
        swap.measure.present = true;
        swap.measure.unit = "Fps";
        swap.measure.tick = 34.5;
        swap.measure.precise = 34.4871;
        // The median below is set in both repetitions, but this flag decides whether it counts:
        // without it the report holds null.
        swap.measure.hasWindowMedian = index == 2;
        swap.measure.windowMedian = 34.0;
        swap.measure.windows = 10;
        swap.measure.elapsedNs = 10003012345ull;
        // Handled differently from the window median: without this flag the report leaves the key
        // out altogether.
        swap.hasFrameTimes = index == 2;
        swap.frameTimesUs = {28985.125f, 30000.5f};
        repetition.tests.push_back(swap);
        TestRecord failed;
        failed.repetition = index;
        failed.result = TestResult{300, RESULT_FAILED, 4, 0, 0, 0};
        repetition.tests.push_back(failed);
    }
    // Has to follow the loop, since the summaries are worked out from the finished repetitions.
    // Tests 100 and 300 give one summary each.
    summarizeRepetitions(details);
    RunConditions& c = details.conditions;
    c.loadAverageStart = {0.5, 0.25, 0.125};
    c.loadAverageEnd = {1.5, 1.25, 1.125};
    c.processors = 8;
    c.affinity = "0-7";
    c.pinned = "2,3";
    c.busyAtStart = false;
    // Environment values carry a flag for being set. The one for GALLIUM_DRIVER is left off, so
    // that name is written as null.
    c.hasLpNumThreads = true;
    c.lpNumThreads = "2";
    c.swapInterval = 1;
    c.kernel = "Linux 6.1.0 #1 SMP x86_64";
    c.repeat = 2;
    c.discardFirst = true;
    details.eglConfig = EglConfigChoice{42, 1, "r8g8b8a0d24s0", "as asked"};
    return store;
}

TEST(JsonReport, SecondFormatKeepsRepetitionsFramesMeasuresAndConditions) {
    const auto store = repeatedStore();
    const std::string text = reportJsonText(*store, ReportInfo{"2.0", "headless"});
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["format"], 2);
    // The store's result of test 100 is the one of repetition 2, and carries its record.
    EXPECT_EQ(json["results"][0]["repetition"], 2);
    EXPECT_EQ(json["results"][0]["frames"]["p999Us"], 52000.25);
    EXPECT_EQ(json["results"][0]["frameTimesUs"][1], 30000.5);
    // Test 300 failed and has no measure.
    EXPECT_TRUE(json["results"][1]["measure"].is_null());
    EXPECT_TRUE(json["repetitions"][0]["results"][0]["measure"]["windowMedian"].is_null());
    EXPECT_FALSE(json["repetitions"][0]["results"][0].contains("frameTimesUs"));
    // Two repetitions ran, but the discarded one is not counted.
    EXPECT_EQ(json["summary"][0]["count"], 1);
    EXPECT_TRUE(json["summary"][1]["value"].is_null());  // failed every time
    EXPECT_TRUE(json["conditions"]["environment"]["GALLIUM_DRIVER"].is_null());
    EXPECT_EQ(json["conditions"]["environment"]["LP_NUM_THREADS"], "2");
    EXPECT_EQ(json["eglConfig"]["requested"], "r8g8b8a0d24s0");

    ResultsStore back;
    ReportInfo info;
    std::string error;
    ASSERT_TRUE(parseJsonReport(text, back, info, error)) << error;
    EXPECT_EQ(info.format, 2);
    expectSameStore(*store, back);
    ASSERT_TRUE(back.details.present);
    ASSERT_EQ(back.details.repetitions.size(), 2u);
    EXPECT_TRUE(back.details.repetitions[0].discarded);
    // Index 1 is repetition 2, the one with a window median and frame times.
    const TestRecord& swap = back.details.repetitions[1].tests[0];
    const TestRecord& original = store->details.repetitions[1].tests[0];
    EXPECT_EQ(swap.result.value, original.result.value);
    EXPECT_EQ(swap.frames.count, 345u);
    EXPECT_EQ(swap.frames.p999Us, original.frames.p999Us);
    EXPECT_EQ(swap.frames.exact, false);
    // The unit is a C string, so its characters are compared and not the pointers.
    EXPECT_STREQ(swap.measure.unit, "Fps");
    EXPECT_DOUBLE_EQ(swap.measure.precise, original.measure.precise);
    // About 10 seconds in nanoseconds, more than 32 bits can hold.
    EXPECT_EQ(swap.measure.elapsedNs, original.measure.elapsedNs);
    // Both times, 28985.125 and 30000.5, are exact as floats, so they can be compared without a
    // tolerance.
    EXPECT_EQ(swap.frameTimesUs, original.frameTimesUs);
    EXPECT_FALSE(back.details.repetitions[0].tests[0].measure.hasWindowMedian);
    ASSERT_EQ(back.details.summaries.size(), 2u);
    EXPECT_EQ(back.details.summaries[0].medianRepetition, 2);
    EXPECT_EQ(back.details.conditions.affinity, "0-7");
    EXPECT_EQ(back.details.conditions.pinned, "2,3");
    // The null in the report reads back as not set.
    EXPECT_FALSE(back.details.conditions.hasGalliumDriver);
    EXPECT_EQ(back.details.conditions.loadAverageEnd[2], 1.125);
    EXPECT_EQ(back.details.eglConfig.configId, 42);
    EXPECT_EQ(back.details.eglConfig.reason, "as asked");
}

TEST(JsonReport, FirstFormatReportsAreStillRead) {
    // As the first format wrote it: no repetitions, measures, frames or conditions.
    auto json =
        nlohmann::ordered_json::parse(reportJsonText(*sampleStore(), ReportInfo{"1", "x11"}));
    // Only the number changes. The sample has no details, so nothing of the second format is
    // needed to read it.
    json["format"] = 1;
    ResultsStore back;
    ReportInfo info;
    std::string error;
    ASSERT_TRUE(parseJsonReport(json.dump(), back, info, error)) << error;
    EXPECT_EQ(info.format, 1);
    EXPECT_FALSE(back.details.present);
    // sampleStore gives equal contents on every call, so a fresh one serves as the expected store.
    expectSameStore(*sampleStore(), back);
}

struct DetailDamage {
    const char* what;
    void (*apply)(nlohmann::ordered_json& report);
};

// Frame times are damaged in repetitions[1] because the first repetition writes none. The other
// rows break a type, a range or a required key.
const DetailDamage DetailDamages[] = {
    {"unit",
     [](nlohmann::ordered_json& r) {
         // Differs from the real unit only in the case of its first letter, so units must match
         // exactly.
         r["repetitions"][1]["results"][0]["measure"]["unit"] = "fps";
     }},
    {"frames count",
     [](nlohmann::ordered_json& r) { r["repetitions"][1]["results"][0]["frames"]["count"] = -1; }},
    {"frame time",
     [](nlohmann::ordered_json& r) { r["repetitions"][1]["results"][0]["frameTimesUs"][0] = "1"; }},
    {"discarded", [](nlohmann::ordered_json& r) { r["repetitions"][0]["discarded"] = 1; }},
    {"load", [](nlohmann::ordered_json& r) { r["conditions"]["loadAverageStart"].erase(0); }},
    {"conditions", [](nlohmann::ordered_json& r) { r.erase("conditions"); }},
    {"egl choice", [](nlohmann::ordered_json& r) { r["eglConfig"].erase("reason"); }},
};

TEST(JsonReport, DamagedSecondFormatFieldsAreRefused) {
    for (const DetailDamage& damage : DetailDamages) {
        // Written anew for each row, so that damages do not add up and hide which one was refused.
        auto json = nlohmann::ordered_json::parse(
            reportJsonText(*repeatedStore(), ReportInfo{"v", "headless"}));
        damage.apply(json);
        ResultsStore back;
        ReportInfo info;
        std::string error;
        EXPECT_FALSE(parseJsonReport(json.dump(), back, info, error)) << damage.what;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace brisquel
