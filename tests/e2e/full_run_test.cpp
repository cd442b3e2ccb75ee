// `brisquel run` with no test list, headless on Mesa in real time: every test of the
// catalogue runs once, in catalogue order, and none ends Failed or Skipped. The one slow run
// (about seven minutes: the timed tests take their full durations).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "process.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

TEST(FullRun, EveryCatalogueTestRunsAndNoneFails) {
    const testing::TempFolder temp;
    const std::string report = temp.path("full_run.json");
    const auto start = std::chrono::steady_clock::now();
    // The whole catalogue takes minutes: it may run almost as long as CTest gives the test.
    testing::ProcessOptions options;
    options.killAfterMs = 1400 * 1000;
    const testing::ProcessResult run =
        testing::runProcess({testing::brisquelPath(), "run", "--window", "headless", "--size",
                             "240x320", "--json", report},
                            options);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(run.status, 0) << run.err;

    // The results view starts with one line per result, then a blank line.
    std::istringstream out(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line) && !line.empty();) {
        lines.push_back(line);
    }
    std::printf("whole catalogue in %lld s:\n", static_cast<long long>(seconds.count()));
    for (const std::string& line : lines) {
        std::printf("  %s\n", line.c_str());
    }

    std::ifstream in(report);
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << "no JSON report";
    const nlohmann::json& results = json["results"];
    const auto catalogue = catalogueTests();
    ASSERT_EQ(catalogue.size(), 37u);
    ASSERT_EQ(results.size(), catalogue.size());
    ASSERT_EQ(lines.size(), catalogue.size()) << run.out;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const nlohmann::json& result = results[i];
        EXPECT_EQ(result["testId"], catalogue[i].id) << i;
        EXPECT_NE(result["kindName"], "Failed") << lines[i];
        EXPECT_NE(result["kindName"], "Skipped") << lines[i];
        EXPECT_EQ(lines[i].rfind(std::string(catalogue[i].name) + ": ", 0), 0u) << lines[i];
    }
}

}  // namespace
}  // namespace brisquel
