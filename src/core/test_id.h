// Test identifiers: every benchmark has a fixed signed 32-bit id; 1000 ends lists of them.
#pragma once

#include <cstdint>

namespace brisquel {

using TestId = int32_t;

constexpr TestId TEST_LIST_END = 1000;

}  // namespace brisquel
