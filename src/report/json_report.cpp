/*
 * Writes a run's results store as an indented JSON report and reads such a report back. Writing
 * goes from writeJsonReport through reportJsonText, where small functions turn one record each
 * into JSON. Reading goes from readJsonReport through parseJsonReport, which fills the store
 * section by section and ends with the repetitions when the report has them. The reading helpers
 * carry the path of the field at hand and throw ReportError, which parseJsonReport turns into
 * false and a message. Both directions share key names and label tables, so a key changed on one
 * side must change on the other.
 */
#include "report/json_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/catalogue.h"
#include "platform/file_io.h"
#include "platform/registry.h"
#include "report/report_format.h"

namespace brisquel {
namespace {

// Ordered, so that labels appear in table order as the results view shows them.
using Json = nlohmann::ordered_json;

// 1: results, GL and EGL facts. 2: adds repetitions, frame times, precise measures, summaries,
// the run's conditions and the EGL configuration's choice.
constexpr int REPORT_FORMAT = 2;
// Formats from this one up to REPORT_FORMAT are accepted by parseJsonReport; a report outside the
// range is refused before the store is touched.
constexpr int OLDEST_READABLE_FORMAT = 1;

// The common base of a result entry, with or without details. name, kindName and text are derived
// from the result; the reader rebuilds it from the six numbers and looks at name only for a user's
// scene.
Json resultJson(const TestResult& result) {
    return Json{
        {"testId", result.testId},
        {"name", testName(result.testId)},
        {"kind", result.kind},
        {"kindName", resultKindName(result.kind)},
        {"errorCode", result.errorCode},
        {"reserved", result.reserved},
        {"durationMs", result.durationMs},
        {"value", result.value},
        {"text", resultText(result)},
    };
}

// JSON has no infinity or NaN; a measure that cannot be computed is written as null.
Json number(double value) {
    // Without this, a reader could not tell a missing key from a number that has no value;
    // numberOrNull turns the null back into NaN.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// An absent measure is null as a whole, while a present one may hold null in single numbers.
// windowMedian is null both when there is none and when it is not finite, and readRecord takes
// either as hasWindowMedian being false.
Json measureJson(const PreciseMeasure& measure) {
    if (!measure.present) {
        return nullptr;
    }
    return Json{{"unit", measure.unit},
                {"tick", number(measure.tick)},
                {"precise", number(measure.precise)},
                {"windowMedian", measure.hasWindowMedian ? number(measure.windowMedian) : nullptr},
                {"windows", measure.windows},
                {"elapsedNs", measure.elapsedNs}};
}

// Null stands for a test without frame statistics. The key is written even then, because
// readRecord requires it.
Json framesJson(const TestRecord& record) {
    if (!record.hasFrames) {
        return nullptr;
    }
    const FrameStatistics& f = record.frames;
    return Json{{"count", f.count},       {"meanUs", f.meanUs},
                {"medianUs", f.medianUs}, {"p90Us", f.p90Us},
                {"p99Us", f.p99Us},       {"p999Us", f.p999Us},
                {"minUs", f.minUs},       {"maxUs", f.maxUs},
                {"stddevUs", f.stddevUs}, {"low1PercentFps", f.low1PercentFps},
                {"exact", f.exact}};
}

Json recordJson(const TestRecord& record) {
    Json json = resultJson(record.result);
    json["repetition"] = record.repetition;
    json["measure"] = measureJson(record.measure);
    json["frames"] = framesJson(record);
    // The series and its truncation flag are written together or not at all, and readRecord
    // demands the flag wherever it finds the series. Rounding makes a stored 0.1f print as 0.1
    // instead of 0.10000000149011612.
    if (record.hasFrameTimes) {
        Json series = Json::array();
        for (float frame : record.frameTimesUs) {
            // Three decimals: nanoseconds, without float noise in the text.
            series.push_back(std::round(static_cast<double>(frame) * 1000.0) / 1000.0);
        }
        json["frameTimesUs"] = series;
        json["frameTimesTruncated"] = record.frameTimesTruncated;
    }
    return json;
}

// The sample count is left out; writeDetails puts it beside the statistics, once for value and
// precise together.
Json summaryStatisticsJson(const SampleSummary& summary) {
    return Json{{"median", summary.median},
                {"mean", summary.mean},
                {"min", summary.min},
                {"max", summary.max},
                {"cvPercent", summary.cvPercent}};
}

// Null says that the variable was not set, which keeps it apart from one set to an empty text.
Json optionalText(bool present, const std::string& text) {
    return present ? Json(text) : Json(nullptr);
}

// An empty pinned is written as null and comes back as empty. The two environment variables need
// their has flags instead, since for them an empty text is a value of its own.
Json conditionsJson(const RunConditions& c) {
    return Json{
        {"loadAverageStart", c.loadAverageStart},
        {"loadAverageEnd", c.loadAverageEnd},
        {"processors", c.processors},
        {"affinity", c.affinity},
        {"pinned", c.pinned.empty() ? Json(nullptr) : Json(c.pinned)},
        {"busyAtStart", c.busyAtStart},
        {"environment",
         Json{{"LP_NUM_THREADS", optionalText(c.hasLpNumThreads, c.lpNumThreads)},
              {"GALLIUM_DRIVER", optionalText(c.hasGalliumDriver, c.galliumDriver)}}},
        {"swapInterval", c.swapInterval},
        {"kernel", c.kernel},
        {"repeat", c.repeat},
        {"discardFirst", c.discardFirst},
    };
}

// Adds what a run recorded beyond its plain results. repetitions, conditions and eglConfig belong
// together: once readDetails finds the first it requires the other two. summary is not read back
// into the store but computed again, though the HTML report's reader does take its figures from
// it.
void writeDetails(Json& report, const ResultsStore& store) {
    const RunDetails& details = store.details;
    Json repetitions = Json::array();
    // Discarded repetitions are written too, with their flag, so the file keeps every repetition
    // held in the details.
    for (const Repetition& repetition : details.repetitions) {
        Json results = Json::array();
        for (const TestRecord& record : repetition.tests) {
            results.push_back(recordJson(record));
        }
        repetitions.push_back(Json{{"index", repetition.index},
                                   {"discarded", repetition.discarded},
                                   {"results", results}});
    }
    report["repetitions"] = repetitions;
    Json summaries = Json::array();
    for (const TestSummary& summary : details.summaries) {
        // With a count of 0 there is nothing to take a median of, so value becomes null rather
        // than a row of zeros.
        summaries.push_back(
            Json{{"testId", summary.testId},
                 {"name", testName(summary.testId)},
                 {"kindName", resultKindName(summary.kind)},
                 {"count", summary.value.count},
                 {"medianRepetition", summary.medianRepetition},
                 {"value",
                  summary.value.count > 0 ? summaryStatisticsJson(summary.value) : Json(nullptr)},
                 {"precise",
                  summary.hasPrecise ? summaryStatisticsJson(summary.precise) : Json(nullptr)}});
    }
    report["summary"] = summaries;
    report["conditions"] = conditionsJson(details.conditions);
    const EglConfigChoice& choice = details.eglConfig;
    report["eglConfig"] =
        Json{{"configId", choice.configId},
             {"index", choice.index},
             {"requested", choice.requested.empty() ? Json(nullptr) : Json(choice.requested)},
             {"reason", choice.reason}};
}

// Reading: every failure throws ReportError with the path of the offending field.
struct ReportError {
    // Names the field by its path, as in "report.screen.width is missing"; readJsonReport puts the
    // file's path in front.
    std::string message;
};

// The base of the required lookups. The reference leads into the parsed document and must not
// outlive it. A key that is present with null passes here, so callers that allow null test for it
// themselves.
const Json& member(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) {
        throw ReportError{where + " is not an object"};
    }
    auto found = object.find(key);
    if (found == object.end()) {
        throw ReportError{where + "." + key + " is missing"};
    }
    return *found;
}

int32_t int32Member(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    // A number written with a fraction, even 4.0, is parsed as floating point and refused here.
    if (!value.is_number_integer()) {
        throw ReportError{where + "." + key + " is not an integer"};
    }
    const int64_t number = value.get<int64_t>();
    // The comparison is made in 64 bits before narrowing, so 2147483648 is refused instead of
    // turning into -2147483648.
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
        throw ReportError{where + "." + key + " is out of range"};
    }
    return static_cast<int32_t>(number);
}

std::string stringMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_string()) {
        throw ReportError{where + "." + key + " is not a text"};
    }
    return value.get<std::string>();
}

