#include "report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/test_result.h"
#include "report/html_run_json.h"

namespace brisquel {
namespace {

// A run as a saved report gives it: a few results, the driver's facts, three configurations.
HtmlRun sampleRun(const std::string& renderer = "llvmpipe (LLVM 15.0.6, 256 bits)") {
    HtmlRun run;
    run.label = "run.json";
    run.startedAt = "2026-12-22T10:00:00Z";
    run.device = "Test board";
    run.programVersion = "0.1.0";
    run.windowSystem = "headless";
    run.store.glStrings = {"Mesa", renderer, "OpenGL ES-CM 1.1 Mesa 22.3.6", "GL_OES_a GL_OES_b"};
    run.store.eglStrings = {"Mesa Project", "1.5", "EGL_KHR_a"};
    run.store.screenWidth = 480;
    run.store.screenHeight = 640;
    for (int32_t id : {11, 12, 13}) {
        EglConfigRecord record{};
        record[0] = id;
        run.store.configs.push_back(record);
    }
    run.store.configCount = 3;
    run.store.selectedConfig = 1;
    appendResult(run.store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 40000));
    appendResult(run.store, makeFailedResult(301, 3));
    appendResult(run.store, makeResult(400, RESULT_PERCENT, 0, 0, 2000, 95));
    HtmlTest& swap = run.tests[100];
    swap.frames = FrameStats{5, 250, 250, 300, 200, 300};
    swap.frameTimesUs = {200, 250, 250, 300, 250};
    swap.measure = 3990.0;
    return run;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(HtmlReport, DriverAndUserTextIsShownNotRun) {
    HtmlRun run = sampleRun("<script>alert(1)</script>");
    run.store.glStrings[0] = "Vendor\" onmouseover=\"alert(2)";
    run.store.glStrings[3] = "GL_<img src=x onerror=alert(3)>";
    run.store.eglStrings[0] = "<SCRIPT SRC=//example.invalid/x.js></SCRIPT>";
    run.label = "<b>week 51</b>.json";
    run.device = "Board & <i>Co</i>";
    run.configReason = "</td><script>alert(4)</script>";
    std::vector<HtmlRun> runs;
    runs.push_back(std::move(run));
    const std::string page = htmlReportText(runs);

    EXPECT_EQ(lower(page).find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("<b>week"), std::string::npos);
    EXPECT_EQ(page.find("<i>Co"), std::string::npos);
    EXPECT_EQ(page.find("onmouseover=\"alert"), std::string::npos);
    // The renderer is in the title, the header and the driver's facts, as text.
    EXPECT_EQ(count(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 3u);
    EXPECT_NE(page.find("Vendor&quot; onmouseover=&quot;alert(2)"), std::string::npos);
    EXPECT_NE(page.find("Board &amp; &lt;i&gt;Co&lt;/i&gt;"), std::string::npos);
    // The page may fetch and run nothing, whatever slipped in.
    EXPECT_NE(page.find("content=\"default-src 'none'; img-src data:;"), std::string::npos);
}

TEST(HtmlReport, OneRunShowsResultsChartsAndTheConfigurationInUse) {
    std::vector<HtmlRun> runs;
    runs.push_back(sampleRun());
    const std::string page = htmlReportText(runs);
    EXPECT_EQ(count(page, "<table id=\"results\""), 1u);
    EXPECT_NE(page.find("<td>40000 Frames (4000.0 Fps)</td>"), std::string::npos);
    EXPECT_NE(page.find("Failed <span class=\"spread\">(code 3)</span>"), std::string::npos);
    // Test 100 drew frames and has its chart and histogram; 400 and 301 have none.
    EXPECT_EQ(count(page, "class=\"frame-chart\""), 1u);
    EXPECT_EQ(count(page, "class=\"histogram\""), 1u);
    EXPECT_NE(page.find("id=\"test-100\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"test-400\""), std::string::npos);
    // One bar column belongs to comparisons only.
    EXPECT_EQ(page.find("class=\"bars\""), std::string::npos);
    // Exactly the selected configuration (index 1, id 12) is marked.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page, match,
                                  std::regex("<tr class=\"in-use\"><td>[^<]*</td><td "
                                             "class=\"num\">([0-9]+)</td>")));
    EXPECT_EQ(match[1], "12");
    EXPECT_EQ(count(page, "<tr class=\"in-use\">"), 1u);
}

TEST(HtmlReport, SeveralRunsSideBySideWithVerdicts) {
    std::vector<HtmlRun> runs;
    runs.push_back(sampleRun());
    runs.push_back(sampleRun());
    runs.push_back(sampleRun());
    runs[1].tests[100].measure = 1995.0;
    runs[1].verdicts[100] = TestVerdict{"slower", -50.0};
    runs[1].tests[100].spread = ValueSpread{5, 1995, 1990, 2001, 0.3};
    // The third run lacks test 400 and has one its predecessors did not run.
    runs[2].store = ResultsStore{};
    appendResult(runs[2].store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 44000));
    appendResult(runs[2].store, makeResult(900, RESULT_SCORE, 0, 0, 5, 5));
    runs[2].tests.clear();
    runs[2].tests[100].measure = 4389.0;
    runs[2].verdicts[100] = TestVerdict{"faster", 10.0};
    const std::string page = htmlReportText(runs);

