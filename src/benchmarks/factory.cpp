/*
 * Turns a test id into a descriptor by copying the operation pointers of its catalogue row. The
 * factory and the availability check share one lookup, so they agree on which ids have a test.
 */
#include "benchmarks/factory.h"

#include "core/catalogue.h"
#include "core/gl_state.h"

namespace brisquel {
namespace {

const TestOperations* findOperations(TestId id) {
    // An id without a row and a row without operations both come out as null.
    const CatalogueEntry* entry = catalogueFind(id);
    return entry != nullptr ? entry->operations : nullptr;
}

}  // namespace

std::unique_ptr<TestDescriptor> makeTestDescriptor(TestId id) {
    auto descriptor = std::make_unique<TestDescriptor>();
    resetGlState();
    const TestOperations* operations = findOperations(id);
    if (operations == nullptr) {
        return nullptr;
    }
    descriptor->create = operations->create;
    descriptor->init = operations->init;
    descriptor->update = operations->update;
    descriptor->render = operations->render;
    descriptor->finish = operations->finish;
    descriptor->destroy = operations->destroy;
    descriptor->testId = id;
    return descriptor;
}

bool testAvailable(TestId id) {
    return findOperations(id) != nullptr;
}

}  // namespace brisquel