// A driver string, no longer than the program ever keeps one.
std::string driverStringMember(const Json& object, const char* key, const std::string& where) {
    std::string text = stringMember(object, key, where);
    // The limit is on bytes, not characters, as size() counts them.
    if (text.size() > DRIVER_STRING_MAX_BYTES) {
        throw ReportError{where + "." + key + " is longer than " +
                          std::to_string(DRIVER_STRING_MAX_BYTES) + " bytes"};
    }
    return text;
}

// Absent is empty; present, it must be a text.
std::string optionalStringMember(const Json& object, const char* key, const std::string& where) {
    // A key that is present with null goes on to stringMember and is refused, so only leaving the
    // key out means empty.
    return object.contains(key) ? stringMember(object, key, where) : std::string();
}

// Checks the list itself; callers check its length and elements.
const Json& arrayMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_array()) {
        throw ReportError{where + "." + key + " is not a list"};
    }
    return value;
}

// Whole numbers are accepted as well as fractions, so 60 and 60.0 read the same. Null is refused;
// fields that may be null go through numberOrNull.
double doubleMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_number()) {
        throw ReportError{where + "." + key + " is not a number"};
    }
    return value.get<double>();
}

// A number that may be null (a measure that could not be computed): NaN then.
double numberOrNull(const Json& object, const char* key, const std::string& where) {
    // The key must be there even when its value is null; a missing one is still an error.
    const Json& value = member(object, key, where);
    return value.is_null() ? std::nan("") : doubleMember(object, key, where);
}