    EXPECT_EQ(count(page,
                    "<th>run 1</th><th>run 2</th><th>run 3</th><th>relative to run "
                    "1</th>"),
              1u);
    // Rows: 100, 301, 400 in catalogue order, then 900.
    EXPECT_EQ(count(page, "class=\"bars\""), 4u);
    EXPECT_LT(page.find("<td class=\"num\">400</td>"), page.find("<td class=\"num\">900</td>"));
    EXPECT_NE(page.find("<span class=\"verdict slower\">slower -50.0 %</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"verdict faster\">faster +10.0 %</span>"), std::string::npos);
    EXPECT_NE(page.find("median of 5: 1995 (1990 to 2001, cv 0.3 %)"), std::string::npos);
    EXPECT_GE(count(page, "<td class=\"note\">not run</td>"), 3u);
    // Test 100's bars: 3990 -> 100 %, 1995 -> 50 %, 4389 -> 110 %.
    for (const char* percent : {">100 %<", ">50 %<", ">110 %<"}) {
        EXPECT_NE(page.find(percent), std::string::npos) << percent;
    }
    EXPECT_EQ(count(page, "class=\"frame-chart\""), 2u);  // run 3 saved no frame times
}

TEST(HtmlRunExtras, OptionalFieldsAndTheirTypes) {
    const std::string full = R"({
      "eglConfig": {"configId": 12, "index": 1, "requested": null, "reason": "first one"},
      "results": [
        {"testId": 100, "frames": {"count": 3, "meanUs": 2, "medianUs": 2, "p99Us": 3,
                                   "minUs": 1, "maxUs": 3},
         "measure": {"unit": "Fps", "tick": 10, "precise": 10.5},
         "frameTimesUs": [1, 2, 3], "frameTimesTruncated": true},
        {"testId": 400, "frames": null, "measure": null}
      ],
      "summary": [{"testId": 100, "count": 5, "value": {"median": 9},
                   "precise": {"median": 10.25, "min": 9, "max": 11, "cvPercent": 1.5}}]
    })";
    HtmlRun run;
    std::string error;
    ASSERT_TRUE(readHtmlRunExtras(full, run, error)) << error;
    EXPECT_EQ(run.configReason, "first one");
    const HtmlTest& swap = run.tests.at(100);
    ASSERT_TRUE(swap.frames);
    EXPECT_EQ(swap.frames->count, 3);
    EXPECT_EQ(swap.frames->p99Us, 3);
    EXPECT_EQ(swap.frameTimesUs, (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(swap.frameTimesTruncated);
    ASSERT_TRUE(swap.spread);
    EXPECT_EQ(swap.spread->count, 5);
    EXPECT_EQ(swap.spread->median, 10.25);
    EXPECT_EQ(swap.measure, 10.25);  // the repetitions' median wins over one repetition's
    EXPECT_FALSE(run.tests.at(400).frames);

    // A report of the first format has none of it, and that is fine.
    HtmlRun old;
    ASSERT_TRUE(readHtmlRunExtras(R"({"format": 1, "results": [{"testId": 100}]})", old, error))
        << error;
    EXPECT_FALSE(old.tests.at(100).frames);

    const std::pair<const char*, const char*> bad[] = {
        {R"({"eglConfig": {"reason": 5}})", "report.eglConfig.reason is not a text"},
        {R"({"results": {}})", "report.results is not a list"},
        {R"({"results": [{"testId": 1, "frames": 3}]})", "report.results[0].frames is not"},
        {R"({"results": [{"testId": 1, "frameTimesUs": [1, "2"]}]})", "frameTimesUs holds"},
        {R"({"results": [{"frames": null}]})", "report.results[0].testId is missing"},
        {R"({"summary": [{"testId": 1, "precise": {"median": "x"}}]})",
         "report.summary[0].precise.median is not a number"},
        {"[1, 2]", "not a JSON report"},
        {"{", "not a JSON report"},
    };
    for (const auto& [text, message] : bad) {
        HtmlRun broken;
        error.clear();
        EXPECT_FALSE(readHtmlRunExtras(text, broken, error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
    }
}

}  // namespace
}  // namespace brisquel
