/*
 * Turns finished run comparisons into one JSON text. comparisonJsonText builds the outer object
 * and calls comparisonJson once per compared run, which flattens the verdicts, driver differences
 * and unmatched tests into plain fields and looks up test names by id. Nothing is computed or
 * judged here: the numbers and verdicts come ready from the comparison. The functions share no
 * state and write no file; the caller gets the text.
 */
#include "report/comparison_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/catalogue.h"

namespace brisquel {
namespace {

using Json = nlohmann::ordered_json;

constexpr int COMPARISON_FORMAT = 1;

// Null keeps "not computed" apart from a real 0: a change of 0 % is written as 0, a missing one as
// null. NaN and infinity have no JSON form, so they become null too.
Json number(bool present, double value) {
    return present && std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json idList(const std::vector<int32_t>& ids) {
    Json list = Json::array();
    for (int32_t id : ids) {
        list.push_back(Json{{"testId", id}, {"name", testName(id)}});
    }
    return list;
}

Json comparisonJson(const NamedComparison& named) {
    const RunComparison& c = named.comparison;
    Json differences = Json::array();
    for (const TextDifference& d : c.driverDifferences) {
        differences.push_back(Json{{"field", d.field}, {"base", d.base}, {"new", d.next}});
    }
    Json uncompared = Json::array();
    for (const Uncompared& u : c.uncompared) {
        uncompared.push_back(
            Json{{"testId", u.testId}, {"name", testName(u.testId)}, {"reason", u.reason}});
    }
    Json tests = Json::array();
    for (const TestComparison& t : c.tests) {
        const SampleVerdict& v = t.verdict;
        tests.push_back(Json{{"testId", t.testId},
                             {"name", testName(t.testId)},
                             {"unit", t.unit},
                             {"base", v.baseMedian},
                             {"new", v.newMedian},
                             {"changePercent", number(v.hasChange, v.changePercent)},
                             {"baseCount", t.baseCount},
                             {"newCount", t.newCount},
                             {"verdict", verdictName(v.verdict)},
                             {"basis", verdictBasisName(v.basis)},
                             {"pValue", number(v.hasPValue, v.pValue)}});
    }
    // Keys come out in the order written here because Json is the ordered variant. Equal versions
    // give null for versionDifference, so a reader can test that one field.
    return Json{
        {"path", named.path},
        {"driverDifferences", differences},
        {"versionDifference", named.baseVersion == named.newVersion
                                  ? Json(nullptr)
                                  : Json{{"base", named.baseVersion}, {"new", named.newVersion}}},
        {"onlyInBase", idList(c.onlyInBase)},
        {"onlyInNew", idList(c.onlyInNew)},
        {"notCompared", uncompared},
        {"tests", tests},
        {"slower", c.slower},
        {"faster", c.faster},
        {"same", c.same}};
}

}  // namespace

std::string comparisonJsonText(const std::string& basePath, double thresholdPercent,
                               const std::vector<NamedComparison>& comparisons) {
    Json list = Json::array();
    for (const NamedComparison& named : comparisons) {
        list.push_back(comparisonJson(named));
    }
    const Json json{{"format", COMPARISON_FORMAT},
                    {"threshold", thresholdPercent},
                    {"base", basePath},
                    {"comparisons", list}};
    // The replace handler puts U+FFFD where a string is not valid UTF-8; the default handler would
    // throw, and one odd byte in a path or driver string would lose the whole report.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace brisquel