// Only true and false are accepted; 0 and 1 are refused.
bool boolMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_boolean()) {
        throw ReportError{where + "." + key + " is not true or false"};
    }
    return value.get<bool>();
}

// A text that may be null; `present` says which.
std::string textOrNull(const Json& object, const char* key, const std::string& where,
                       bool& present) {
    const Json& value = member(object, key, where);
    present = !value.is_null();
    // The caller's flag is what separates null from "", since both return an empty text.
    return present ? stringMember(object, key, where) : std::string();
}

// Reads counts that may go beyond 32 bits. The parser stores non-negative whole numbers as
// unsigned; the second test admits a signed value that is not negative. So 0 passes, while -1 and
// 2.0 are refused.
uint64_t countMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        throw ReportError{where + "." + key + " is not a count"};
    }
    return value.get<uint64_t>();
}

// The units a measure may have; the record keeps a constant text.
const char* measureUnit(const std::string& unit, const std::string& where) {
    // Returns the literal from this list and not the parsed text, whose buffer would be gone while
    // the record still pointed at it. A unit that a run can write but that is not listed here
    // makes its report unreadable.
    for (const char* known : {"Fps", "Triangles/s", "Texels/s", "Score"}) {
        if (unit == known) {
            return known;
        }
    }
    throw ReportError{where + ".unit is not a known unit"};
}

