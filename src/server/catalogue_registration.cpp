// Registers the known tests as the server's catalogue, so that test names and result texts read
// as in the program. Rows without operations: the server runs no test.
#include "platform/registry.h"
#include "server/known_tests.h"

namespace brisquel::server {
namespace {

const TestFamily& serverFamily() {
    static const TestFamily family{knownTests()};
    return family;
}

}  // namespace
}  // namespace brisquel::server

extern "C" {
extern const int brisquel_server_tests;
const int brisquel_server_tests = 0;
}

namespace {
const brisquel::Registration<brisquel::TestFamily> serverTestsRegistration{
    brisquel::server::serverFamily()};
}
