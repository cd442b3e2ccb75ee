/*
 * Merges the rows of the registered test families into one table sorted by id, with a placeholder
 * row at each end, and answers lookups from it. The lookups by id go through catalogueTests(),
 * which strips both end rows. Names remembered from saved runs sit in a separate map that
 * testName() reads only when the table has no match.
 */
#include "core/catalogue.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace brisquel {
namespace {

const CatalogueEntry UNKNOWN_ENTRY{0, "Unknown Test"};
const CatalogueEntry CLOSING_ENTRY{TEST_LIST_END, nullptr};

// Built from the registered families on first use after they all registered (registration
// ends before main; the count check covers a look made during it).
const std::vector<CatalogueEntry>& catalogue() {
    static std::vector<CatalogueEntry> entries;
    // No real family count equals this start value, so the first call builds the table even when
    // nothing is registered.
    static size_t families = static_cast<size_t>(-1);
    const auto registered = Registry<TestFamily>::rows();
    // A rebuild refills the vector, so spans and entry pointers handed out before it must not be
    // used afterwards.
    if (families != registered.size()) {
        families = registered.size();
        entries.assign(1, UNKNOWN_ENTRY);
        for (const TestFamily* family : registered) {
            entries.insert(entries.end(), family->rows.begin(), family->rows.end());
        }
        // Sorting starts after the unknown entry to keep it in front. Rows with equal ids keep
        // their registration order, and catalogueFind() returns the first of them.
        std::stable_sort(
            entries.begin() + 1, entries.end(),
            [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.id < b.id; });
        entries.push_back(CLOSING_ENTRY);
    }
    return entries;
}

}  // namespace

bool registryBefore(const TestFamily& a, const TestFamily& b) {
    // A family without rows compares as if its first id were TEST_LIST_END.
    const TestId first = a.rows.empty() ? TEST_LIST_END : a.rows.front().id;
    const TestId second = b.rows.empty() ? TEST_LIST_END : b.rows.front().id;
    return first < second;
}

std::span<const CatalogueEntry> catalogueWithEnds() {
    return catalogue();
}

std::span<const CatalogueEntry> catalogueTests() {
    const std::vector<CatalogueEntry>& entries = catalogue();
    // Both end rows are present after a build, so the size is at least 2 and the subtraction
    // cannot wrap.
    return std::span<const CatalogueEntry>(entries).subspan(1, entries.size() - 2);
}

const CatalogueEntry* catalogueFind(TestId id) {
    for (const CatalogueEntry& entry : catalogueTests()) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

namespace {
// Node-based, so the texts stay where they are while names are added.
std::map<TestId, std::string>& rememberedNames() {
    static std::map<TestId, std::string> names;
    return names;
}
}  // namespace

void catalogueRememberName(TestId id, const std::string& name) {
    if (isUserSceneTest(id) && catalogueFind(id) == nullptr && !name.empty()) {
        rememberedNames().emplace(id, name);
    }
}

const char* testName(TestId id) {
    const CatalogueEntry* entry = catalogueFind(id);
    if (entry != nullptr) {
        return entry->name;
    }
    const auto it = rememberedNames().find(id);
    return it != rememberedNames().end() ? it->second.c_str() : UNKNOWN_ENTRY.name;
}

uint32_t nominalDurationMs(TestId id) {
    const CatalogueEntry* entry = catalogueFind(id);
    return entry != nullptr ? entry->nominalMs : 0;
}

}  // namespace brisquel
