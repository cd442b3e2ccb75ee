// The server knows exactly the tests of the program's catalogue, by id and name: a test family
// added to the program needs its row in the server too, or uploads of it would be refused.
#include "server/known_tests.h"

#include <gtest/gtest.h>

namespace brisquel::server {
namespace {

TEST(KnownTests, MatchTheProgramsCatalogue) {
    std::span<const CatalogueEntry> program = catalogueTests();
    std::span<const CatalogueEntry> server = knownTests();
    ASSERT_EQ(server.size(), program.size());
    for (size_t i = 0; i < program.size(); ++i) {
        EXPECT_EQ(server[i].id, program[i].id) << i;
        EXPECT_STREQ(server[i].name, program[i].name) << program[i].id;
    }
}

}  // namespace
}  // namespace brisquel::server