// A user's scene is known by the name its run recorded.
void rememberSceneName(const Json& entry, TestId id) {
    const auto name = entry.find("name");
    // The name in the file is ignored for built-in tests, and a user's scene without a usable name
    // is no error. The name goes to the catalogue at once, and nothing here takes it back if a
    // later field fails.
    if (isUserSceneTest(id) && name != entry.end() && name->is_string()) {
        catalogueRememberName(id, name->get<std::string>());
    }
}

// The counterpart of recordJson. Result numbers, repetition, measure and frames must be present,
// though the last two may be null; the frame times may be missing altogether.
TestRecord readRecord(const Json& entry, const std::string& where) {
    TestRecord record;
    // makeResult returns an owning pointer that lives only for this statement, so the result is
    // copied into the record.
    record.result =
        *makeResult(int32Member(entry, "testId", where), int32Member(entry, "kind", where),
                    int32Member(entry, "errorCode", where), int32Member(entry, "reserved", where),
                    int32Member(entry, "durationMs", where), int32Member(entry, "value", where));
    rememberSceneName(entry, record.result.testId);
    record.repetition = int32Member(entry, "repetition", where);
    const Json& measure = member(entry, "measure", where);
    if (!measure.is_null()) {
        const std::string at = where + ".measure";
        PreciseMeasure& m = record.measure;
        m.present = true;
        m.unit = measureUnit(stringMember(measure, "unit", at), at);
        m.tick = numberOrNull(measure, "tick", at);
        m.precise = numberOrNull(measure, "precise", at);
        m.windowMedian = numberOrNull(measure, "windowMedian", at);
        // The flag is derived from the number because the file has no key for it; null was read as
        // NaN.
        m.hasWindowMedian = !std::isnan(m.windowMedian);
        m.windows = int32Member(measure, "windows", at);
        m.elapsedNs = countMember(measure, "elapsedNs", at);
    }
    const Json& frames = member(entry, "frames", where);
    if (!frames.is_null()) {
        const std::string at = where + ".frames";
        FrameStatistics& f = record.frames;
        // A frames object has to be complete: each figure below is required, and a missing one
        // fails the whole report instead of reading as 0.
        record.hasFrames = true;
        f.count = countMember(frames, "count", at);
        f.meanUs = doubleMember(frames, "meanUs", at);
        f.medianUs = doubleMember(frames, "medianUs", at);
        f.p90Us = doubleMember(frames, "p90Us", at);
        f.p99Us = doubleMember(frames, "p99Us", at);
        f.p999Us = doubleMember(frames, "p999Us", at);
        f.minUs = doubleMember(frames, "minUs", at);
        f.maxUs = doubleMember(frames, "maxUs", at);
        f.stddevUs = doubleMember(frames, "stddevUs", at);
        f.low1PercentFps = doubleMember(frames, "low1PercentFps", at);
        f.exact = boolMember(frames, "exact", at);
    }
    // Tested with contains because recordJson leaves the key out when the run saved no frame
    // times. An empty list still sets hasFrameTimes.
    if (entry.contains("frameTimesUs")) {
        const Json& series = arrayMember(entry, "frameTimesUs", where);
        record.hasFrameTimes = true;
        record.frameTimesTruncated = boolMember(entry, "frameTimesTruncated", where);
        for (const Json& frame : series) {
            if (!frame.is_number()) {
                throw ReportError{where + ".frameTimesUs holds something not a number"};
            }
            record.frameTimesUs.push_back(frame.get<float>());
        }
    }
    return record;
}

// Both load averages of the run are stored as lists of exactly three numbers; the size is tested
// before value[0] to value[2] are used.
std::array<double, 3> loadMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = arrayMember(object, key, where);
    if (value.size() != 3 ||
        !std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); })) {
        throw ReportError{where + "." + key + " is not three numbers"};
    }
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

