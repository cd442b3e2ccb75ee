#include "report/csv_report.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/catalogue.h"
#include "platform/registry.h"
#include "report/report_format.h"

namespace brisquel {
namespace {

constexpr const char* CSV_HEADER =
    "repetition,discarded,testId,name,kindName,errorCode,durationMs,value,unit,tickMeasure,"
    "preciseMeasure,windowMedian,frames,meanUs,medianUs,p90Us,p99Us,p999Us,minUs,maxUs,"
    "stddevUs,low1PercentFps,glRenderer";

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
std::string field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Empty for what was not measured, so a spreadsheet sees a blank cell rather than a zero.
std::string number(double value, bool present = true) {
    if (!present || !std::isfinite(value)) {
        return "";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The renderer on every row, so rows of several runs pasted together still say which is which.
std::string row(const Repetition& repetition, const TestRecord& record,
                const std::string& renderer) {
    const TestResult& r = record.result;
    const PreciseMeasure& m = record.measure;
    const FrameStatistics& f = record.frames;
    const bool frames = record.hasFrames;
    std::string line = std::to_string(repetition.index) + "," +
                       (repetition.discarded ? "yes" : "no") + "," + std::to_string(r.testId) +
                       "," + field(testName(r.testId)) + "," + resultKindName(r.kind) + "," +
                       std::to_string(r.errorCode) + "," + std::to_string(r.durationMs) + "," +
                       std::to_string(r.value) + "," + (m.present ? m.unit : "") + ",";
    line += number(m.tick, m.present) + "," + number(m.precise, m.present) + "," +
            number(m.windowMedian, m.present && m.hasWindowMedian) + ",";
    line += (frames ? std::to_string(f.count) : "") + "," + number(f.meanUs, frames) + "," +
            number(f.medianUs, frames) + "," + number(f.p90Us, frames) + "," +
            number(f.p99Us, frames) + "," + number(f.p999Us, frames) + "," +
            number(f.minUs, frames) + "," + number(f.maxUs, frames) + "," +
            number(f.stddevUs, frames) + "," + number(f.low1PercentFps, frames) + "," +
            field(renderer);
    return line;
}

}  // namespace

std::string reportCsvText(const ResultsStore& store) {
    std::string text = std::string(CSV_HEADER) + "\r\n";
    const std::string& renderer = store.glStrings[1];
    if (!store.details.repetitions.empty()) {
        for (const Repetition& repetition : store.details.repetitions) {
            for (const TestRecord& record : repetition.tests) {
                text += row(repetition, record, renderer) + "\r\n";
            }
        }
        return text;
    }
    // A run known only by its results (a report of the first format): one repetition.
    const Repetition single;
    for (int i = 0; i < store.resultCount; ++i) {
        if (const TestResult* result = store.results[static_cast<size_t>(i)].get()) {
            TestRecord record;
            record.result = *result;
            text += row(single, record, renderer) + "\r\n";
        }
    }
    return text;
}

bool writeCsvReport(const std::string& path, const ResultsStore& store, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    out << reportCsvText(store);
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

namespace {

bool writeCsv(const FinishedRun& run, const std::string& path, std::string& error) {
    return writeCsvReport(path, *run.store, error);
}

}  // namespace

// For reading by people and spreadsheets: a run is not read back from it.
BRISQUEL_REGISTER(brisquel_report_csv, ReportFormat,
                  {"csv", "Write one CSV row per test and repetition to FILE", writeCsv, nullptr})

}  // namespace brisquel
