// The catalogue: one row per test id with its name, nominal duration and operations. Each test
// family's source registers its rows (BRISQUEL_REGISTER(anchor, TestFamily, {rows}), see
// platform/registry.h); the check list, the factory and the run's progress all read them, and
// the counts follow from what is registered.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/test_descriptor.h"
#include "core/test_id.h"

namespace brisquel {

struct CatalogueEntry {
    TestId id;
    const char* name;  // null only for the closing TEST_LIST_END entry
    // The run length a test is known to have; 0 when it depends on the device (CPU tests).
    uint32_t nominalMs = 0;
    const TestOperations* operations = nullptr;  // null only for the two framing entries
    // The scene file the test loads from the data folder, null for a test that needs none; the
    // run says before it starts when every scene file it would need is missing.
    const char* sceneFile = nullptr;
};

// One family's rows, in id order.
struct TestFamily {
    std::span<const CatalogueEntry> rows;
};

bool registryBefore(const TestFamily& a, const TestFamily& b);

// (0, "Unknown Test"), every registered test in check-list order (ascending id), then
// (1000, null).
std::span<const CatalogueEntry> catalogueWithEnds();

// The registered tests, without the leading and closing entries.
std::span<const CatalogueEntry> catalogueTests();

// The test's row, or null for an id no family registers.
const CatalogueEntry* catalogueFind(TestId id);

// The test's name, or "Unknown Test". The text is constant.
const char* testName(TestId id);

// A name a saved run gives a user's scene (USER_SCENE_FIRST_ID on) that this process has not
// registered, so that testName() can show it when the run is read back; the first name given
// for an id stays.
void catalogueRememberName(TestId id, const std::string& name);

// The test's nominal duration in ms; 0 when it depends on the device or the id is unknown.
uint32_t nominalDurationMs(TestId id);

}  // namespace brisquel
