/*
 * Tests the HTML report from two sides: the page made from given runs, and the making of such runs
 * from finished results. The page tests fill HtmlRun by hand through sampleRun(), render it with
 * htmlReportText() and search the text for exact markup, so a change of tags or classes has to be
 * made here too. The others send three repetitions through the JSON report and back with
 * repeatedRun(), then check what htmlRunFromFinished() and compareWithFirst() derive from them.
 */
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/test_result.h"
#include "report/html_format.h"
#include "report/json_report.h"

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
    // The ids differ from the indexes 0 to 2, so a test can tell whether the page looked up the
    // selected configuration or merely printed its index.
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
    // Test 100 alone gets details; 301 and 400 have a result and nothing more. The statistics fit
    // the frame times: they add up to 1250 over 5 frames, a mean of 250, and the middle value is
    // 250 too.
    HtmlTest& swap = run.tests[100];
    swap.frames = FrameStatistics{
        .count = 5, .meanUs = 250, .medianUs = 250, .p99Us = 300, .minUs = 200, .maxUs = 300};
    swap.frameTimesUs = {200, 250, 250, 300, 250};
    // Deliberately not the 4000 that follows from 40000 frames in 10 s, so that it shows which of
    // the two numbers the page uses.
    swap.measure = 3990.0;
    return run;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Moves on by one character after a match, so overlapping occurrences count as well: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes beyond ASCII.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(HtmlReport, DriverAndUserTextIsShownNotRun) {
    // The fields get different kinds of markup: whole tags, a quote that would end an attribute,
    // upper case, and a closing table cell. The numbers in the alerts tell the fields apart when a
    // check fails.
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

    // Searches the lowered page, so the upper-case tag is covered too. It also means the report
    // itself can contain no script element.
    EXPECT_EQ(lower(page).find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("<b>week"), std::string::npos);
    EXPECT_EQ(page.find("<i>Co"), std::string::npos);
    EXPECT_EQ(page.find("onmouseover=\"alert"), std::string::npos);
    // The renderer is in the title, the header and the driver's facts, as text.
    EXPECT_EQ(count(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 3u);
    // Checks that the text is still there in escaped form; a page that simply dropped it would
    // pass the searches above.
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
    // 40000 frames in 10000 ms are 4000.0 per second. The rate in this cell comes from the result,
    // not from the 3990 in `measure`.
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
    // Captures the second cell of the marked row, which holds the configuration's id. `match`
    // points into `page`, so the page must stay alive and unchanged while it is read.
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
    // Half of the first run's 3990, in line with the -50 % given below. The verdicts are written
    // by hand: this test covers how they are displayed, not how they are computed.
    runs[1].tests[100].measure = 1995.0;
    runs[1].verdicts[100] = TestVerdict{"slower", -50.0, "threshold"};
    runs[1].tests[100].spread = ValueSpread{5, 1995, 1990, 2001, 0.3};
    // The third run lacks test 400 and has one its predecessors did not run.
    runs[2].store = ResultsStore{};
    appendResult(runs[2].store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 44000));
    appendResult(runs[2].store, makeResult(900, RESULT_SCORE, 0, 0, 5, 5));
    runs[2].tests.clear();
    runs[2].tests[100].measure = 4389.0;
    runs[2].verdicts[100] = TestVerdict{"faster", 10.0, "threshold"};
    const std::string page = htmlReportText(runs);

    EXPECT_EQ(count(page,
                    "<th>run 1</th><th>run 2</th><th>run 3</th><th>relative to run "
                    "1</th>"),
              1u);
    // Rows: 100, 301, 400 in catalogue order, then 900.
    EXPECT_EQ(count(page, "class=\"bars\""), 4u);
    EXPECT_LT(page.find("<td class=\"num\">400</td>"), page.find("<td class=\"num\">900</td>"));
    EXPECT_NE(page.find("<span class=\"verdict slower\" title=\"threshold\">slower -50.0 %</span>"),
              std::string::npos);
    EXPECT_NE(page.find("<span class=\"verdict faster\" title=\"threshold\">faster +10.0 %</span>"),
              std::string::npos);
    EXPECT_NE(page.find("median of 5: 1995 (1990 to 2001, cv 0.3 %)"), std::string::npos);
    // The gaps are 301 and 400 in run 3 and 900 in runs 1 and 2. The check sets a lower bound and
    // not an exact count.
    EXPECT_GE(count(page, "<td class=\"note\">not run</td>"), 3u);
    // Test 100's bars: 3990 -> 100 %, 1995 -> 50 %, 4389 -> 110 %.
    for (const char* percent : {">100 %<", ">50 %<", ">110 %<"}) {
        EXPECT_NE(page.find(percent), std::string::npos) << percent;
    }
    EXPECT_EQ(count(page, "class=\"frame-chart\""), 2u);  // run 3 saved no frame times
}

