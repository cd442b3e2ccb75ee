/*
 * Builds the whole HTML page as one string from runs already prepared by the caller; it reads no
 * files and changes no run. htmlReportText writes the head, fixes one test order, and passes it to
 * the results table and the frame sections so that both list tests alike; the driver facts and EGL
 * configurations follow per run. Small lookups by test id join a run's results, its richer records
 * and its verdicts, and a lookup that finds nothing becomes a note or an empty mark on the page.
 * The index of a run in the span is its identity: "run 1" is the base in tables, bars and badges.
 */
#include "report/html_report.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/catalogue.h"
#include "core/test_result.h"
#include "report/html_text.h"
#include "report/svg_chart.h"

namespace brisquel {
namespace {

// No script runs and nothing is fetched: pictures are data: URLs and the style is inline, so
// even a driver string that slipped past escaping could not reach the network or run.
constexpr const char* PAGE_HEAD = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

// The class names are shared with the markup written below, and the svg rules style the charts.
// Renaming a class on one side only drops its styling without any error.
constexpr const char* PAGE_STYLE = R"(<style>
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#1d2433;background:#fff}
h1{font-size:1.6em;margin:0 0 .2em}h2{margin-top:1.6em;border-bottom:1px solid #ccd;padding-bottom:.2em}
h3{margin:1.2em 0 .4em}h4{margin:0 0 .3em;font-size:1em}
table{border-collapse:collapse;margin:.4em 0}th,td{border:1px solid #d4d8e2;padding:.2em .5em;text-align:left;vertical-align:top}
th{background:#eef1f7}td.num{text-align:right;font-variant-numeric:tabular-nums}
.failed{color:#b3261e}.skipped{color:#777}.spread{color:#555;font-size:.9em}
.verdict{display:inline-block;margin-left:.4em;padding:0 .4em;border-radius:.6em;font-size:.85em}
.verdict.faster{background:#d7f2dc;color:#17612a}.verdict.slower{background:#fbdcd9;color:#8c1d13}.verdict.same{background:#e8eaef;color:#444}
.row{display:flex;flex-wrap:wrap;gap:1em}.card{flex:1 1 420px;border:1px solid #d4d8e2;border-radius:6px;padding:.6em;min-width:0}
.card .pictures{display:flex;flex-wrap:wrap;gap:.6em;align-items:flex-start}
svg{max-width:100%;height:auto}svg text{font:11px system-ui,sans-serif;fill:#333}
svg .plot{fill:#fafbfd;stroke:#c5cad6}svg .grid{stroke:#e3e6ee}svg .series{fill:none;stroke:#2f5fb3;stroke-width:1}
svg .median{stroke:#1e8a3c;stroke-dasharray:5 3}svg .p99{stroke:#c8610a;stroke-dasharray:5 3}
svg .median-label{fill:#1e8a3c}svg .p99-label{fill:#c8610a}svg .median-label,svg .p99-label{paint-order:stroke;stroke:#fff;stroke-width:3px;font-weight:600}svg .bin{fill:#6b8fd1}svg .bin.slow{fill:#c8610a}
svg .bar{fill:#8aa6da}svg .bar.first{fill:#2f5fb3}svg .absent{fill:#888;font-style:italic}
.shot img{border:1px solid #c5cad6;image-rendering:auto}.shot figcaption{font-size:.85em;color:#555}
tr.in-use td{background:#fff4c2;font-weight:600}.note{color:#555}
.scroll{overflow-x:auto;max-width:100%}table.egl-configs{font-size:.8em}table.egl-configs th{writing-mode:vertical-rl;transform:rotate(180deg);white-space:nowrap}
details>summary{cursor:pointer;margin:.4em 0}.extensions{max-width:60em;word-break:break-all;font-size:.9em}
</style>
)";

const char* PAGE_TAIL = "</body>\n</html>\n";

// Escapes text taken from runs, paths and drivers before it is joined to markup. Numbers and fixed
// text are joined directly; a new field holding free text has to pass through here.
std::string esc(const std::string& text) {
    return htmlEscape(text);
}

// Relies on the numeric kinds lying side by side between these two constants. A new kind numbered
// between them counts as a number at once, one outside does not.
bool numericKind(int32_t kind) {
    return kind >= RESULT_PERCENT && kind <= RESULT_FRAMES;
}

// The results view's line without the leading "NAME: ", which the table shows on its own.
std::string resultValueText(const TestResult& result) {
    const std::string line = resultText(result);
    const std::string prefix = std::string(testName(result.testId)) + ": ";
    // For a test named ABC the line "ABC: 42" becomes "42". A line that does not begin with the
    // name is kept whole, so no text is cut by mistake.
    return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
}

// Returns the first match, or null when the run does not hold the test. The pointer refers into
// the run's store and lives only as long as that run.
const TestResult* findResult(const HtmlRun& run, TestId id) {
    for (int i = 0; i < run.store.resultCount; ++i) {
        const TestResult* result = run.store.results[static_cast<size_t>(i)].get();
        if (result != nullptr && result->testId == id) {
            return result;
        }
    }
    return nullptr;
}

// Uses find because the run is const and the index operator would add an empty entry. Null means
// no record, which is normal for a run that has a result but no details.
const HtmlTest* findRecord(const HtmlRun& run, TestId id) {
    auto found = run.tests.find(id);
    return found == run.tests.end() ? nullptr : &found->second;
}

// Every test any run holds: catalogue order first, then ids the catalogue does not know.
std::vector<TestId> testOrder(std::span<const HtmlRun> runs) {
    std::vector<TestId> order;
    std::set<TestId> seen;
    const auto held = [&](TestId id) {
        return std::any_of(runs.begin(), runs.end(),
                           [&](const HtmlRun& run) { return findResult(run, id) != nullptr; });
    };
    for (const CatalogueEntry& entry : catalogueTests()) {
        if (held(entry.id)) {
            order.push_back(entry.id);
            seen.insert(entry.id);
        }
    }
    // insert reports true only for an id not seen before, so catalogue tests are not repeated and
    // an unknown id held by several runs appears once, at the place where it is first met.
    for (const HtmlRun& run : runs) {
        for (int i = 0; i < run.store.resultCount; ++i) {
            const TestResult* result = run.store.results[static_cast<size_t>(i)].get();
            if (result != nullptr && seen.insert(result->testId).second) {
                order.push_back(result->testId);
            }
        }
    }
    return order;
}

// Indexes count from 0, names from 1: index 0 is "run 1".
std::string runName(size_t index) {
    return "run " + std::to_string(index + 1);
}

// Fewer decimals as the number grows: 1234.5 is shown with none, 12.34 with one, 1.234 with two.
// The choice goes by magnitude, so a negative value gets the same precision as its positive twin.
std::string numberText(double value) {
    const double magnitude = std::fabs(value);
    return formatDecimal(value, magnitude >= 1000 ? 0 : magnitude >= 10 ? 1 : 2);
}

// The limits are in microseconds although the text is in milliseconds: 8333 gives 8.33 ms, 16667
// gives 16.7 ms and 120000 gives 120 ms.
std::string msText(double us) {
    return formatDecimal(us / 1000, us >= 100000 ? 0 : us >= 10000 ? 1 : 2) + " ms";
}

// The number bars and verdicts compare: the run's own measure, else the result's value.
std::optional<double> comparedValue(const TestResult* result, const HtmlTest* record) {
    // No value is different from a value of 0: a missing or non-numeric result must not be drawn
    // as a bar of length zero.
    if (result == nullptr || !numericKind(result->kind)) {
        return std::nullopt;
    }
    if (record != nullptr && record->measure) {
        return record->measure;
    }
    return static_cast<double>(result->value);
}

std::string headerTable(std::span<const HtmlRun> runs) {
    std::string out = "<table class=\"runs\"><thead><tr><th></th>";
    for (size_t r = 0; r < runs.size(); ++r) {
        out += "<th>" + esc(runName(r)) + "</th>";
    }
    out += "</tr></thead><tbody>";
    // `field` is a callable that takes a run and returns its text, so a row is one label plus one
    // lambda. An empty text becomes "not recorded", since older reports lack some of these facts.
    const auto row = [&](const std::string& label, auto field) {
        out += "<tr><th>" + esc(label) + "</th>";
        for (const HtmlRun& run : runs) {
            const std::string text = field(run);
            out += text.empty() ? "<td class=\"note\">not recorded</td>"
                                : "<td>" + esc(text) + "</td>";
        }
        out += "</tr>";
    };
    row("file", [](const HtmlRun& run) { return run.label; });
    row("date", [](const HtmlRun& run) { return run.startedAt; });
    row("device", [](const HtmlRun& run) { return run.device; });
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        if (i == 3) {
            continue;  // the extension list is in the facts below
        }
        row(GlStringTable[i].label, [i](const HtmlRun& run) { return run.store.glStrings[i]; });
    }
    // The index is the place of the version in the EGL string table; the extension list at index 2
    // is left to the facts section.
    row("EGL_VERSION", [](const HtmlRun& run) { return run.store.eglStrings[1]; });
    row("window system", [](const HtmlRun& run) { return run.windowSystem; });
    row("screen", [](const HtmlRun& run) {
        return std::to_string(run.store.screenWidth) + " x " +
               std::to_string(run.store.screenHeight);
    });
    row("program version", [](const HtmlRun& run) { return run.programVersion; });
    return out + "</tbody></table>\n";
}

// One cell holds up to three layers: the result itself, the spread over repetitions and the
// verdict badge. The last two come from separate maps and are left out when they have nothing for
// this test.
std::string resultCell(const HtmlRun& run, TestId id, bool showVerdict) {
    const TestResult* result = findResult(run, id);
    if (result == nullptr) {
        return "<td class=\"note\">not run</td>";
    }
    std::string cls;
    if (result->kind == RESULT_FAILED) {
        cls = " class=\"failed\"";
    } else if (result->kind == RESULT_SKIPPED) {
        cls = " class=\"skipped\"";
    }
    std::string out = "<td" + cls + ">" + esc(resultValueText(*result));
    if (result->kind == RESULT_FAILED) {
        out += " <span class=\"spread\">(code " + std::to_string(result->errorCode) + ")</span>";
    }
    const HtmlTest* record = findRecord(run, id);
    // With a single repetition median, minimum and maximum would be the same number, so the line
    // appears from two repetitions on.
    if (record != nullptr && record->spread && record->spread->count > 1) {
        const ValueSpread& s = *record->spread;
        out += "<div class=\"spread\">median of " + std::to_string(s.count) + ": " +
               esc(numberText(s.median)) + " (" + esc(numberText(s.min)) + " to " +
               esc(numberText(s.max)) + ", cv " + formatDecimal(s.cvPercent, 1) + " %)</div>";
    }
    if (showVerdict) {
        auto found = run.verdicts.find(id);
        if (found != run.verdicts.end()) {
            const TestVerdict& v = found->second;
            // Only three badge styles exist, so a verdict other than faster or slower takes the
            // neutral one. The badge still prints the verdict's real name.
            const std::string kind =
                v.verdict == "faster" || v.verdict == "slower" ? v.verdict : "same";
            // The plus sign is added by hand because formatting gives only negative numbers a
            // sign: 4.26 reads "+4.3 %", and a change of 0 has none.
            out += "<span class=\"verdict " + kind + "\" title=\"" + esc(v.basis) + "\">" +
                   esc(v.verdict) + " " + (v.changePercent > 0 ? "+" : "") +
                   formatDecimal(v.changePercent, 1) + " %</span>";
        }
    }
    return out + "</td>";
}

std::string resultsTable(std::span<const HtmlRun> runs, const std::vector<TestId>& order) {
    const bool several = runs.size() > 1;
    std::string out = "<table id=\"results\" class=\"results\"><thead><tr><th>id</th><th>test</th>";
    for (size_t r = 0; r < runs.size(); ++r) {
        out += "<th>" + esc(runName(r)) + "</th>";
    }
    if (several) {
        out += "<th>relative to run 1</th>";
    }
    out += "</tr></thead><tbody>\n";
    for (TestId id : order) {
        out += "<tr><td class=\"num\">" + std::to_string(id) + "</td><td>" + esc(testName(id)) +
               "</td>";
        for (size_t r = 0; r < runs.size(); ++r) {
            // The first run is the base of the comparison, so its cells never ask for a badge.
            out += resultCell(runs[r], id, r > 0);
        }
        if (several) {
            std::vector<RelativeBar> bars;
            for (size_t r = 0; r < runs.size(); ++r) {
                const std::optional<double> value =
                    comparedValue(findResult(runs[r], id), findRecord(runs[r], id));
                // A run without a value still gets an entry, marked as absent, so the bars keep
                // one place per run. The 0 is only a filler for that case.
                bars.push_back(RelativeBar{runName(r), value.value_or(0), value.has_value()});
            }
            out += "<td>" + svgRelativeBars(bars) + "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</tbody></table>\n";
}

// Every path closes the divs it opened: the early return closes the card, the last one closes the
// pictures block and the card.
std::string frameCard(const HtmlRun& run, size_t index, TestId id, bool several) {
    const HtmlTest* record = findRecord(run, id);
    std::string out = "<div class=\"card\">";
    if (several) {
        out += "<h4>" + esc(runName(index)) + "</h4>";
    }
    // After this return the record is not null and has statistics, a screenshot or both, which the
    // code below relies on. A test that ran but drew nothing shows its result text, so a failure
    // or skip explains the empty card.
    if (record == nullptr || (!record->frames && !record->screenshot)) {
        const TestResult* result = findResult(run, id);
        out +=
            "<p class=\"note\">" +
            esc(result == nullptr ? "not run" : "no frames recorded: " + resultValueText(*result)) +
            "</p>";
        return out + "</div>";
    }
    if (record->frames) {
        const FrameStatistics& s = *record->frames;
        out += "<p class=\"stats\">" + std::to_string(s.count) + " frames, mean " +
               msText(s.meanUs) + ", median " + msText(s.medianUs) + ", 99th percentile " +
               msText(s.p99Us) + ", slowest " + msText(s.maxUs) + "</p>";
    }
    out += "<div class=\"pictures\">";
    if (!record->frameTimesUs.empty()) {
        FrameTimeChart chart;
        chart.title = std::string("frame times of ") + testName(id) + ", " + runName(index);
        chart.frames.reserve(record->frameTimesUs.size());
        std::vector<double> ms;
        ms.reserve(record->frameTimesUs.size());
        double at = 0;
        for (double us : record->frameTimesUs) {
            // The horizontal position is the running sum of the frame times, that is, the moment
            // the frame ended. Times of 16000 and 17000 us give the points (16, 16) and (33, 17),
            // so slow frames also take more width.
            at += us / 1000;
            chart.frames.push_back(ChartPoint{at, us / 1000});
            ms.push_back(us / 1000);
        }
        // Saved statistics come first, so the chart's lines agree with the figures printed above
        // it. The fallback serves a record with frame times and a screenshot but no statistics.
        if (record->frames) {
            chart.medianMs = record->frames->medianUs / 1000;
            chart.p99Ms = record->frames->p99Us / 1000;
        } else {
            chart.medianMs = valuesQuantile(ms, 0.5);
            chart.p99Ms = valuesQuantile(ms, 0.99);
        }
        out += svgFrameTimeChart(chart);
        HistogramChart histogram;
        histogram.title =
            std::string("frame-time histogram of ") + testName(id) + ", " + runName(index);
        // Moving avoids copying a long list. `ms` must not be used after this, so the quantiles
        // have to be taken before.
        histogram.values = std::move(ms);
        out += svgHistogram(histogram);
    } else if (record->frames) {
        out +=
            "<p class=\"note\">The frame times themselves were not saved (run with "
            "--frame-times for the chart).</p>";
    }
    // The picture is embedded as a data URL, the one image source the page's policy allows. Width
    // and height are those of the thumbnail, while the caption gives the size of the original
    // picture.
    if (record->screenshot) {
        const Thumbnail& t = *record->screenshot;
        out += "<figure class=\"shot\"><img alt=\"last frame of " + esc(testName(id)) +
               "\" width=\"" + std::to_string(t.width) + "\" height=\"" + std::to_string(t.height) +
               "\" src=\"data:image/png;base64," + base64Encode(t.png) +
               "\"><figcaption>last frame, " + std::to_string(t.sourceWidth) + " x " +
               std::to_string(t.sourceHeight) + "</figcaption></figure>";
    }
    if (record->frameTimesTruncated) {
        out += "<p class=\"note\">The run kept only the first " +
               std::to_string(record->frameTimesUs.size()) + " frame times.</p>";
    }
    return out + "</div></div>";
}

// A test is left out when no run has frames or a picture of it. Once one run has, each run gets a
// card, so the cards stay in run order and a gap is explained in place.
std::string frameSections(std::span<const HtmlRun> runs, const std::vector<TestId>& order) {
    std::string out;
    for (TestId id : order) {
        const bool drew = std::any_of(runs.begin(), runs.end(), [&](const HtmlRun& run) {
            const HtmlTest* record = findRecord(run, id);
            return record != nullptr && (record->frames || record->screenshot);
        });
        if (!drew) {
            continue;
        }
        out += "<section class=\"test\" id=\"test-" + std::to_string(id) + "\"><h3>" +
               std::to_string(id) + " " + esc(testName(id)) + "</h3><div class=\"row\">";
        for (size_t r = 0; r < runs.size(); ++r) {
            out += frameCard(runs[r], r, id, runs.size() > 1);
        }
        out += "</div></section>\n";
    }
    if (out.empty()) {
        out = "<p class=\"note\">No test of these runs recorded frames or screenshots.</p>\n";
    }
    return out;
}

// -1 stands for a limit without a value; 0 is printed as a number.
std::string limitText(int32_t value) {
    return value == -1 ? "N/A" : std::to_string(value);
}

std::string factsTable(std::span<const HtmlRun> runs) {
    std::string out = "<table class=\"facts\"><thead><tr><th></th>";
    for (size_t r = 0; r < runs.size(); ++r) {
        out += "<th>" + esc(runName(r)) + "</th>";
    }
    out += "</tr></thead><tbody>";
    const auto row = [&](const char* label, auto field) {
        out += "<tr><th>" + esc(label) + "</th>";
        for (const HtmlRun& run : runs) {
            out += "<td>" + esc(field(run)) + "</td>";
        }
        out += "</tr>";
    };
    // Both string loops stop before the last entry of their table: the extension lists are too
    // long for a cell and follow below as paragraphs.
    for (int i = 0; i < GL_STRING_COUNT - 1; ++i) {
        row(GlStringTable[i].label, [i](const HtmlRun& run) { return run.store.glStrings[i]; });
    }
    for (int i = 0; i < EGL_STRING_COUNT - 1; ++i) {
        row(EglStringTable[i].label, [i](const HtmlRun& run) { return run.store.eglStrings[i]; });
    }
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        row(GlIntegerTable[i].label,
            [i](const HtmlRun& run) { return limitText(run.store.glIntegers[i]); });
    }
    // A pair fills two rows, one for each of its numbers, each with its own label.
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        row(GlPairTable[i].firstLabel,
            [i](const HtmlRun& run) { return limitText(run.store.glRangeFirst[i]); });
        row(GlPairTable[i].secondLabel,
            [i](const HtmlRun& run) { return limitText(run.store.glRangeSecond[i]); });
    }
    out += "</tbody></table>\n";
    // The extension strings are long; each run's list is one paragraph.
    for (size_t r = 0; r < runs.size(); ++r) {
        // The list stays folded until the reader opens it, which the details element does without
        // script.
        const auto extensionList = [&](const char* label, const std::string& text) {
            out += "<details><summary>" + esc(label) + " of " + esc(runName(r)) +
                   "</summary><p class=\"extensions\">" + esc(text) + "</p></details>";
        };
        extensionList("GL_EXTENSIONS", runs[r].store.glStrings[3]);
        extensionList("EGL_EXTENSIONS", runs[r].store.eglStrings[2]);
    }
    return out + "\n";
}

std::string configTable(const HtmlRun& run, size_t index) {
    const ResultsStore& store = run.store;
    // Only the first run's table starts open; the others are folded, since a driver can offer very
    // many configurations.
    std::string out = "<details class=\"configs\"" + std::string(index == 0 ? " open" : "") +
                      "><summary>" + esc(runName(index)) + ": " +
                      std::to_string(store.configs.size()) + " EGL configurations</summary>";
    if (!run.configReason.empty()) {
        out += "<p class=\"note\">Drawn with the marked configuration: " + esc(run.configReason) +
               "</p>";
    }
    out += "<div class=\"scroll\"><table class=\"egl-configs\"><thead><tr><th>in use</th>";
    for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
        std::string label = EglAttributeTable[a].label;
        // rfind with position 0 only tests the start of the label. "EGL_RED_SIZE" becomes
        // "RED_SIZE", and a label without the prefix is kept. The label is a copy, so the shared
        // table is not changed.
        if (label.rfind("EGL_", 0) == 0) {
            label.erase(0, 4);
        }
        out += "<th>" + esc(label) + "</th>";
    }
    out += "</tr></thead><tbody>";
    for (size_t c = 0; c < store.configs.size(); ++c) {
        // The selected configuration is an index into this list. A negative or too large index
        // matches no row, and the table then simply has no mark.
        const bool inUse = static_cast<int32_t>(c) == store.selectedConfig;
        out += inUse ? "<tr class=\"in-use\"><td>&#10004; in use</td>" : "<tr><td></td>";
        // Values are written in stored order under headings taken from EglAttributeTable, so both
        // must list the attributes in the same order.
        for (int32_t value : store.configs[c]) {
            out += "<td class=\"num\">" + std::to_string(value) + "</td>";
        }
        out += "</tr>";
    }
    return out + "</tbody></table></div></details>\n";
}

}  // namespace

// The title names the first run's renderer and counts the rest: three runs give the name followed
// by "and 2 more". It is escaped as a whole, after the driver's string has been added.
std::string htmlReportText(std::span<const HtmlRun> runs) {
    std::string out = PAGE_HEAD;
    std::string title = "Brisquel report";
    if (!runs.empty()) {
        title += ": " + runs.front().store.glStrings[1];
        if (runs.size() > 1) {
            title += " and " + std::to_string(runs.size() - 1) + " more";
        }
    }
    out += "<title>" + esc(title) + "</title>\n";
    out += PAGE_STYLE;
    out += "</head>\n<body>\n<header><h1>Brisquel report</h1>";
    // Without runs the page is still complete and well formed. Returning here also keeps the
    // sections below from being written empty.
    if (runs.empty()) {
        return out + "<p class=\"note\">No run.</p></header>\n" + PAGE_TAIL;
    }
    out += headerTable(runs) + "</header>\n";
    // Worked out once because it searches every run for each catalogue test, and shared so that a
    // test has the same place in both sections.
    const std::vector<TestId> order = testOrder(runs);
    out += "<h2 id=\"results-heading\">Results</h2>\n";
    if (runs.size() > 1) {
        out +=
            "<p class=\"note\">Bars show each run's value relative to run 1 (higher is "
            "better); the badge is the comparison's verdict against run 1.</p>\n";
    }
    out += resultsTable(runs, order);
    out += "<h2>Frame times and screenshots</h2>\n" + frameSections(runs, order);
    out += "<h2>Graphics driver</h2>\n" + factsTable(runs);
    out += "<h2>EGL configurations</h2>\n";
    for (size_t r = 0; r < runs.size(); ++r) {
        out += configTable(runs[r], r);
    }
    return out + PAGE_TAIL;
}

}  // namespace brisquel