// The counterpart of writeDetails, called after the plain results, GL and EGL facts have been
// read. A failure part of the way through leaves the repetitions read so far in the store.
void readDetails(const Json& report, ResultsStore& store) {
    RunDetails& details = store.details;
    // This flag makes reportJsonText write the details again, so a report that is read and then
    // saved keeps them.
    details.present = true;
    const Json& repetitions = arrayMember(report, "repetitions", "report");
    // The whole list has to be in details before summarizeRepetitions runs below, as the summaries
    // are built from it. A summary stored in the file is not looked at.
    for (size_t r = 0; r < repetitions.size(); ++r) {
        const std::string where = "report.repetitions[" + std::to_string(r) + "]";
        Repetition& repetition = details.repetitions.emplace_back();
        repetition.index = int32Member(repetitions[r], "index", where);
        repetition.discarded = boolMember(repetitions[r], "discarded", where);
        const Json& results = arrayMember(repetitions[r], "results", where);
        // The limit holds for each repetition by itself, the same as for the report's main list.
        if (results.size() > static_cast<size_t>(RESULT_LIMIT)) {
            throw ReportError{where + ".results holds more than 63 results"};
        }
        for (size_t i = 0; i < results.size(); ++i) {
            repetition.tests.push_back(
                readRecord(results[i], where + ".results[" + std::to_string(i) + "]"));
        }
    }
    // Summaries are computed again from the repetitions rather than trusted.
    summarizeRepetitions(details);
    const Json& c = member(report, "conditions", "report");
    const std::string at = "report.conditions";
    RunConditions& conditions = details.conditions;
    conditions.loadAverageStart = loadMember(c, "loadAverageStart", at);
    conditions.loadAverageEnd = loadMember(c, "loadAverageEnd", at);
    conditions.processors = int32Member(c, "processors", at);
    conditions.affinity = stringMember(c, "affinity", at);
    // Only needed to call textOrNull: an empty pinned already means that there is none, so the
    // flag is dropped. requested below is handled the same way.
    bool pinned = false;
    conditions.pinned = textOrNull(c, "pinned", at, pinned);
    conditions.busyAtStart = boolMember(c, "busyAtStart", at);
    const Json& environment = member(c, "environment", at);
    // Here the flag is kept in the conditions, because unset and set to an empty text are
    // different states.
    conditions.lpNumThreads =
        textOrNull(environment, "LP_NUM_THREADS", at + ".environment", conditions.hasLpNumThreads);
    conditions.galliumDriver =
        textOrNull(environment, "GALLIUM_DRIVER", at + ".environment", conditions.hasGalliumDriver);
    conditions.swapInterval = int32Member(c, "swapInterval", at);
    conditions.kernel = stringMember(c, "kernel", at);
    conditions.repeat = int32Member(c, "repeat", at);
    conditions.discardFirst = boolMember(c, "discardFirst", at);
    const Json& egl = member(report, "eglConfig", "report");
    details.eglConfig.configId = int32Member(egl, "configId", "report.eglConfig");
    details.eglConfig.index = int32Member(egl, "index", "report.eglConfig");
    bool requested = false;
    details.eglConfig.requested = textOrNull(egl, "requested", "report.eglConfig", requested);
    details.eglConfig.reason = stringMember(egl, "reason", "report.eglConfig");
}

// Fills the store's main list, which formats 1 and 2 share. Extra keys that recordJson adds to an
// entry, such as measure and frames, are passed over here; they reach the store through the
// repetitions.
void readResults(const Json& report, ResultsStore& store) {
    const Json& results = arrayMember(report, "results", "report");
    // Checked before anything is appended, so an overlong list adds no results at all.
    if (results.size() > static_cast<size_t>(RESULT_LIMIT)) {
        throw ReportError{"report.results holds more than 63 results"};
    }
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string where = "report.results[" + std::to_string(i) + "]";
        const Json& entry = results[i];
        rememberSceneName(entry, int32Member(entry, "testId", where));
        // The arguments are evaluated in no fixed order, so when several of these fields are bad,
        // any of them may be the one named in the error. testId was already read above and fails
        // first.
        appendResult(store, makeResult(int32Member(entry, "testId", where),
                                       int32Member(entry, "kind", where),
                                       int32Member(entry, "errorCode", where),
                                       int32Member(entry, "reserved", where),
                                       int32Member(entry, "durationMs", where),
                                       int32Member(entry, "value", where)));
    }
}

