// Upload bodies for the server tests, made by the client's own body builder from a small run,
// so the server is tested on what the program really sends.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/results_store.h"

namespace brisquel::testing {

struct SampleRun {
    std::string user = "alice";
    std::string password = "correct horse";
    std::string deviceName = "Test board";
    std::string deviceId = "0aff";
    std::string renderer = "llvmpipe (test)";
    int width = 480;
    int height = 640;
    uint64_t freeMemory = 1000;
    // testId, kind, value; errorCode and reserved are 0
    std::vector<std::array<int32_t, 3>> results = {{100, 7, 300}, {900, 8, 4000}};
};

ResultsStore sampleStore(const SampleRun& run);
std::string sampleBody(const SampleRun& run);

}  // namespace brisquel::testing
