#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "benchmarks/factory.h"
#include "core/catalogue.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

TEST(Factory, EveryCatalogueTestGetsAFullDescriptorWithItsId) {
    testing::HeadlessGl gl(16, 16);
    ASSERT_TRUE(gl.ok());
    for (const CatalogueEntry& entry : catalogueTests()) {
        std::unique_ptr<TestDescriptor> descriptor = makeTestDescriptor(entry.id);
        EXPECT_TRUE(testAvailable(entry.id)) << entry.id;
        ASSERT_NE(descriptor, nullptr) << entry.id;
        EXPECT_EQ(descriptor->testId, entry.id);
        EXPECT_EQ(descriptor->instance, nullptr);
        EXPECT_NE(descriptor->create, nullptr);
        EXPECT_NE(descriptor->init, nullptr);
        EXPECT_NE(descriptor->update, nullptr);
        EXPECT_NE(descriptor->render, nullptr);
        EXPECT_NE(descriptor->finish, nullptr);
        EXPECT_NE(descriptor->destroy, nullptr);
    }
}

// The six operations of an id's descriptor. Sets are compared whole: a family written as a class
// per variant shares no single operation between its variants, even one that does the same.
struct Operations {
    decltype(TestDescriptor::create) create = nullptr;
    decltype(TestDescriptor::init) init = nullptr;
    decltype(TestDescriptor::update) update = nullptr;
    decltype(TestDescriptor::render) render = nullptr;
    decltype(TestDescriptor::finish) finish = nullptr;
    decltype(TestDescriptor::destroy) destroy = nullptr;
    bool operator==(const Operations&) const = default;
};

Operations operationsOf(TestId id) {
    const std::unique_ptr<TestDescriptor> d = makeTestDescriptor(id);
    if (d == nullptr) {
        return {};
    }
    return {d->create, d->init, d->update, d->render, d->finish, d->destroy};
}

// Ids that differ only in a step run the same code; ids whose drawing or work differs run
// their own. Each row is one family, split into the groups of ids that must share operations.
TEST(Factory, FamiliesShareOperationsAsTheyShould) {
    testing::HeadlessGl gl(16, 16);
    ASSERT_TRUE(gl.ok());
    const std::vector<std::vector<std::vector<TestId>>> families = {
        {{500}, {501, 502}},                      // one unit per layer, two units per layer
        {{900}, {901}},                           // floating point, integers
        {{600, 601, 602, 606}, {603, 604, 605}},  // one light cycling its colour, several lights
        {{800, 801}, {802}, {803}},               // coloured, textured, both
        {{200, 201}, {300, 301}},                 // the town, the creatures
    };
    for (const auto& groups : families) {
        for (size_t g = 0; g < groups.size(); ++g) {
            const Operations first = operationsOf(groups[g][0]);
            EXPECT_NE(first.create, nullptr) << groups[g][0];
            for (TestId id : groups[g]) {
                EXPECT_EQ(operationsOf(id), first) << id << " and " << groups[g][0];
            }
            for (size_t other = g + 1; other < groups.size(); ++other) {
                EXPECT_NE(operationsOf(groups[other][0]), first)
                    << groups[g][0] << " and " << groups[other][0];
            }
        }
    }
}

TEST(Factory, UnknownIdsGetNoDescriptorButTheStateIsResetAllTheSame) {
    testing::HeadlessGl gl(16, 16);
    ASSERT_TRUE(gl.ok());
    for (TestId id : {0, 999, 1000, -1}) {
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        EXPECT_EQ(makeTestDescriptor(id), nullptr) << id;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << id;
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << id;
        EXPECT_FALSE(testAvailable(id));
    }
}

}  // namespace
}  // namespace brisquel