// Looks up each value by the label in the same tables that reportJsonText writes from. Every label
// is required, so renaming a row or adding one makes reports saved earlier unreadable unless the
// missing key is allowed for here.
void readGl(const Json& report, ResultsStore& store) {
    const Json& gl = member(report, "gl", "report");
    const Json& strings = member(gl, "strings", "report.gl");
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        store.glStrings[i] =
            driverStringMember(strings, GlStringTable[i].label, "report.gl.strings");
    }
    const Json& integers = member(gl, "integers", "report.gl");
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        store.glIntegers[i] = int32Member(integers, GlIntegerTable[i].label, "report.gl.integers");
    }
    const Json& pairs = member(gl, "pairs", "report.gl");
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        // A pair is stored flat as two keys, one for each of its labels, and not as a list of two.
        store.glRangeFirst[i] = int32Member(pairs, GlPairTable[i].firstLabel, "report.gl.pairs");
        store.glRangeSecond[i] = int32Member(pairs, GlPairTable[i].secondLabel, "report.gl.pairs");
    }
}

void readEgl(const Json& report, ResultsStore& store) {
    const Json& egl = member(report, "egl", "report");
    const Json& strings = member(egl, "strings", "report.egl");
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        store.eglStrings[i] =
            driverStringMember(strings, EglStringTable[i].label, "report.egl.strings");
    }
    const Json& configs = arrayMember(egl, "configs", "report.egl");
    const int32_t count = int32Member(egl, "configCount", "report.egl");
    // The sign is tested first, since -1 cast to size_t would become a huge number.
    if (count < 0 || static_cast<size_t>(count) != configs.size()) {
        throw ReportError{"report.egl.configCount does not match report.egl.configs"};
    }
    store.configCount = count;
    // All records are made first, so the loop below can fill them by index.
    store.configs.assign(configs.size(), EglConfigRecord{});
    for (size_t i = 0; i < configs.size(); ++i) {
        const std::string where = "report.egl.configs[" + std::to_string(i) + "]";
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            store.configs[i][static_cast<size_t>(a)] =
                int32Member(configs[i], EglAttributeTable[a].label, where);
        }
    }
    store.selectedConfig = int32Member(egl, "selectedConfig", "report.egl");
    // The selection is an index into configs: with 3 configurations 0 to 2 are allowed. With none,
    // 0 is the one accepted value.
    if (store.selectedConfig < 0 || (count > 0 && store.selectedConfig >= count) ||
        (count == 0 && store.selectedConfig != 0)) {
        throw ReportError{"report.egl.selectedConfig names no configuration"};
    }
}

}  // namespace

