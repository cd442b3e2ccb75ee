#include <GLES/gl.h>
#include <gtest/gtest.h>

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

TEST(Factory, FamiliesShareOperationsAsTheyShould) {
    testing::HeadlessGl gl(16, 16);
    ASSERT_TRUE(gl.ok());
    auto single = makeTestDescriptor(500);
    auto multi = makeTestDescriptor(501);
    auto multi8 = makeTestDescriptor(502);
    ASSERT_TRUE(single && multi && multi8);
    EXPECT_EQ(single->init, multi->init);
    EXPECT_EQ(single->update, multi->update);
    EXPECT_NE(single->render, multi->render);
    EXPECT_EQ(multi->render, multi8->render);
    auto cpuFloat = makeTestDescriptor(900);
    auto cpuInteger = makeTestDescriptor(901);
    ASSERT_TRUE(cpuFloat && cpuInteger);
    EXPECT_NE(cpuFloat->update, cpuInteger->update);
    EXPECT_EQ(cpuFloat->finish, cpuInteger->finish);
    auto first = makeTestDescriptor(606);
    auto second = makeTestDescriptor(603);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->init, second->init);
    EXPECT_NE(first->update, second->update);
    EXPECT_EQ(first->render, second->render);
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
