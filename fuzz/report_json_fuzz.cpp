// A saved run report (`brisquel send` and `brisquel compare` read files a user hands them):
// whatever the bytes, the reader accepts or refuses without harm, and a report it accepts
// writes back to text it reads again, and compares with itself as the same in every test.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/json_report.h"
#include "report/run_comparison.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    brisquel::ResultsStore store;
    brisquel::ReportInfo info;
    std::string error;
    if (!brisquel::parseJsonReport(text, store, info, error)) {
        check(!error.empty());
        return 0;
    }
    const std::string again = brisquel::reportJsonText(store, info);
    brisquel::ResultsStore back;
    brisquel::ReportInfo backInfo;
    check(brisquel::parseJsonReport(again, back, backInfo, error));
    check(back.resultCount == store.resultCount);
    const brisquel::RunComparison same = brisquel::compareRuns(store, back, 2.0);
    check(same.slower == 0 && same.faster == 0);
    check(same.driverDifferences.empty());
    return 0;
}
