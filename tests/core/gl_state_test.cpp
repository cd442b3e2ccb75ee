/*
 * Sets GL state far from its defaults, calls resetGlState and reads the state back from the
 * driver. The fixture does the dirtying, the reset and the draining of errors in SetUp, so its
 * test bodies mostly query. Some of the dirt sits where the reset must not reach, on texture unit
 * 1 and in the blend function, and has to survive. The last test uses its own context, because it
 * needs another unit active when the reset begins.
 */
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/gl_state.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// Capabilities the driver knows; the reset must leave them off whatever the last test did.
const GLenum Capabilities[] = {
    GL_ALPHA_TEST,
    GL_BLEND,
    GL_COLOR_LOGIC_OP,
    GL_COLOR_MATERIAL,
    GL_CULL_FACE,
    GL_DEPTH_TEST,
    GL_FOG,
    GL_LIGHTING,
    GL_LINE_SMOOTH,
    GL_NORMALIZE,
    GL_POINT_SMOOTH,
    GL_POINT_SPRITE_OES,
    GL_POLYGON_OFFSET_FILL,
    GL_RESCALE_NORMAL,
    GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SAMPLE_ALPHA_TO_ONE,
    GL_SAMPLE_COVERAGE,
    GL_SCISSOR_TEST,
    GL_STENCIL_TEST,
    GL_TEXTURE_2D,
};

// These are switched with glEnableClientState rather than glEnable, hence the separate list.
// glIsEnabled answers for both kinds.
const GLenum ClientArrays[] = {GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_POINT_SIZE_ARRAY_OES,
                               GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY};

// Leaves behind what a careless test could: everything on, odd values everywhere.
void dirtyEverything() {
    for (GLenum capability : Capabilities) {
        glEnable(capability);
    }
    for (GLenum array : ClientArrays) {
        glEnableClientState(array);
    }
    // Dithering and multisampling are the two capabilities GL starts with enabled, so making them
    // dirty means turning them off.
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    // The calls ending in x take 16.16 fixed point: 0x8000 is 0.5, 0x4000 is 0.25 and 3 << 16 is
    // 3.0.
    glAlphaFuncx(GL_GREATER, 0x8000);
    glColor4x(0, 0x4000, 0, 0x8000);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glLineWidthx(3 << 16);
    glPointSizex(5 << 16);
    glShadeModel(GL_FLAT);
    glBlendFunc(GL_ONE, GL_ONE);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);  // on unit 1, which the reset leaves alone
    glMatrixMode(GL_TEXTURE);
    glTranslatex(1 << 16, 0, 0);  // unit 1's texture matrix
    // Each unit has its own texture matrix. Going back to unit 0 makes it the active one at the
    // reset, so the changes to unit 1 stay behind as a witness.
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glTranslatex(1 << 16, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glTranslatex(0, 2 << 16, 0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatex(0, 0, 3 << 16);
    // Ends in projection mode, so the reset must restore the mode as well as the matrices.
    glMatrixMode(GL_PROJECTION);
    glClearColorx(1 << 16, 0, 0, 1 << 16);
    glClearDepthx(0);
    // Paints the surface red. Black pixels later prove that the reset really cleared it and did
    // not just set the clear colour.
    glClear(GL_COLOR_BUFFER_BIT);
    glClearStencil(3);
}

bool isIdentity(GLenum which) {
    GLfloat m[16];
    glGetFloatv(which, m);
    for (int i = 0; i < 16; ++i) {
        // In a flat 4x4 matrix the diagonal is at 0, 5, 10 and 15, the multiples of 5. Exact
        // comparison is fine because loading the identity involves no rounding.
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) {
            return false;
        }
    }
    return true;
}

GLint integer(GLenum which) {
    // A failed query leaves the variable untouched, so the odd start value comes back and matches
    // no expectation.
    GLint value = -12345;
    glGetIntegerv(which, &value);
    return value;
}

class ResetGlStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok());
        dirtyEverything();
        resetGlState();
        // The OES calls the driver lacks leave errors behind; the reset ignores them.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    testing::HeadlessGl gl{32, 16};
};

TEST_F(ResetGlStateTest, CapabilitiesAndArraysAreOffDitherAndMultisampleOn) {
    for (GLenum capability : Capabilities) {
        EXPECT_FALSE(glIsEnabled(capability)) << std::hex << capability;
    }
    for (GLenum array : ClientArrays) {
        EXPECT_FALSE(glIsEnabled(array)) << std::hex << array;
    }
    EXPECT_TRUE(glIsEnabled(GL_DITHER));
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
}

TEST_F(ResetGlStateTest, FixedFunctionValuesAreTheDefaults) {
    EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(std::count(color, color + 4, 1.0f), 4);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    // GL itself starts hints at GL_DONT_CARE, so GL_NICEST is the reset's own choice. Only two of
    // the five were dirtied; the other three show that the reset sets them explicitly.
    for (GLenum hint : {GL_FOG_HINT, GL_GENERATE_MIPMAP_HINT, GL_LINE_SMOOTH_HINT,
                        GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT}) {
        EXPECT_EQ(integer(hint), GL_NICEST) << std::hex << hint;
    }
    EXPECT_EQ(integer(GL_LINE_WIDTH), 1);
    EXPECT_EQ(integer(GL_POINT_SIZE), 1);
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_TRUE(isIdentity(GL_MODELVIEW_MATRIX));
    EXPECT_TRUE(isIdentity(GL_PROJECTION_MATRIX));
    // Reads the matrix of the active unit, which was checked above to be unit 0.
    EXPECT_TRUE(isIdentity(GL_TEXTURE_MATRIX));
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(integer(GL_STENCIL_CLEAR_VALUE), 0);
}

TEST_F(ResetGlStateTest, ClearsToTransparentBlack) {
    GLfloat clear[4] = {9, 9, 9, 9};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::count(clear, clear + 4, 0.0f), 4);
    const std::vector<uint8_t> pixels = gl.readPixels();
    // The surface has no alpha channel, so alpha reads back as opaque; colour must be black.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0) << "pixel " << i / 4;
    }
}

TEST_F(ResetGlStateTest, LeavesTextureUnit1AndTheBlendFunctionAlone) {
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
    // Both the texture enable and the texture matrix are read from the active unit, so unit 1 must
    // be selected first.
    glActiveTexture(GL_TEXTURE1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glMatrixMode(GL_TEXTURE);
    EXPECT_FALSE(isIdentity(GL_TEXTURE_MATRIX));
    glActiveTexture(GL_TEXTURE0);
}

// Here unit 1 is active when the reset starts, the reverse of the fixture. Texturing therefore
// goes off on unit 1 and stays on for unit 0, although unit 0 is the one selected afterwards.
TEST(ResetGlState, DisablesOnTheActiveUnitBeforeItSelectsUnit0) {
    testing::HeadlessGl gl(16, 16);
    ASSERT_TRUE(gl.ok());
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    // The client-side unit has its own selector, which glActiveTexture does not move.
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    resetGlState();
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
    // The disables come first and act on the unit the last test left active.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glClientActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

}  // namespace
}  // namespace brisquel