// A run of three repetitions of test 100, with frame times, through the JSON report and back.
std::unique_ptr<ResultsStore> repeatedRun(double scale) {
    auto store = resultsStoreCreate();
    store->configCount = 1;
    store->configs.assign(1, EglConfigRecord{});
    RunDetails& details = store->details;
    details.present = true;
    details.eglConfig.reason = "first configuration with a depth buffer of at least 16 bits";
    // Out of order on purpose: the median, 40000, belongs to the third repetition, so taking the
    // first, the last by value or an average of the frame data would show up in the tests.
    const int32_t values[] = {39000, 41000, 40000};
    for (int32_t r = 0; r < 3; ++r) {
        Repetition& repetition = details.repetitions.emplace_back();
        repetition.index = r + 1;
        TestRecord& record = repetition.tests.emplace_back();
        // A scale of 0.8 gives about 31200, 32800 and 32000, keeping the order of the repetitions
        // and lowering the median by a fifth.
        const auto value = static_cast<int32_t>(values[r] * scale);
        record.result = *makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, value);
        record.repetition = r + 1;
        record.measure.present = true;
        record.measure.unit = "Fps";
        record.measure.tick = value / 10.0;
        // Half a frame per second above `tick`, so a test can see which of the two is used: for
        // 40000 frames they are 4000.0 and 4000.5.
        record.measure.precise = value / 10.0 + 0.5;
        record.measure.elapsedNs = 10'000'000'000;
        record.hasFrames = true;
        record.frames.count = 4;
        // The mean and the last frame time below depend on `r`, which marks the repetition that
        // the frame data came from.
        record.frames.meanUs = 250 + r;
        record.frames.medianUs = 249;
        record.frames.p99Us = 300;
        record.frames.maxUs = 100000;
        record.hasFrameTimes = true;
        record.frameTimesUs = {250, 249, 100000, static_cast<float>(r)};
    }
    // The plain result list is derived from the repetitions, so both parts of the store describe
    // the same run.
    for (const TestResult& shown : summarizeRepetitions(details)) {
        appendResult(*store, makeResult(shown.testId, shown.kind, shown.errorCode, shown.reserved,
                                        shown.durationMs, shown.value));
    }
    ResultsStore back;
    ReportInfo info{"0.1.0", "headless"};
    std::string error;
    // An EXPECT because an ASSERT cannot be used in a function that returns a value. What is
    // returned below is what was read back, so details the JSON does not carry would be missing in
    // the tests.
    EXPECT_TRUE(parseJsonReport(reportJsonText(*store, info), back, info, error)) << error;
    auto read = resultsStoreCreate();
    *read = std::move(back);
    return read;
}

TEST(HtmlRunFromFinished, TheMedianRepetitionsFramesAndTheSpreadOfAll) {
    const auto store = repeatedRun(1.0);
    const HtmlRun run = htmlRunFromFinished(FinishedRun{store.get(), {"0.1.0", "headless"}}, "a");
    EXPECT_EQ(run.configReason, "first configuration with a depth buffer of at least 16 bits");
    const HtmlTest& test = run.tests.at(100);
    ASSERT_TRUE(test.frames);
    // 250 + 2, from the repetition with index 2. The last frame time, 2, confirms that the times
    // were taken from the same one.
    EXPECT_EQ(test.frames->meanUs, 252);  // the third repetition holds the median value
    EXPECT_EQ(test.frameTimesUs, (std::vector<double>{250, 249, 100000, 2}));
    ASSERT_TRUE(test.spread);
    EXPECT_EQ(test.spread->count, 3);
    // The spread uses the precise measures: 39000, 40000 and 41000 frames give 3900.5, 4000.5 and
    // 4100.5.
    EXPECT_DOUBLE_EQ(test.spread->median, 4000.5);
    EXPECT_DOUBLE_EQ(test.spread->min, 3900.5);
    EXPECT_DOUBLE_EQ(test.spread->max, 4100.5);
    EXPECT_EQ(test.unit, "Fps");
    EXPECT_DOUBLE_EQ(test.measure.value_or(0), 4000.5);

    // A report without a run record (the first format) still makes a run, without frames.
    auto old = resultsStoreCreate();
    appendResult(*old, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 5));
    const HtmlRun plain = htmlRunFromFinished(FinishedRun{old.get(), {"0.1.0", "x11"}}, "b");
    // Without repetitions there is nothing to fill the per-test details from, but the result
    // itself must survive.
    EXPECT_TRUE(plain.tests.empty());
    EXPECT_EQ(plain.store.resultCount, 1);
}

TEST(HtmlRunFromFinished, LaterRunsGetTheComparisonsVerdict) {
    std::vector<HtmlRun> runs;
    const auto base = repeatedRun(1.0);
    const auto slower = repeatedRun(0.8);
    const auto same = repeatedRun(1.0);
    runs.push_back(htmlRunFromFinished(FinishedRun{base.get(), {"v", "headless"}}, "base"));
    runs.push_back(htmlRunFromFinished(FinishedRun{slower.get(), {"v", "headless"}}, "slower"));
    runs.push_back(htmlRunFromFinished(FinishedRun{same.get(), {"v", "headless"}}, "same"));
    // Fills in the verdicts in place, with the first run as the baseline; that one therefore has
    // none of its own.
    compareWithFirst(runs);
    EXPECT_TRUE(runs[0].verdicts.empty());
    ASSERT_EQ(runs[1].verdicts.count(100), 1u);
    EXPECT_EQ(runs[1].verdicts.at(100).verdict, "slower");
    // The medians are 4000.5 and 3200.5, a change of about -19.998 %, since the added half frame
    // is not scaled. Hence the tolerance.
    EXPECT_NEAR(runs[1].verdicts.at(100).changePercent, -20.0, 0.1);
    // Three repetitions on both sides allow a statistical test, and the verdict has to name it as
    // its basis.
    EXPECT_NE(runs[1].verdicts.at(100).basis.find("Welch"), std::string::npos);
    EXPECT_EQ(runs[2].verdicts.at(100).verdict, "same");
    const std::string page = htmlReportText(runs);
    EXPECT_NE(page.find("<span class=\"verdict slower\""), std::string::npos);
    // 3200.5 of 4000.5 is 80.002 %, shown on the bar as a whole number.
    EXPECT_NE(page.find(">80 %<"), std::string::npos);
}

}  // namespace
}  // namespace brisquel
