/*
 * Checks compareRuns, which sets a base and a new results store side by side and gives a verdict
 * for a test that both hold, and the JSON text made from its outcome. Most cases build their
 * stores with storeOf, which fills the repetition details first and then derives the shown results
 * from them, so the two agree within a store. The base goes in first and the new run second, and
 * the verdicts, counters and lists of what could not be compared are read back. One case fills its
 * base with appendResult alone, to stand for a report that has no repetitions.
 */
#include "report/run_comparison.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "report/comparison_json.h"

namespace brisquel {
namespace {

// A run whose test `id` gave the precise measures `values`, one per repetition; the value the
// tick gave is the measure rounded. `discardedFirst` adds a warm-up repetition of 1.
struct TestRun {
    int32_t id;
    std::vector<double> values;
    int32_t kind = RESULT_FRAMES_IN_TIME;
};

// Turns the per-test series on their side: the r-th value of each test goes into the r-th measured
// repetition. The longest series sets how many repetitions there are.
std::unique_ptr<ResultsStore> storeOf(const std::vector<TestRun>& tests,
                                      bool discardedFirst = false) {
    auto store = resultsStoreCreate();
    store->glStrings = {"Mesa", "llvmpipe", "OpenGL ES-CM 1.1", "GL_OES_a"};
    store->eglStrings = {"Mesa Project", "1.5", ""};
    RunDetails& details = store->details;
    details.present = true;
    size_t repetitions = 0;
    for (const TestRun& test : tests) {
        repetitions = std::max(repetitions, test.values.size());
    }
    // The warm-up takes index 1, so the measured repetitions then count from 2.
    const int32_t offset = discardedFirst ? 1 : 0;
    if (discardedFirst) {
        Repetition& warmUp = details.repetitions.emplace_back();
        warmUp.index = 1;
        warmUp.discarded = true;
        for (const TestRun& test : tests) {
            TestRecord record;
            record.result = TestResult{test.id, test.kind, 0, 0, 10000, 1};
            record.measure.present = true;
            record.measure.unit = "Fps";
            record.measure.precise = 1;
            warmUp.tests.push_back(record);
        }
    }
    for (size_t r = 0; r < repetitions; ++r) {
        Repetition& repetition = details.repetitions.emplace_back();
        repetition.index = static_cast<int32_t>(r) + 1 + offset;
        for (const TestRun& test : tests) {
            // A shorter series ends early: with five values for test 100 and three for test 200,
            // repetitions 4 and 5 hold no record of test 200.
            if (r >= test.values.size()) {
                continue;
            }
            TestRecord record;
            record.repetition = repetition.index;
            // The tick value is ten times the measure with any fraction cut off: 1003 gives 10030
            // and 9.5 gives 95.
            record.result = TestResult{
                test.id, test.kind, 0, 0, 10000, static_cast<int32_t>(test.values[r] * 10)};
            // Failed and percent tests carry no measure, so the tick value is all a comparison has
            // for them.
            if (test.kind != RESULT_FAILED && test.kind != RESULT_PERCENT) {
                record.measure.present = true;
                record.measure.unit = "Fps";
                record.measure.precise = test.values[r];
            }
            repetition.tests.push_back(record);
        }
    }
    // Has to come after the loops, because the shown results are summed up from the finished
    // repetitions.
    for (const TestResult& shown : summarizeRepetitions(details)) {
        appendResult(*store, std::make_unique<TestResult>(shown));
    }
    return store;
}

const std::vector<double> BASE{1000, 1003, 998, 1001, 999};  // CV 0.2%

TEST(CompareRuns, IdenticalRunsAreTheSame) {
    auto base = storeOf({{100, BASE}, {200, {50, 51, 49}}});
    // The same store stands on both sides, so the change is exactly 0 and needs no tolerance.
    // Three values a side are already enough for the Welch basis.
    const RunComparison c = compareRuns(*base, *base, DEFAULT_THRESHOLD_PERCENT);
    ASSERT_EQ(c.tests.size(), 2u);
    EXPECT_EQ(c.same, 2);
    EXPECT_EQ(c.slower, 0);
    for (const TestComparison& t : c.tests) {
        EXPECT_EQ(t.verdict.verdict, Verdict::Same);
        EXPECT_EQ(t.verdict.basis, VerdictBasis::Welch);
        EXPECT_DOUBLE_EQ(t.verdict.changePercent, 0);
        EXPECT_EQ(t.unit, "Fps");
    }
    EXPECT_TRUE(c.driverDifferences.empty());
}

TEST(CompareRuns, VerdictsFromChangeAndNoise) {
    struct Case {
        const char* what;
        std::vector<double> base, next;
        Verdict verdict;
        VerdictBasis basis;
    };
    // The one-run rows bracket the default threshold: 985 against 1000 is 1.5 percent down and
    // still Same, while 970 is 3 percent down and Slower. In the 6 percent row the standard error
    // of the difference is sqrt(25000/5 + 25000/5) = 100, so a drop of 60 gives t = -0.6, well
    // within the noise.
    const Case cases[] = {
        {"5% slower, low noise",
         BASE,
         {950, 953, 948, 951, 949},
         Verdict::Slower,
         VerdictBasis::Welch},
        {"5% faster, low noise",
         BASE,
         {1050, 1053, 1048, 1051, 1049},
         Verdict::Faster,
         VerdictBasis::Welch},
        {"1% slower, inside the threshold",
         BASE,
         {990, 993, 988, 991, 989},
         Verdict::Same,
         VerdictBasis::Welch},
        {"1% slower, inside the noise",
         {1000, 1100, 900, 1050, 950},
         {990, 1090, 890, 1040, 940},
         Verdict::Same,
         VerdictBasis::Welch},
        {"6% slower in the median but noise covers it",
         {1000, 1200, 800, 1100, 900},
         {940, 1140, 740, 1040, 840},
         Verdict::Same,
         VerdictBasis::Welch},
        {"3 a side is enough for the test",
         {1000, 1001, 999},
         {950, 951, 949},
         Verdict::Slower,
         VerdictBasis::Welch},
        {"one run a side: the threshold alone",
         {1000},
         {970},
         Verdict::Slower,
         VerdictBasis::Threshold},
        {"two against five: the threshold alone",
         {1000, 1100},
         BASE,
         Verdict::Slower,
         VerdictBasis::Threshold},
        {"one run a side, within the threshold",
         {1000},
         {985},
         Verdict::Same,
         VerdictBasis::Threshold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto base = storeOf({{100, c.base}});
        auto next = storeOf({{100, c.next}});
        const RunComparison r = compareRuns(*base, *next, DEFAULT_THRESHOLD_PERCENT);
        ASSERT_EQ(r.tests.size(), 1u);
        EXPECT_EQ(r.tests[0].verdict.verdict, c.verdict);
        EXPECT_EQ(r.tests[0].verdict.basis, c.basis);
        // A p-value exists just where the Welch test decided; a verdict by threshold alone has
        // none.
        EXPECT_EQ(r.tests[0].verdict.hasPValue, c.basis == VerdictBasis::Welch);
        EXPECT_EQ(r.slower, c.verdict == Verdict::Slower ? 1 : 0);
    }
}

TEST(CompareRuns, ThresholdIsAdjustable) {
    auto base = storeOf({{100, BASE}});
    auto next = storeOf({{100, {950, 953, 948, 951, 949}}});
    // The samples and their noise are the same in both calls, so the threshold alone turns the
    // verdict: the medians fall from 1000 to 950, 5 percent, which lies inside 10 and outside 4.9.
    EXPECT_EQ(compareRuns(*base, *next, 10).tests[0].verdict.verdict, Verdict::Same);
    EXPECT_EQ(compareRuns(*base, *next, 4.9).tests[0].verdict.verdict, Verdict::Slower);
}

TEST(CompareRuns, DiscardedRepetitionsAreLeftOut) {
    // The warm-up repetition of 1 Fps would make either side look noisy and slow.
    auto base = storeOf({{100, BASE}}, true);
    auto next = storeOf({{100, BASE}});
    const RunComparison r = compareRuns(*base, *next, DEFAULT_THRESHOLD_PERCENT);
    // The base holds six repetitions; a count of 5 shows that the warm-up was not taken in.
    EXPECT_EQ(r.tests[0].baseCount, 5u);
    EXPECT_EQ(r.tests[0].verdict.verdict, Verdict::Same);
}

TEST(CompareRuns, DifferentTestSetsCompareWhatTheyShareAndSayWhatNot) {
    auto base = storeOf({{100, BASE}, {200, BASE}, {300, BASE}});
    // Test 300 needs its one value although it failed: with an empty list storeOf would record
    // nothing for it, and it would be missing from the new run instead of failed there.
    auto next = storeOf({{100, BASE}, {300, {0}, RESULT_FAILED}, {500, BASE}});
    // Changed after storeOf gave both sides the same strings, so exactly one driver difference is
    // expected, the one listed as GL_RENDERER.
    next->glStrings[1] = "softpipe";
    const RunComparison r = compareRuns(*base, *next, DEFAULT_THRESHOLD_PERCENT);
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_EQ(r.tests[0].testId, 100);
    EXPECT_EQ(r.onlyInBase, std::vector<int32_t>{200});
    EXPECT_EQ(r.onlyInNew, std::vector<int32_t>{500});
    ASSERT_EQ(r.uncompared.size(), 1u);
    EXPECT_EQ(r.uncompared[0].testId, 300);
    EXPECT_EQ(r.uncompared[0].reason, "failed in the new run");
    ASSERT_EQ(r.driverDifferences.size(), 1u);
    EXPECT_EQ(r.driverDifferences[0].field, "GL_RENDERER");
    EXPECT_EQ(r.driverDifferences[0].next, "softpipe");
}

TEST(CompareRuns, AnOlderReportWithoutRepetitionsComparesTheTickValues) {
    auto base = resultsStoreCreate();  // as read from a first-format report
    appendResult(*base, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 10000));
    appendResult(*base, makeResult(400, RESULT_PERCENT, 0, 0, 5000, 98));
    // The base has one tick value per test and no measures, so the units have to be brought
    // together on tick values and the threshold decides. For test 400, 9.5 becomes 95, about 3.1
    // percent below 98.
    auto next = storeOf({{100, BASE}, {400, {9.5}, RESULT_PERCENT}});
    const RunComparison r = compareRuns(*base, *next, DEFAULT_THRESHOLD_PERCENT);
    ASSERT_EQ(r.tests.size(), 2u);
    // The new run's values are its measures times ten: 10000 against 10000.
    EXPECT_EQ(r.tests[0].unit, "FramesInTime");
    EXPECT_DOUBLE_EQ(r.tests[0].verdict.baseMedian, 10000);
    EXPECT_DOUBLE_EQ(r.tests[0].verdict.newMedian, 10000);
    EXPECT_EQ(r.tests[0].verdict.basis, VerdictBasis::Threshold);
    // 95 against 98 percent of the pass mark.
    EXPECT_EQ(r.tests[1].verdict.verdict, Verdict::Slower);
}

TEST(ComparisonJson, CarriesEveryVerdictAndTheShapeItDocuments) {
    auto base = storeOf({{100, BASE}, {200, BASE}});
    auto next = storeOf({{100, {950, 953, 948, 951, 949}}});
    const std::vector<NamedComparison> comparisons{
        {"new.json", "0.1", "0.2", compareRuns(*base, *next, 2.5)}};
    // Parsing the text back checks that it is valid JSON and leaves the order of keys and the
    // spacing free.
    const auto json = nlohmann::json::parse(comparisonJsonText("base.json", 2.5, comparisons));
    EXPECT_EQ(json["format"], 1);
    EXPECT_EQ(json["threshold"], 2.5);
    EXPECT_EQ(json["base"], "base.json");
    const auto& c = json["comparisons"][0];
    EXPECT_EQ(c["path"], "new.json");
    EXPECT_EQ(c["versionDifference"]["new"], "0.2");
    EXPECT_EQ(c["onlyInBase"][0]["testId"], 200);
    EXPECT_EQ(c["slower"], 1);
    const auto& t = c["tests"][0];
    EXPECT_EQ(t["verdict"], "slower");
    EXPECT_EQ(t["basis"], "welch");
    // The medians 1000 and 950 give -5, the means 1000.2 and 950.2 about -4.999; the tolerance
    // takes either.
    EXPECT_NEAR(t["changePercent"].get<double>(), -5.0, 0.1);
    EXPECT_LT(t["pValue"].get<double>(), 0.05);
    EXPECT_EQ(t["baseCount"], 5);
}

}  // namespace
}  // namespace brisquel
