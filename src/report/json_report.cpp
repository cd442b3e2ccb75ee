#include "report/json_report.h"

#include <cstdint>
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

constexpr int REPORT_FORMAT = 1;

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

// Reading: every failure throws ReportError with the path of the offending field.
struct ReportError {
    std::string message;
};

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
    if (!value.is_number_integer()) {
        throw ReportError{where + "." + key + " is not an integer"};
    }
    const int64_t number = value.get<int64_t>();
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
    if (text.size() > DRIVER_STRING_MAX_BYTES) {
        throw ReportError{where + "." + key + " is longer than " +
                          std::to_string(DRIVER_STRING_MAX_BYTES) + " bytes"};
    }
    return text;
}

const Json& arrayMember(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_array()) {
        throw ReportError{where + "." + key + " is not a list"};
    }
    return value;
}

void readResults(const Json& report, ResultsStore& store) {
    const Json& results = arrayMember(report, "results", "report");
    if (results.size() > static_cast<size_t>(RESULT_LIMIT)) {
        throw ReportError{"report.results holds more than 63 results"};
    }
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string where = "report.results[" + std::to_string(i) + "]";
        const Json& entry = results[i];
        appendResult(store, makeResult(int32Member(entry, "testId", where),
                                       int32Member(entry, "kind", where),
                                       int32Member(entry, "errorCode", where),
                                       int32Member(entry, "reserved", where),
                                       int32Member(entry, "durationMs", where),
                                       int32Member(entry, "value", where)));
    }
}

void readGl(const Json& report, ResultsStore& store) {
    const Json& gl = member(report, "gl", "report");
    const Json& strings = member(gl, "strings", "report.gl");
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        store.glStrings[i] = driverStringMember(strings, GlStringTable[i].label, "report.gl.strings");
    }
    const Json& integers = member(gl, "integers", "report.gl");
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        store.glIntegers[i] = int32Member(integers, GlIntegerTable[i].label, "report.gl.integers");
    }
    const Json& pairs = member(gl, "pairs", "report.gl");
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        store.glRangeFirst[i] = int32Member(pairs, GlPairTable[i].firstLabel, "report.gl.pairs");
        store.glRangeSecond[i] = int32Member(pairs, GlPairTable[i].secondLabel, "report.gl.pairs");
    }
}

void readEgl(const Json& report, ResultsStore& store) {
    const Json& egl = member(report, "egl", "report");
    const Json& strings = member(egl, "strings", "report.egl");
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        store.eglStrings[i] = driverStringMember(strings, EglStringTable[i].label, "report.egl.strings");
    }
    const Json& configs = arrayMember(egl, "configs", "report.egl");
    const int32_t count = int32Member(egl, "configCount", "report.egl");
    if (count < 0 || static_cast<size_t>(count) != configs.size()) {
        throw ReportError{"report.egl.configCount does not match report.egl.configs"};
    }
    store.configCount = count;
    store.configs.assign(configs.size(), EglConfigRecord{});
    for (size_t i = 0; i < configs.size(); ++i) {
        const std::string where = "report.egl.configs[" + std::to_string(i) + "]";
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            store.configs[i][static_cast<size_t>(a)] =
                int32Member(configs[i], EglAttributeTable[a].label, where);
        }
    }
    store.selectedConfig = int32Member(egl, "selectedConfig", "report.egl");
    if (store.selectedConfig < 0 || (count > 0 && store.selectedConfig >= count) ||
        (count == 0 && store.selectedConfig != 0)) {
        throw ReportError{"report.egl.selectedConfig names no configuration"};
    }
}

}  // namespace

std::string reportJsonText(const ResultsStore& store, const ReportInfo& info) {
    Json report;
    report["format"] = REPORT_FORMAT;
    report["program"] = Json{{"name", "brisquel"}, {"version", info.programVersion}};
    report["windowSystem"] = info.windowSystem;
    report["screen"] = Json{{"width", store.screenWidth}, {"height", store.screenHeight}};

    Json results = Json::array();
    for (int i = 0; i < store.resultCount; ++i) {
        if (const TestResult* result = store.results[static_cast<size_t>(i)].get()) {
            results.push_back(resultJson(*result));
        }
    }
    report["results"] = results;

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
    report["egl"] = Json{{"strings", eglStrings},
                         {"configCount", store.configCount},
                         {"selectedConfig", store.selectedConfig},
                         {"configs", configs}};
    // Texts from the driver are 8-bit; anything that is not UTF-8 is replaced, not refused.
    return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool writeJsonReport(const std::string& path, const ResultsStore& store, const ReportInfo& info,
                     std::string& error) {
    return writeFileReplacing(path, reportJsonText(store, info), error);
}

bool parseJsonReport(const std::string& text, ResultsStore& store, ReportInfo& info,
                     std::string& error) {
    Json report = Json::parse(text, nullptr, false);
    if (report.is_discarded()) {
        error = "not JSON";
        return false;
    }
    try {
        if (int32Member(report, "format", "report") != REPORT_FORMAT) {
            throw ReportError{"report.format is not " + std::to_string(REPORT_FORMAT)};
        }
        store = ResultsStore{};
        const Json& program = member(report, "program", "report");
        info.programVersion = stringMember(program, "version", "report.program");
        info.windowSystem = stringMember(report, "windowSystem", "report");
        const Json& screen = member(report, "screen", "report");
        store.screenWidth = int32Member(screen, "width", "report.screen");
        store.screenHeight = int32Member(screen, "height", "report.screen");
        readResults(report, store);
        readGl(report, store);
        readEgl(report, store);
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
        if (error.find("is larger than") != std::string::npos) {
            error = path + " is larger than any report this program writes (at most " +
                    std::to_string(REPORT_MAX_BYTES >> 20) + " MiB are read)";
        }
        return false;
    }
    if (!parseJsonReport(text, store, info, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

bool writeJson(const FinishedRun& run, const std::string& path, std::string& error) {
    return writeJsonReport(path, *run.store, run.info, error);
}

bool readJson(const std::string& path, SavedRun& run, std::string& error) {
    return readJsonReport(path, *run.store, run.info, error);
}

}  // namespace

BRISQUEL_REGISTER(brisquel_report_json, ReportFormat,
                  {"json", "Write the JSON report of the run to FILE", writeJson, readJson})

}  // namespace brisquel
