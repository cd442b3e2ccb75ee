/*
 * Sets capabilities, client arrays, hints and matrix stacks from tables, sets the remaining state
 * call by call, and ends by clearing the color, depth and stencil buffers. The clear comes last
 * because it depends on state set before it.
 */
#include "core/gl_state.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

namespace brisquel {
namespace {

// 1.0 in the 16.16 fixed-point format that the GL calls ending in x take.
constexpr GLfixed FIXED_ONE = 0x10000;

// Disabled in this order; OES capabilities a driver lacks leave an unread GL error.
constexpr GLenum DisabledCapabilities[] = {
    GL_ALPHA_TEST,
    GL_BLEND,
    GL_COLOR_LOGIC_OP,
    GL_COLOR_MATERIAL,
    GL_CULL_FACE,
    GL_DEPTH_TEST,
    GL_FOG,
    GL_LIGHTING,
    GL_LINE_SMOOTH,
    GL_MATRIX_PALETTE_OES,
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

constexpr GLenum DisabledArrays[] = {
    GL_COLOR_ARRAY,         GL_MATRIX_INDEX_ARRAY_OES, GL_NORMAL_ARRAY,     GL_POINT_SIZE_ARRAY_OES,
    GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY,           GL_WEIGHT_ARRAY_OES,
};

constexpr GLenum NicestHints[] = {
    GL_FOG_HINT,          GL_GENERATE_MIPMAP_HINT,
    GL_LINE_SMOOTH_HINT,  GL_PERSPECTIVE_CORRECTION_HINT,
    GL_POINT_SMOOTH_HINT,
};

constexpr GLenum MatrixStacks[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE, GL_MATRIX_PALETTE_OES};

}  // namespace

void resetGlState() {
    // These two capabilities are enabled in a new OpenGL ES 1.1 context, unlike those in the table
    // below.
    glEnable(GL_DITHER);
    glEnable(GL_MULTISAMPLE);
    for (GLenum capability : DisabledCapabilities) {
        glDisable(capability);
    }
    for (GLenum array : DisabledArrays) {
        glDisableClientState(array);
    }
    glAlphaFuncx(GL_ALWAYS, 0);
    glColor4x(FIXED_ONE, FIXED_ONE, FIXED_ONE, FIXED_ONE);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    // glClear() obeys the depth mask, so with writes off the depth buffer would keep its old
    // contents. The scissor test, disabled above, would likewise limit the clear to its rectangle.
    glDepthMask(GL_TRUE);
    for (GLenum hint : NicestHints) {
        glHint(hint, GL_NICEST);
    }
    glLineWidthx(FIXED_ONE);
    glPointSizex(FIXED_ONE);
    glShadeModel(GL_SMOOTH);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    for (GLenum stack : MatrixStacks) {
        glMatrixMode(stack);
        glLoadIdentity();
    }
    // The loop leaves the last stack of the table selected, so later matrix calls would change
    // that one without this line.
    glMatrixMode(GL_MODELVIEW);
    glClearColorx(0, 0, 0, 0);
    glClearDepthx(FIXED_ONE);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

}  // namespace brisquel
