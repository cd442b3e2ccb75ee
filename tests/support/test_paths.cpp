// Linked into every test binary: makes BRISQUEL_SOURCE_DIR and BRISQUEL_BINARY_DIR visible to
// the tests however they are started (ctest, the binary by hand, a debugger). Values already
// in the environment win, so a test can still be pointed at another tree.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool pathsSet = [] {
    setenv("BRISQUEL_SOURCE_DIR", BRISQUEL_TEST_SOURCE_DIR, 0);
    setenv("BRISQUEL_BINARY_DIR", BRISQUEL_TEST_BINARY_DIR, 0);
    return true;
}();

}  // namespace
