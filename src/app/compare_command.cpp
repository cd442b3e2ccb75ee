// `brisquel compare BASE.json NEW.json...`: saved runs against a base, per test the change and
// whether it is beyond noise. Exit status 6 when a test got slower, so a CI job can call it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "core/catalogue.h"
#include "platform/safe_text.h"
#include "report/comparison_json.h"
#include "report/json_report.h"
#include "report/run_comparison.h"

namespace brisquel {
namespace {

// One report as readJsonReport fills it: the store is what compareRuns works on, while of the info
// only the program version is used here.
struct LoadedReport {
    ResultsStore store;
    ReportInfo info;
};

// Driver strings can be long (extensions) and test names longer than their column; the text
// view shows their start. Cut where a character starts, never inside one.
std::string shortened(const std::string& text, size_t room = 70) {
    // `room` counts bytes, not columns, and must be at least 3, since the subtraction below is
    // unsigned.
    if (text.size() <= room) {
        return text;
    }
    // Three bytes are kept for the dots, so the result never exceeds `room`. With room 30 the cut
    // starts at 27; if byte 27 continues a character, the cut moves back to that character's first
    // byte and the whole character is left out.
    size_t cut = room - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut) + "...";
}

// Everything a report says is printed through this: a crafted report must not be able to send
// the terminal control codes.
std::string shown(const std::string& text) {
    return printableText(text);
}

std::string idNames(const std::vector<int32_t>& ids) {
    std::string text;
    for (int32_t id : ids) {
        text += (text.empty() ? "" : ", ") + std::to_string(id) + " " + testName(id);
    }
    return text;
}

std::string formatNumber(double value) {
    char text[32];
    // From 1000 up the decimals go: 999.5 prints as "999.50" and 1234.56 as "1235". snprintf cuts
    // an extremely large value to the buffer instead of overrunning it.
    std::snprintf(text, sizeof text, value >= 1000 || value <= -1000 ? "%.0f" : "%.2f", value);
    return text;
}

void printComparison(const std::string& basePath, const NamedComparison& named, double threshold) {
    const RunComparison& c = named.comparison;
    std::printf("%s against %s (threshold %.1f%%)\n", shown(named.path).c_str(),
                shown(basePath).c_str(), threshold);
    if (named.baseVersion != named.newVersion) {
        std::printf("  program version differs: %s / %s\n", shown(named.baseVersion).c_str(),
                    shown(named.newVersion).c_str());
    }
    // Each text goes through shown before shortened, so the length limit applies to what is really
    // printed.
    for (const TextDifference& d : c.driverDifferences) {
        std::printf("  %s differs:\n    base: %s\n    new:  %s\n", d.field.c_str(),
                    shortened(shown(d.base)).c_str(), shortened(shown(d.next)).c_str());
    }
    if (!c.onlyInBase.empty()) {
        std::printf("  only in the base run: %s\n", idNames(c.onlyInBase).c_str());
    }
    if (!c.onlyInNew.empty()) {
        std::printf("  only in the new run: %s\n", idNames(c.onlyInNew).c_str());
    }
    for (const Uncompared& u : c.uncompared) {
        std::printf("  not compared: %d %s (%s)\n", u.testId, testName(u.testId), u.reason.c_str());
    }
    std::printf("  %-30s %12s %12s %-11s %8s  %s\n", "test", "base", "new", "unit", "change",
                "verdict");
    bool noNoise = false;
    for (const TestComparison& t : c.tests) {
        const SampleVerdict& v = t.verdict;
        // A negative number brings its own sign, so only zero and above get a plus: 4.256 becomes
        // "+4.26%". Without a change to state, the column reads "n/a".
        const std::string change =
            v.hasChange ? (v.changePercent >= 0 ? "+" : "") + formatNumber(v.changePercent) + "%"
                        : "n/a";
        std::string how;
        // Only a Welch verdict has a p-value to show, as in " (p = 0.0123, 5/5 runs)". Any other
        // basis marks the row and sets the flag that prints one explanation below the table.
        if (v.basis == VerdictBasis::Welch) {
            char text[48];
            std::snprintf(text, sizeof text, " (p = %.3g, %zu/%zu runs)", v.pValue, t.baseCount,
                          t.newCount);
            how = text;
        } else {
            how = " (no noise estimate)";
            noNoise = true;
        }
        std::printf("  %-30s %12s %12s %-11s %8s  %s%s\n",
                    shortened(testName(t.testId), 30).c_str(), formatNumber(v.baseMedian).c_str(),
                    formatNumber(v.newMedian).c_str(), shown(t.unit).c_str(), change.c_str(),
                    verdictName(v.verdict), how.c_str());
    }
    if (noNoise) {
        std::printf(
            "  no noise estimate: fewer than %zu kept repetitions on a side, so the "
            "threshold alone decided\n",
            WELCH_MINIMUM_REPETITIONS);
    }
    std::printf("  %d slower, %d faster, %d the same\n", c.slower, c.faster, c.same);
}

int compareMain(int argc, char** argv) {
    CLI::App app{
        "Compares saved runs ('brisquel run --json FILE') with a base run: per test the base "
        "and new value, the change and a verdict (faster, slower or same). A change counts only "
        "beyond the threshold and, with 3 or more kept repetitions on both sides, when Welch's "
        "t-test finds it significant at 95%.\n"
        "Exit status: 0 no test slower, 6 a test slower, 1 a report unreadable, 2 bad "
        "arguments.",
        "brisquel compare"};
    std::string basePath;
    std::vector<std::string> newPaths;
    double threshold = DEFAULT_THRESHOLD_PERCENT;
    bool json = false;
    app.add_option("BASE", basePath, "The report to compare against")->required();
    app.add_option("NEW", newPaths, "One or more reports to compare with the base")->required();
    app.add_option("--threshold", threshold, "Smallest change in percent that counts")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1000.0));
    app.add_flag("--json", json, "Print the comparison as JSON");
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }

    // Prints the reason itself, so callers only have to return the failure status.
    auto load = [](const std::string& path, LoadedReport& report) {
        std::string error;
        if (!readJsonReport(path, report.store, report.info, error)) {
            std::fprintf(stderr, "brisquel compare: %s\n", printableText(error).c_str());
            return false;
        }
        return true;
    };
    LoadedReport base;
    if (!load(basePath, base)) {
        return EXIT_FAILURE_GENERIC;
    }
    std::vector<NamedComparison> comparisons;
    // Every report is read and compared before anything goes to stdout, so an unreadable last file
    // leaves no half-finished output. `next` is gone after each round, so whatever a
    // NamedComparison keeps must not point into it.
    for (const std::string& path : newPaths) {
        LoadedReport next;
        if (!load(path, next)) {
            return EXIT_FAILURE_GENERIC;
        }
        comparisons.push_back(NamedComparison{path, base.info.programVersion,
                                              next.info.programVersion,
                                              compareRuns(base.store, next.store, threshold)});
    }
    bool slower = false;
    if (json) {
        std::fputs(comparisonJsonText(basePath, threshold, comparisons).c_str(), stdout);
    }
    // Runs in JSON mode too, because it also gathers whether some test got slower, which decides
    // the exit status.
    for (size_t i = 0; i < comparisons.size(); ++i) {
        if (!json) {
            if (i > 0) {
                std::printf("\n");
            }
            printComparison(basePath, comparisons[i], threshold);
        }
        slower = slower || comparisons[i].comparison.slower > 0;
    }
    // One slower test in one of the new reports is enough; faster tests elsewhere do not make up
    // for it.
    return slower ? EXIT_SLOWER : EXIT_OK;
}

// Constructed during static initialisation, which registers the command; nothing else in this file
// refers to compareMain.
const CommandRegistration registration(Command{
    "compare", "compare saved runs with a base run, test by test, beyond noise", compareMain});

}  // namespace
}  // namespace brisquel
