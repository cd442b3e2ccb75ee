// Every row of the catalogue, on Mesa with the generated data and the fake clock: its operations
// run from create to finish, the result is the row's own, and a test that has a nominal length
// ends when the clock passes it, so the row and the family agree on it.
#include <gtest/gtest.h>

#include <set>

#include "core/catalogue.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"
#include "test_driver.h"

namespace brisquel {
namespace {

constexpr uint32_t STEP_MS = 1000;  // clock per frame: fifty frames for the longest test

TEST(Catalogue, EveryRowRunsItsOperationsToItsOwnResultInItsNominalTime) {
    ASSERT_TRUE(testing::generatedFilePresent("map.m3g"));
    testing::HeadlessGl gl(48, 64);
    ASSERT_TRUE(gl.ok());
    std::set<TestId> ids;
    for (const CatalogueEntry& row : catalogueTests()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(ids.insert(row.id).second) << row.id << " is registered twice";
        ASSERT_NE(row.operations, nullptr);
        testing::FakeClock clock(1000);
        testing::DriveOptions options;
        options.advance = [](int) { return STEP_MS; };
        uint32_t lastElapsed = 0;
        options.afterRender = [&lastElapsed](TestInstance, int, uint32_t elapsedMs) {
            lastElapsed = elapsedMs;
        };
        const auto env = testing::generatedDataEnvironment(gl.width(), gl.height());
        testing::DriveOutcome outcome =
            testing::driveTest(row.id, *env, gl.graphics(), clock, options);
        ASSERT_EQ(outcome.initCode, 0);
        ASSERT_NE(outcome.result, nullptr);
        EXPECT_EQ(outcome.result->testId, row.id);
        EXPECT_GE(outcome.result->kind, RESULT_PERCENT);
        if (row.nominalMs > 0) {
            EXPECT_GE(lastElapsed, row.nominalMs);
            EXPECT_LT(lastElapsed, row.nominalMs + STEP_MS);
        }
    }
    EXPECT_EQ(ids.size(), catalogueTests().size());
}

}  // namespace
}  // namespace brisquel