// Builds the whole text in memory. Keys appear in the order they are assigned here, because Json
// is the ordered variant, so moving a block changes the layout of the file but not what the reader
// gets.
std::string reportJsonText(const ResultsStore& store, const ReportInfo& info) {
    Json report;
    report["format"] = REPORT_FORMAT;
    report["program"] = Json{{"name", "brisquel"}, {"version", info.programVersion}};
    report["windowSystem"] = info.windowSystem;
    // Empty facts are left out and read back as empty by optionalStringMember. The pairs hold
    // pointers to the texts in info, so nothing is copied until a text is written.
    for (const auto& [key, text] :
         {std::pair{"startedAt", &info.startedAt}, std::pair{"host", &info.host},
          std::pair{"device", &info.device}, std::pair{"screenshots", &info.screenshotFolder},
          std::pair{"eglPlatform", &info.eglPlatform}}) {
        if (!text->empty()) {
            report[key] = *text;
        }
    }
    if (!info.options.empty()) {
        Json options = Json::object();
        for (const auto& [name, value] : info.options) {
            // Options become keys of an object, so if a name occurs twice the later value replaces
            // the earlier one.
            options[name] = value;
        }
        report["options"] = options;
    }
    report["screen"] = Json{{"width", store.screenWidth}, {"height", store.screenHeight}};

    Json results = Json::array();
    for (int i = 0; i < store.resultCount; ++i) {
        if (const TestResult* result = store.results[static_cast<size_t>(i)].get()) {
            // The repetition the result was taken from carries its frames and measure.
            const TestSummary* summary = findTestSummary(store.details, result->testId);
            // Without details there is no summary for the test, and the entry falls back to the
            // plain result.
            const TestRecord* record =
                summary != nullptr
                    ? findTestRecord(store.details, result->testId, summary->medianRepetition)
                    : nullptr;
            // The details are attached only when kind and value agree with the stored result;
            // otherwise the entry would show frames and a measure that belong to another outcome.
            if (record != nullptr && record->result.kind == result->kind &&
                record->result.value == result->value) {
                results.push_back(recordJson(*record));
            } else {
                results.push_back(resultJson(*result));
            }
        }
    }
    report["results"] = results;
    // A store without details gets no repetitions key, although the format number is still 2;
    // parseJsonReport looks for the key as well as the number.
    if (store.details.present) {
        writeDetails(report, store);
    }

    Json glStrings = Json::object();
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        glStrings[GlStringTable[i].label] = store.glStrings[i];
    }
    Json glIntegers = Json::object();
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        glIntegers[GlIntegerTable[i].label] = store.glIntegers[i];
    }
    Json glPairs = Json::object();
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        glPairs[GlPairTable[i].firstLabel] = store.glRangeFirst[i];
        glPairs[GlPairTable[i].secondLabel] = store.glRangeSecond[i];
    }
    report["gl"] = Json{{"strings", glStrings}, {"integers", glIntegers}, {"pairs", glPairs}};

    Json eglStrings = Json::object();
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        eglStrings[EglStringTable[i].label] = store.eglStrings[i];
    }
    Json configs = Json::array();
    for (const EglConfigRecord& record : store.configs) {
        Json config = Json::object();
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            config[EglAttributeTable[a].label] = record[static_cast<size_t>(a)];
        }
        configs.push_back(config);
    }
    // The reader refuses a report whose configCount differs from the length of configs, so the
    // store has to keep the two in step.
    report["egl"] = Json{{"strings", eglStrings},
                         {"configCount", store.configCount},
                         {"selectedConfig", store.selectedConfig},
                         {"configs", configs}};
    // Texts from the driver are 8-bit; anything that is not UTF-8 is replaced, not refused.
    return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool writeJsonReport(const std::string& path, const ResultsStore& store, const ReportInfo& info,
                     std::string& error) {
    // A picture folder inside the report's own folder is kept relative to it, so the two can
    // move together; any other is kept absolute (a report sent to stdout is written in a
    // temporary folder first, and a path relative to that would lead nowhere).
    ReportInfo written = info;
    if (!written.screenshotFolder.empty()) {
        std::error_code code;
        const std::filesystem::path folder = std::filesystem::absolute(info.screenshotFolder, code);
        const std::filesystem::path base =
            std::filesystem::absolute(std::filesystem::path(path), code).parent_path();
        // Compares the paths as text after removing "." and "..", without following links. For a
        // report at /a/run.json, the folder /a/shots gives "shots" and /b/shots gives
        // "../b/shots".
        const std::filesystem::path relative =
            folder.lexically_normal().lexically_relative(base.lexically_normal());
        if (!code) {
            // A path that starts with ".." leaves the report's folder, and an empty one means that
            // no relative path exists; both count as outside.
            const bool inside = !relative.empty() && *relative.begin() != "..";
            written.screenshotFolder =
                inside ? relative.string() : folder.lexically_normal().string();
        }
    }
    return writeFileReplacing(path, reportJsonText(store, written), error);
}

