/*
 * Builds the JSON documents and CSV tables from stored uploads and renderer summaries. The JSON of
 * one upload starts as its summary and then gains device, GL and EGL sections, filled partly from
 * the parsed UploadData and partly from the raw form fields. Fields that isKnownField does not
 * claim end up in otherFields, so that function has to keep step with the sections. The CSV
 * functions escape their free text with csvText first, since csvLine only joins cells.
 */
#include "server/api_json.h"

#include "core/catalogue.h"
#include "core/test_result.h"
#include "server/text_values.h"

namespace brisquel::server {
namespace {

using Json = nlohmann::json;

// Both the JSON and the CSV take their times from here, so the two outputs show one format.
std::string isoTime(int64_t seconds) {
    return utcText(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

// The row is copied into a TestResult because resultText works on that type. Numeric codes go out
// beside their names, so a reader can match on numbers that do not change with the wording.
Json resultJson(const UploadResultRow& row) {
    TestResult result;
    result.testId = row.testId;
    result.kind = row.kind;
    result.errorCode = row.errorCode;
    result.reserved = row.reserved;
    result.value = row.value;
    return Json{{"testId", row.testId},       {"name", testName(row.testId)},
                {"kind", row.kind},           {"kindName", resultKindName(row.kind)},
                {"errorCode", row.errorCode}, {"reserved", row.reserved},
                {"value", row.value},         {"text", resultText(result)}};
}

// Position ties value to label: values must hold its entries in the order of EglAttributeTable,
// with at least EGL_ATTRIBUTE_COUNT of them.
Json configJson(const EglConfigValues& values) {
    Json config = Json::object();
    for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
        config[EglAttributeTable[a].label] = values[static_cast<size_t>(a)];
    }
    return config;
}

// The first match wins when a name occurs twice. The pointer leads into `fields`, so it lasts only
// while that vector is unchanged; null means absent, which differs from present but empty.
const std::string* fieldValue(const std::vector<FormField>& fields, const std::string& name) {
    for (const FormField& field : fields) {
        if (field.first == name) {
            return &field.second;
        }
    }
    return nullptr;
}

// std::stoll throws on text that is no number or does not fit, so uploadJson calls this only after
// uploadDataFromFields has accepted the fields.
int64_t integerOr(const std::vector<FormField>& fields, const std::string& name, int64_t absent) {
    const std::string* value = fieldValue(fields, name);
    return value != nullptr ? std::stoll(*value) : absent;
}

// True keeps a field out of otherFields. A new section in uploadJson needs its names added here,
// or they would be listed twice.
bool isKnownField(const std::string& name) {
    if (name == "movie" || name.starts_with("BRQPD_") || name.starts_with("BRQ_TEST") ||
        name == "BRQ_SCREEN_SIZE" || name == "BRQ_VERSION" || name == "EGL_CONFIGS" ||
        name == "EGL_SELECTED_CONFIG") {
        return true;
    }
    for (const GlLabel& label : GlStringTable) {
        if (name == label.label) {
            return true;
        }
    }
    for (const GlLabel& label : EglStringTable) {
        if (name == label.label) {
            return true;
        }
    }
    return isGlIntegerLabel(name);
}

// Cells are written as given, so free text must have gone through csvText already. An empty cell
// still gets its comma, which keeps the columns aligned.
void csvLine(std::string& out, const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += cells[i];
    }
    out += "\r\n";
}

}  // namespace

// The formula guard has to come before the quoting, because it looks at the first character of the
// raw text. For example, =A1,B1 first becomes '=A1,B1 and then, because of the comma, "'=A1,B1".
std::string csvText(const std::string& text) {
    std::string cell = text;
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' ||
                          cell[0] == '\t' || cell[0] == '\r')) {
        cell.insert(cell.begin(), '\'');
    }
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (char c : cell) {
        // A quote inside a quoted cell is doubled, so a"b is written as "a""b".
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + '"';
}

// Also the base that uploadJson extends. Starting from Json::array() makes an upload without
// results show an empty list, not null.
Json uploadSummaryJson(const UploadSummary& upload) {
    Json results = Json::array();
    for (const UploadResultRow& row : upload.results) {
        results.push_back(resultJson(row));
    }
    return Json{{"id", upload.id},
                {"account", upload.account},
                {"receivedAt", isoTime(upload.receivedAt)},
                {"deviceName", upload.deviceName},
                {"deviceId", upload.deviceId},
                {"glVendor", upload.glVendor},
                {"glRenderer", upload.glRenderer},
                {"glVersion", upload.glVersion},
                {"screen", Json{{"width", upload.screenWidth}, {"height", upload.screenHeight}}},
                {"results", results}};
}

