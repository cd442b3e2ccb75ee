// The run's optional facts in the JSON report: when it started, on which host and device, with
// which options, and where its screenshots are, kept relative to the report when they are beside
// it, so the two can move together.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "report/json_report.h"

namespace brisquel {
namespace {

TEST(ReportFacts, WrittenWhenKnownReadBackAndOptional) {
    std::string pattern = ::testing::TempDir() + "facts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern + "/";
    std::filesystem::create_directories(folder + "runs/week 51");
    auto store = resultsStoreCreate();
    appendResult(*store, makeResult(900, RESULT_SCORE, 0, 0, 5, 5));

    struct Case {
        std::string screenshots;  // as the run was given it
        std::string reportPath;
        std::string written;  // as the report keeps it
    };
    const Case cases[] = {
        {folder + "runs/shots", folder + "runs/r.json", "shots"},
        {folder + "shots", folder + "runs/week 51/r.json", folder + "shots"},
        {folder + "runs/./x/../shots", folder + "runs/r.json", "shots"},
        {folder + "runs/shots/", folder + "runs/r.json", "shots/"},
    };
    for (const Case& c : cases) {
        ReportInfo info{"0.1.0", "headless"};
        info.startedAt = "2026-12-22T10:44:31Z";
        info.device = "Board <2>, CPU";
        info.host = "bench-7";
        info.options = {{"--tests", "100,900"}, {"--window", "headless"}, {"--send", "true"}};
        info.screenshotFolder = c.screenshots;
        std::string error;
        ASSERT_TRUE(writeJsonReport(c.reportPath, *store, info, error)) << error;
        ResultsStore back;
        ReportInfo read;
        ASSERT_TRUE(readJsonReport(c.reportPath, back, read, error)) << error;
        EXPECT_EQ(read.screenshotFolder, c.written) << c.reportPath;
        EXPECT_EQ(read.startedAt, info.startedAt);
        EXPECT_EQ(read.device, info.device);
        EXPECT_EQ(read.host, info.host);
        EXPECT_EQ(read.options, info.options) << "the options, in their order";
    }

    // Unknown facts are left out, and a report without them reads as before.
    const std::string text = reportJsonText(*store, ReportInfo{"0.1.0", "headless"});
    const nlohmann::json plain = nlohmann::json::parse(text);
    for (const char* key : {"startedAt", "host", "device", "options", "screenshots"}) {
        EXPECT_FALSE(plain.contains(key)) << key;
    }
    ResultsStore back;
    ReportInfo read{"x", "y"};
    read.device = "stale";
    std::string error;
    ASSERT_TRUE(parseJsonReport(text, back, read, error)) << error;
    EXPECT_EQ(read.device, "");
    // Present with another type, a fact is refused like any mistyped field.
    nlohmann::json wrong = plain;
    wrong["device"] = 5;
    EXPECT_FALSE(parseJsonReport(wrong.dump(), back, read, error));
    EXPECT_EQ(error, "report.device is not a text");
    wrong = plain;
    wrong["options"] = "--tests 100";
    EXPECT_FALSE(parseJsonReport(wrong.dump(), back, read, error));
    EXPECT_EQ(error, "report.options is not an object");
    wrong["options"] = {{"--tests", 100}};
    EXPECT_FALSE(parseJsonReport(wrong.dump(), back, read, error));
    EXPECT_EQ(error, "report.options.--tests is not a text");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace brisquel