// Reads a report from text already in memory. Text that is not JSON or has an unaccepted format
// leaves store and info untouched; after a later failure both may be partly filled and should not
// be used.
bool parseJsonReport(const std::string& text, ResultsStore& store, ReportInfo& info,
                     std::string& error) {
    Json report = Json::parse(text, nullptr, false);
    if (report.is_discarded()) {
        error = "not JSON";
        return false;
    }
    try {
        const int32_t format = int32Member(report, "format", "report");
        if (format < OLDEST_READABLE_FORMAT || format > REPORT_FORMAT) {
            throw ReportError{"report.format " + std::to_string(format) +
                              " is not one this version reads (" +
                              std::to_string(OLDEST_READABLE_FORMAT) + " to " +
                              std::to_string(REPORT_FORMAT) + ")"};
        }
        // Drops everything from an earlier read, as readResults appends to the store instead of
        // replacing its contents.
        store = ResultsStore{};
        const Json& program = member(report, "program", "report");
        info.programVersion = stringMember(program, "version", "report.program");
        info.windowSystem = stringMember(report, "windowSystem", "report");
        info.startedAt = optionalStringMember(report, "startedAt", "report");
        info.device = optionalStringMember(report, "device", "report");
        info.host = optionalStringMember(report, "host", "report");
        // Cleared here because the loop below only adds, and the key may be absent.
        info.options.clear();
        if (report.contains("options")) {
            const Json& options = report["options"];
            if (!options.is_object()) {
                throw ReportError{"report.options is not an object"};
            }
            for (const auto& [name, value] : options.items()) {
                info.options.emplace_back(name,
                                          stringMember(options, name.c_str(), "report.options"));
            }
        }
        info.screenshotFolder = optionalStringMember(report, "screenshots", "report");
        info.eglPlatform = optionalStringMember(report, "eglPlatform", "report");
        const Json& screen = member(report, "screen", "report");
        store.screenWidth = int32Member(screen, "width", "report.screen");
        store.screenHeight = int32Member(screen, "height", "report.screen");
        readResults(report, store);
        readGl(report, store);
        readEgl(report, store);
        // A run's own record; a report that carries none is read as the first format's.
        if (format >= 2 && report.contains("repetitions")) {
            readDetails(report, store);
        }
        // Set last, so info.format changes only after the whole report has been read.
        info.format = format;
    } catch (const ReportError& failure) {
        error = failure.message;
        return false;
    }
    return true;
}

bool readJsonReport(const std::string& path, ResultsStore& store, ReportInfo& info,
                    std::string& error) {
    std::string text;
    if (!readFileBounded(path, REPORT_MAX_BYTES, text, error)) {
        // Recognises the size error by its wording, so this text must stay in step with the
        // message of readFileBounded. The shift by 20 turns bytes into MiB.
        if (error.find("is larger than") != std::string::npos) {
            error = path + " is larger than any report this program writes (at most " +
                    std::to_string(REPORT_MAX_BYTES >> 20) + " MiB are read)";
        }
        return false;
    }
    if (!parseJsonReport(text, store, info, error)) {
        // Parse errors name only the field, so the file is added here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

// Fits writeJsonReport to the signature the format table expects; run.store is dereferenced, so it
// must be set.
bool writeJson(const FinishedRun& run, const std::string& path, std::string& error) {
    return writeJsonReport(path, *run.store, run.info, error);
}

// Reads into the store that run already points to, which the caller has to provide beforehand.
bool readJson(const std::string& path, SavedRun& run, std::string& error) {
    return readJsonReport(path, *run.store, run.info, error);
}

}  // namespace

// Ties the name "json" and its help text to the two adapters above, writer before reader.
BRISQUEL_REGISTER(brisquel_report_json, ReportFormat,
                  {"json", "Write the JSON report of the run to FILE", writeJson, readJson})

}  // namespace brisquel
