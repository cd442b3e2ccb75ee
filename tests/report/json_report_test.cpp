#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/json_report.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

std::unique_ptr<ResultsStore> sampleStore() {
    auto store = resultsStoreCreate();
    store->glStrings = {"Mesa/X.org", "llvmpipe \"quoted\"", "OpenGL ES-CM 1.1", "GL_OES_a\nGL_b"};
    store->eglStrings = {"Mesa Project", "1.5", ""};
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        store->glIntegers[i] = i * 3;
    }
    store->glIntegers[9] = -1;
    store->glRangeFirst = {1, 1, -1, 1, 16384};
    store->glRangeSecond = {255, 64, -1, 255, 8192};
    store->configCount = 2;
    store->configs.assign(2, EglConfigRecord{});
    for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
        store->configs[0][a] = a;
        store->configs[1][a] = 1000 + a;
    }
    store->selectedConfig = 1;
    store->screenWidth = 240;
    store->screenHeight = 320;
    appendResult(*store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 345));
    appendResult(*store, makeFailedResult(300, 4));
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
    auto json = nlohmann::ordered_json::parse(reportJsonText(*store, ReportInfo{"v", "x11"}));
    EXPECT_EQ(json["results"][0]["kindName"], "FramesInTime");
    EXPECT_EQ(json["results"][0]["text"], "Swapbuffers: 345 Frames (34.5 Fps)");
    EXPECT_EQ(json["results"][1]["errorCode"], 4);
    EXPECT_EQ(json["results"][1]["text"], "Brisquel PRO ES 1.0: Failed");
    EXPECT_EQ(json["gl"]["integers"]["GL_MAX_PALETTE_MATRICES_OES"], -1);
    EXPECT_EQ(json["gl"]["integers"].begin().key(), "GL_ALPHA_BITS");
    EXPECT_EQ(json["gl"]["pairs"]["GL_MAX_VIEWPORT_HEIGHT"], 8192);
    EXPECT_EQ(json["egl"]["configs"][1]["EGL_CONFIG_ID"], 1000);
    EXPECT_EQ(json["egl"]["configs"][1].begin().key(), "EGL_CONFIG_ID");
    EXPECT_EQ(json["egl"]["selectedConfig"], 1);
    EXPECT_EQ(json["screen"]["width"], 240);
    EXPECT_EQ(json["windowSystem"], "x11");
}

TEST(JsonReport, DriverTextThatIsNotUtf8StillMakesValidJson) {
    auto store = sampleStore();
    store->glStrings[1] = "bad \xff\xfe byte";
    const std::string text = reportJsonText(*store, ReportInfo{"v", "headless"});
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
}

// Breaks one field of a good report; the reader must refuse it.
struct Damage {
    const char* what;
    void (*apply)(nlohmann::ordered_json& report);
};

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
         while (r["results"].size() < 64) {
             r["results"].push_back(r["results"][0]);
         }
     }},
    {"results not a list",
     [](nlohmann::ordered_json& r) { r["results"] = nlohmann::json::object(); }},
    {"report not an object", [](nlohmann::ordered_json& r) { r = nlohmann::json::array(); }},
    {"driver string past its cap",
     [](nlohmann::ordered_json& r) {
         r["gl"]["strings"]["GL_EXTENSIONS"] = std::string(DRIVER_STRING_MAX_BYTES + 1, 'x');
     }},
};

class JsonReportDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(JsonReportDamage, IsRefusedWithAReason) {
    auto store = sampleStore();
    auto json = nlohmann::ordered_json::parse(reportJsonText(*store, ReportInfo{"v", "x11"}));
    GetParam().apply(json);
    ResultsStore back;
    ReportInfo info;
    std::string error;
    EXPECT_FALSE(parseJsonReport(json.dump(), back, info, error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Fields, JsonReportDamage, ::testing::ValuesIn(Damages));

TEST(JsonReport, SixtyThreeResultsAreAccepted) {
    auto store = sampleStore();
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
    std::remove(path.c_str());

    EXPECT_FALSE(readJsonReport(path, back, info, error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(writeJsonReport("/nonexistent-dir/r.json", *store, ReportInfo{}, error));
    std::ofstream(path) << "{ not json";
    EXPECT_FALSE(readJsonReport(path, back, info, error));
    std::remove(path.c_str());
}

// A report is read up to its cap and no further: a larger file and a device without end are
// refused with a message that says why, without reading them whole.
TEST(JsonReport, FilesPastTheCapAreRefusedWithoutBeingReadWhole) {
    const std::string path = ::testing::TempDir() + "/brisquel-report-huge.json";
    {
        std::ofstream out(path);
        out << reportJsonText(*sampleStore(), ReportInfo{"v", "x"});
    }
    std::filesystem::resize_file(path, REPORT_MAX_BYTES + 1);  // sparse: takes no disk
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

}  // namespace
}  // namespace brisquel
