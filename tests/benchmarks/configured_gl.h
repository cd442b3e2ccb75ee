// The quality and texture tests' context at exact channel sizes: the shared headless context
// with a config of the caller's choosing.
#pragma once

#include "support/headless_gl.h"

namespace brisquel::testing {

using ConfiguredGl = HeadlessGl;

}  // namespace brisquel::testing
