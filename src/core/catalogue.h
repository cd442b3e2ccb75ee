// The constant catalogue of the 37 tests and the name lookup.
#pragma once

#include <span>

#include "core/test_id.h"

namespace brisquel {

struct CatalogueEntry {
    TestId id;
    const char* name;  // null only for the closing TEST_LIST_END entry
};

// (0, "Unknown Test"), the 37 tests in check-list order, then (1000, null).
extern const CatalogueEntry TestCatalogue[39];

// The 37 real tests, without the leading and closing entries.
std::span<const CatalogueEntry> catalogueTests();

// The test's name, or "Unknown Test". The text is constant.
const char* testName(TestId id);

}  // namespace brisquel
