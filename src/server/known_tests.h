// The tests an upload may carry results of, with their names: the server's copy of the program's
// catalogue (whose rows live with the GL code of each test family, which the server does not
// link). A test checks that the two agree.
#pragma once

#include <span>

#include "core/catalogue.h"

namespace brisquel::server {

std::span<const CatalogueEntry> knownTests();

}  // namespace brisquel::server
