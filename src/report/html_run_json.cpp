/*
 * Reads the optional parts of a saved JSON report into an HtmlRun and attaches scaled-down
 * screenshots to it. readHtmlRunExtras parses the text, then readResultExtras and readSummary fill
 * the records in run.tests, keyed by test id; the summaries come second because their median
 * replaces the measure of the single result. The small lookup helpers treat absent and null alike
 * and throw ExtrasError on a wrong type, which readHtmlRunExtras turns into false and a message.
 * loadScreenshots works separately and needs run.store filled, since it takes the test ids from
 * there.
 */
#include "report/html_run_json.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/test_result.h"

namespace brisquel {
namespace {

using Json = nlohmann::json;

// Holds the path of the offending field, as in "report.results[2].measure.unit is not a text". It
// does not derive from std::exception, so a handler has to name this type.
struct ExtrasError {
    std::string message;
};

// The member's number, or nothing when it is absent or null; a present member of another
// type is an error.
std::optional<double> optionalNumber(const Json& object, const char* key,
                                     const std::string& where) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_number()) {
        throw ExtrasError{where + "." + key + " is not a number"};
    }
    return found->get<double>();
}

// Absent, null and an empty text all come back as "", so callers cannot tell them apart.
std::string optionalText(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) {
        return {};
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw ExtrasError{where + "." + key + " is not a text"};
    }
    return found->get<std::string>();
}

// The pointer leads into the parsed document and is good only while that document lives unchanged;
// nullptr means absent or null.
const Json* optionalObject(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    if (!found->is_object()) {
        throw ExtrasError{where + "." + key + " is not an object"};
    }
    return &*found;
}

// Only the list itself is checked here; the types of its elements are left to the caller.
const Json* optionalArray(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    if (!found->is_array()) {
        throw ExtrasError{where + "." + key + " is not a list"};
    }
    return &*found;
}

// The id is required, unlike the other fields, because it is the key of the record in run.tests.
// An entry that is not an object also ends here as a missing id.
TestId testIdOf(const Json& entry, const std::string& where) {
    const std::optional<double> id = optionalNumber(entry, "testId", where);
    if (!id) {
        throw ExtrasError{where + ".testId is missing"};
    }
    return static_cast<TestId>(*id);
}

void readResultExtras(const Json& entry, const std::string& where, HtmlTest& record) {
    if (const Json* frames = optionalObject(entry, "frames", where)) {
        const std::string at = where + ".frames";
        FrameStats stats;
        // A frames object lacking some figures still counts as recorded, with 0 for each one
        // missing; only an absent or null frames leaves record.frames empty.
        stats.count = static_cast<int64_t>(optionalNumber(*frames, "count", at).value_or(0));
        stats.meanUs = optionalNumber(*frames, "meanUs", at).value_or(0);
        stats.medianUs = optionalNumber(*frames, "medianUs", at).value_or(0);
        stats.p99Us = optionalNumber(*frames, "p99Us", at).value_or(0);
        stats.minUs = optionalNumber(*frames, "minUs", at).value_or(0);
        stats.maxUs = optionalNumber(*frames, "maxUs", at).value_or(0);
        record.frames = stats;
    }
    if (const Json* measure = optionalObject(entry, "measure", where)) {
        record.unit = optionalText(*measure, "unit", where + ".measure");
        // A null precise leaves the measure empty while the unit read above is kept.
        record.measure = optionalNumber(*measure, "precise", where + ".measure");
    }
    if (const Json* times = optionalArray(entry, "frameTimesUs", where)) {
        record.frameTimesUs.reserve(times->size());
        for (const Json& value : *times) {
            if (!value.is_number()) {
                throw ExtrasError{where + ".frameTimesUs holds something not a number"};
            }
            record.frameTimesUs.push_back(value.get<double>());
        }
    }
    if (auto truncated = entry.find("frameTimesTruncated");
        truncated != entry.end() && truncated->is_boolean()) {
        record.frameTimesTruncated = truncated->get<bool>();
    }
}

