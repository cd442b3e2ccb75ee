/*
 * Fills a results store from a live headless GL context and checks it against what the driver
 * answers when asked directly. The fixture creates the context, spoils a new store with old
 * configurations and runs fillStore, so the fixture tests only compare. Table rows and store slots
 * share one index, which is how an expected value finds its stored one.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/results_store.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// The row found is also the slot in glIntegers. An unknown label gives -1, which is no valid
// index.
int integerSlot(const char* label) {
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        if (std::strcmp(GlIntegerTable[i].label, label) == 0) {
            return i;
        }
    }
    return -1;
}

class FillStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // context.
        ASSERT_TRUE(gl.ok());
        store = resultsStoreCreate();
        // What an earlier run left is dropped.
        store->configCount = 99;
        store->configs.assign(99, EglConfigRecord{});
        fillStore(*store, gl.graphics());
    }
    testing::HeadlessGl gl{16, 16};
    std::unique_ptr<ResultsStore> store;
};

TEST_F(FillStoreTest, StringsAreTheDriversOwn) {
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        EXPECT_EQ(store->glStrings[i],
                  reinterpret_cast<const char*>(glGetString(GlStringTable[i].enumerant)));
    }
    EXPECT_NE(store->glStrings[2].find("OpenGL ES-CM 1."), std::string::npos);
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        EXPECT_EQ(store->eglStrings[i],
                  eglQueryString(gl.graphics().display, EglStringTable[i].enumerant));
    }
}

TEST_F(FillStoreTest, QueriesMesaRejectsAreMinusOneAndOnlyThose) {
    // A query the driver does not know is stored as -1. The loop below shows that the mark stays
    // in its own slot and does not spill into the next one.
    const int palette = integerSlot("GL_MAX_PALETTE_MATRICES_OES");
    const int vertexUnits = integerSlot("GL_MAX_VERTEX_UNITS_OES");
    EXPECT_EQ(palette, 9);
    EXPECT_EQ(store->glIntegers[palette], -1);
    EXPECT_EQ(store->glIntegers[vertexUnits], -1);
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        if (i != palette && i != vertexUnits) {
            EXPECT_NE(store->glIntegers[i], -1) << GlIntegerTable[i].label;
        }
    }
    EXPECT_GE(store->glIntegers[integerSlot("GL_MAX_LIGHTS")], 8);
    EXPECT_GE(store->glIntegers[integerSlot("GL_DEPTH_BITS")], 16);
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        EXPECT_GE(store->glRangeFirst[i], 1) << GlPairTable[i].firstLabel;
        EXPECT_GE(store->glRangeSecond[i], store->glRangeFirst[i]) << GlPairTable[i].secondLabel;
    }
    // The rejected queries raise errors, so this holds only if the fill fetched them too.
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(FillStoreTest, EveryConfigurationWithTheOneInUseSelected) {
    EGLint count = 0;
    ASSERT_TRUE(eglGetConfigs(gl.graphics().display, nullptr, 0, &count));
    ASSERT_GT(count, 1);
    EXPECT_EQ(store->configCount, count);
    ASSERT_EQ(store->configs.size(), static_cast<size_t>(count));
    std::vector<EGLConfig> handles(static_cast<size_t>(count));
    ASSERT_TRUE(eglGetConfigs(gl.graphics().display, handles.data(), count, &count));
    for (int i = 0; i < count; ++i) {
        // Samples every sixth attribute: row 0 is the configuration's id, row 6 its depth size.
        // Row i is compared with handle i, so the store must keep the order of eglGetConfigs.
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; a += 6) {
            EGLint value = 0;
            eglGetConfigAttrib(gl.graphics().display, handles[i],
                               static_cast<EGLint>(EglAttributeTable[a].enumerant), &value);
            EXPECT_EQ(store->configs[i][a], value) << i << " " << EglAttributeTable[a].label;
        }
    }
    EGLint inUse = 0;
    eglGetConfigAttrib(gl.graphics().display, gl.graphics().config, EGL_CONFIG_ID, &inUse);
    ASSERT_GE(store->selectedConfig, 0);
    ASSERT_LT(store->selectedConfig, count);
    // selectedConfig is an index into configs, not an EGL id, so the ids are compared through
    // attribute 0.
    EXPECT_EQ(store->configs[store->selectedConfig][0], inUse);
    EXPECT_GE(store->configs[store->selectedConfig][6], 16);  // EGL_DEPTH_SIZE
}

TEST(FillStore, AnErrorOtherThanInvalidEnumKeepsTheValueRead) {
    testing::HeadlessGl gl(16, 16);
    ASSERT_TRUE(gl.ok());
    glLineWidthx(-1);  // leaves GL_INVALID_VALUE pending for the first integer query
    ASSERT_EQ(glGetError(), GL_INVALID_VALUE);
    // The check above consumed the first error, so the call is repeated to have one pending when
    // the fill starts.
    glLineWidthx(-1);
    auto store = resultsStoreCreate();
    fillStore(*store, gl.graphics());
    GLint alphaBits = -7;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    EXPECT_EQ(store->glIntegers[0], alphaBits);
    EXPECT_NE(store->glIntegers[0], -1);
}

}  // namespace
}  // namespace brisquel
