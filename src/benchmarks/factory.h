// The factory: the descriptor of a TestId, from the operations of its catalogue row.
#pragma once

#include <memory>

#include "core/test_descriptor.h"

namespace brisquel {

// Resets the GL state (always, first), then returns a descriptor with the six operations, the
// id and an empty instance; none for an id this build has no test for.
std::unique_ptr<TestDescriptor> makeTestDescriptor(TestId id);

// Whether this build has operations for the id; needs no GL context.
bool testAvailable(TestId id);

}  // namespace brisquel