// Parsing comes first, so on false `out` is left as the caller passed it.
bool uploadJson(const StoredUpload& upload, Json& out) {
    UploadData data;
    std::string reason;
    if (!uploadDataFromFields(upload.fields, data, reason)) {
        return false;
    }
    out = uploadSummaryJson(upload.summary);
    Json device = Json::object();
    for (const FormField& field : upload.fields) {
        if (field.first.starts_with("BRQPD_")) {
            // Integer facts become JSON numbers and the rest stay strings.
            if (isIntegerDeviceFact(field.first)) {
                device[field.first] = std::stoll(field.second);
            } else {
                device[field.first] = field.second;
            }
        }
    }
    out["device"] = device;
    out["clientVersion"] = data.version;

    Json glStrings = Json::object();
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        glStrings[GlStringTable[i].label] = data.glStrings[static_cast<size_t>(i)];
    }
    // A limit the driver did not give was left out of the upload; -1 says so, as in reports.
    Json glIntegers = Json::object();
    for (const GlLabel& label : GlIntegerTable) {
        glIntegers[label.label] = integerOr(upload.fields, label.label, -1);
    }
    Json glPairs = Json::object();
    // Both halves of a pair become separate keys of one flat object, each with its own -1 when
    // absent.
    for (const GlPairLabel& pair : GlPairTable) {
        glPairs[pair.firstLabel] = integerOr(upload.fields, pair.firstLabel, -1);
        glPairs[pair.secondLabel] = integerOr(upload.fields, pair.secondLabel, -1);
    }
    out["gl"] = Json{{"strings", glStrings}, {"integers", glIntegers}, {"pairs", glPairs}};

    Json eglStrings = Json::object();
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        eglStrings[EglStringTable[i].label] = data.eglStrings[static_cast<size_t>(i)];
    }
    Json configs = Json::array();
    // Stays null when no config was selected or the selected one is not in the list. Configs are
    // compared by value and the null test keeps the first match: with configs A, B, B and B
    // selected, the index is 1.
    Json selectedIndex = nullptr;
    for (size_t i = 0; i < data.configs.size(); ++i) {
        configs.push_back(configJson(data.configs[i]));
        if (selectedIndex.is_null() && data.selectedConfig &&
            data.configs[i] == *data.selectedConfig) {
            selectedIndex = i;
        }
    }
    // The selected values are given in full as well, so they are still there when no index was
    // found.
    out["egl"] = Json{{"strings", eglStrings},
                      {"configCount", data.configs.size()},
                      {"selectedConfig", selectedIndex},
                      {"selectedConfigValues",
                       data.selectedConfig ? configJson(*data.selectedConfig) : Json(nullptr)},
                      {"configs", configs}};

    // An array of [name, value] pairs, not an object, keeps repeated names and the order of the
    // upload.
    Json extra = Json::array();
    for (const FormField& field : upload.fields) {
        if (!isKnownField(field.first)) {
            extra.push_back(Json::array({field.first, field.second}));
        }
    }
    out["otherFields"] = extra;
    return true;
}

Json summaryJson(int32_t testId, const std::vector<RendererSummary>& rows) {
    Json renderers = Json::array();
    for (const RendererSummary& row : rows) {
        renderers.push_back(Json{{"renderer", row.renderer},
                                 {"count", row.count},
                                 {"median", row.median},
                                 {"p10", row.p10},
                                 {"p90", row.p90}});
    }
    return Json{{"testId", testId}, {"name", testName(testId)}, {"renderers", renderers}};
}

// Each line has 17 cells: ten that describe the upload, repeated for each of its results, and
// seven for the result. The header, head and the result cells must keep the same order.
std::string uploadsCsv(const std::vector<UploadSummary>& uploads) {
    std::string out;
    csvLine(out, {"upload_id", "received_at", "account", "device_name", "device_id", "gl_vendor",
                  "gl_renderer", "gl_version", "screen_width", "screen_height", "test_id",
                  "test_name", "kind", "kind_name", "error_code", "value", "reserved"});
    for (const UploadSummary& upload : uploads) {
        std::vector<std::string> head = {std::to_string(upload.id),
                                         isoTime(upload.receivedAt),
                                         csvText(upload.account),
                                         csvText(upload.deviceName),
                                         csvText(upload.deviceId),
                                         csvText(upload.glVendor),
                                         csvText(upload.glRenderer),
                                         csvText(upload.glVersion),
                                         std::to_string(upload.screenWidth),
                                         std::to_string(upload.screenHeight)};
        if (upload.results.empty()) {
            std::vector<std::string> cells = head;
            // Seven empty cells stand in for the missing result, bringing the ten of head to the
            // 17 of the header.
            cells.resize(cells.size() + 7);
            csvLine(out, cells);
        }
        for (const UploadResultRow& row : upload.results) {
            std::vector<std::string> cells = head;
            cells.insert(cells.end(), {std::to_string(row.testId), csvText(testName(row.testId)),
                                       std::to_string(row.kind), resultKindName(row.kind),
                                       std::to_string(row.errorCode), std::to_string(row.value),
                                       std::to_string(row.reserved)});
            csvLine(out, cells);
        }
    }
    return out;
}

std::string summaryCsv(int32_t testId, const std::vector<RendererSummary>& rows) {
    std::string out;
    csvLine(out, {"test_id", "renderer", "count", "median", "p10", "p90"});
    // The numbers go through Json's dump, so they have the same digits as in summaryJson and a
    // decimal point whatever the locale.
    for (const RendererSummary& row : rows) {
        csvLine(out, {std::to_string(testId), csvText(row.renderer), std::to_string(row.count),
                      Json(row.median).dump(), Json(row.p10).dump(), Json(row.p90).dump()});
    }
    return out;
}

}  // namespace brisquel::server