void readSummary(const Json& report, HtmlRun& run) {
    const Json* summary = optionalArray(report, "summary", "report");
    if (summary == nullptr) {
        return;
    }
    for (size_t i = 0; i < summary->size(); ++i) {
        const std::string where = "report.summary[" + std::to_string(i) + "]";
        const Json& entry = (*summary)[i];
        // Finds the record that the results list made for this test, or creates an empty one when
        // only the summary names it.
        HtmlTest& record = run.tests[testIdOf(entry, where)];
        const int count = static_cast<int>(optionalNumber(entry, "count", where).value_or(0));
        // The compared number is the precise measure's median when there is one.
        const Json* precise = optionalObject(entry, "precise", where);
        const Json* value = optionalObject(entry, "value", where);
        const Json* spreadOf = precise != nullptr ? precise : value;
        if (spreadOf == nullptr) {
            continue;
        }
        const std::string at = where + (precise != nullptr ? ".precise" : ".value");
        ValueSpread spread;
        spread.count = count;
        spread.median = optionalNumber(*spreadOf, "median", at).value_or(0);
        spread.min = optionalNumber(*spreadOf, "min", at).value_or(0);
        spread.max = optionalNumber(*spreadOf, "max", at).value_or(0);
        spread.cvPercent = optionalNumber(*spreadOf, "cvPercent", at).value_or(0);
        record.spread = spread;
        // With a result's precise of 60.4 and a summary whose precise median is 60.1 over 3
        // repetitions, the compared number becomes 60.1. When only value is there, or count is 0,
        // the 60.4 stays.
        if (precise != nullptr && count > 0) {
            record.measure = spread.median;
        }
    }
}

// Thumbnails of the run's pictures at `side`; returns their encoded bytes.
size_t loadRunScreenshots(const std::string& folder, HtmlRun& run, int side,
                          std::vector<std::string>& problems) {
    size_t bytes = 0;
    if (folder.empty()) {
        return bytes;
    }
    // Both "shots" and "shots/" lead to "shots/7.png" for test 7.
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    for (int i = 0; i < run.store.resultCount; ++i) {
        const TestResult* result = run.store.results[static_cast<size_t>(i)].get();
        if (result == nullptr) {
            continue;
        }
        const std::string path = base + std::to_string(result->testId) + ".png";
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            continue;
        }
        Thumbnail thumbnail;
        std::string error;
        if (makeThumbnail(path, side, thumbnail, error)) {
            bytes += thumbnail.png.size();
            // Replaces the picture of an earlier, larger pass, and creates the record if the
            // report's extras did not mention the test.
            run.tests[result->testId].screenshot = std::move(thumbnail);
        } else {
            problems.push_back(error);
        }
    }
    return bytes;
}

}  // namespace

bool readHtmlRunExtras(const std::string& jsonText, HtmlRun& run, std::string& error) {
    // With exceptions turned off, malformed text gives a discarded value, which is tested next.
    const Json report = Json::parse(jsonText, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        error = "not a JSON report";
        return false;
    }
    // Fields go into run as they are read, so after a failure it may be partly filled.
    try {
        if (const Json* config = optionalObject(report, "eglConfig", "report")) {
            run.configReason = optionalText(*config, "reason", "report.eglConfig");
        }
        if (const Json* results = optionalArray(report, "results", "report")) {
            for (size_t i = 0; i < results->size(); ++i) {
                const std::string where = "report.results[" + std::to_string(i) + "]";
                const Json& entry = (*results)[i];
                readResultExtras(entry, where, run.tests[testIdOf(entry, where)]);
            }
        }
        readSummary(report, run);
    } catch (const ExtrasError& failure) {
        error = failure.message;
        return false;
    }
    return true;
}

void loadScreenshots(std::span<HtmlRun> runs, std::span<const std::string> folders,
                     std::vector<std::string>& problems, size_t budget) {
    // The smallest side still worth showing; below it the budget is allowed to give.
    constexpr int SMALLEST_SIDE = 32;
    int side = THUMBNAIL_SIDE;
    for (;;) {
        size_t total = 0;
        // Starts empty on each pass, so a damaged picture is reported once however often the
        // thumbnails are made again.
        std::vector<std::string> found;
        // The shorter span sets the end: a run without a matching folder gets no pictures.
        for (size_t r = 0; r < runs.size() && r < folders.size(); ++r) {
            total += loadRunScreenshots(folders[r], runs[r], side, found);
        }
        if (total <= budget || side <= SMALLEST_SIDE) {
            problems.insert(problems.end(), found.begin(), found.end());
            return;
        }
        // Encoded size goes roughly with the pixel count, so the side shrinks with the root.
        const double scale = std::sqrt(static_cast<double>(budget) / static_cast<double>(total));
        // The total is above the budget here, so it is not 0 and the scale is below 1; the side
        // shrinks on each pass and the loop ends. With a budget of 1000, a total of 4000 and a
        // side of 200, the scale is 0.5 and the next side is 200 * 0.5 * 0.95 = 95. The extra 5
        // percent allows for sizes that do not follow the pixel count exactly.
        side = std::max(SMALLEST_SIDE, static_cast<int>(side * scale * 0.95));
    }
}

}  // namespace brisquel
