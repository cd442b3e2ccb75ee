// Scene set-up: the order of the steps is what later frames rely on.
#include "scene/scene_setup.h"

#include <EGL/egl.h>
#include <GLES/gl.h>

#include <cmath>

#include "scene/buckets.h"
#include "scene/gl_caps.h"
#include "scene/hierarchy.h"
#include "scene/particles.h"

namespace brisquel {
namespace {

// A scene without an active camera is seen from the origin, looking down -z.
const Mat4& cameraWorld(const SceneContext& scene) {
    static const Mat4 identity = [] {
        Mat4 m{};
        mat4Identity(m);
        return m;
    }();
    return scene.cameraNode != nullptr ? scene.cameraNode->world : identity;
}

}  // namespace

void sceneBuild(SceneContext& scene) {
    transformListLink(scene.transforms);
    meshListLink(scene.meshes);
    transformListBakeStatic(scene.transforms);
    // scene.caps must be filled before this function runs: it decides here whether buffer objects
    // are made.
    if (scene.caps.useVbo != 0) {
        meshListPrepareBuffers(scene.meshes);
    }
    sceneBuildBuckets(scene.textures);
}

void sceneSetupGl(SceneContext& scene) {
    GLint pointSizes[2] = {0, 0};
    // GL_POINT_SIZE_RANGE of desktop GL is this enum (0x0B12) in OpenGL ES.
    glGetIntegerv(GL_SMOOTH_POINT_SIZE_RANGE, pointSizes);
    // The second value is the largest smooth size. It stays 0 if the query fails, which leaves
    // smoothing off.
    if (pointSizes[1] > 1) {
        glEnable(GL_POINT_SMOOTH);
    }
    glViewport(0, 0, scene.width, scene.height);
    glEnable(GL_CULL_FACE);
    // Scaled nodes and blended bone normals give normals that are not of unit length, and lighting
    // would come out too bright or too dark without this.
    glEnable(GL_NORMALIZE);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const int32_t content = scene.content;
    const int32_t options = scene.options;
    if ((content & CONTENT_NORMALS) != 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    if ((options & SCENE_VERTEX_COLORS) != 0 && (content & CONTENT_COLORS) != 0) {
        glEnableClientState(GL_COLOR_ARRAY);
    }
    glDisable(GL_COLOR_MATERIAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearColorx(0, 0, 0, 0);
    glShadeModel(GL_SMOOTH);
    if ((content & CONTENT_LIGHT_BIT) != 0) {
        // Runs even without the lighting option, because it also picks list.positionalLight, from
        // which the shadow matrix is made.
        lightListApply(scene.lights);
        if ((options & SCENE_LIGHTING) != 0) {
            glEnable(GL_LIGHTING);
        }
    }
    // Leaves GL in modelview mode, which sceneRender takes for granted when it loads the view.
    sceneSetProjection(scene);
}

void lightListApply(LightList& list) {
    int32_t index = 0;
    for (const auto& light : list.lights) {
        lightApply(*light, index, list);
        ++index;
    }
}

void lightApply(SceneLight& light, int32_t index, LightList& list) {
    // The product replaces the file's colour, so a light may be applied only once: 1.0 at
    // intensity 0.5 gives 32768, and a second call would give 16384.
    for (size_t c = 0; c < 3; ++c) {
        light.color[c] = fixedMul(light.color[c], light.intensity);
    }
    const auto gl = static_cast<GLenum>(GL_LIGHT0 + index);
    switch (light.mode) {
        case LIGHT_AMBIENT:
            glLightModelxv(GL_LIGHT_MODEL_AMBIENT, light.color.data());
            break;
        case LIGHT_DIRECTIONAL:
            // Blue is raised by half, 65536 to 98304; the 64-bit product keeps the multiplication
            // by 3 from overflowing.
            light.color[2] = static_cast<Fixed>(int64_t{light.color[2]} * 3 / 2);
            glEnable(gl);
            glLightxv(gl, GL_DIFFUSE, light.color.data());
            break;
        case LIGHT_OMNI:
            glEnable(gl);
            glLightxv(gl, GL_DIFFUSE, light.color.data());
            // Later lights overwrite this, so the last omni or spot light in the list is the one
            // that casts shadows.
            list.positionalLight = &light;
            glLightx(gl, GL_CONSTANT_ATTENUATION, light.attenuationConstant);
            // Halving the linear and quartering the quadratic factor doubles the reach: with 0.5
            // and 0.25 in the file, distance 4 gives 0.25 x 4 = 1 and 0.0625 x 16 = 1, as distance
            // 2 would with the file's values.
            glLightx(gl, GL_LINEAR_ATTENUATION, light.attenuationLinear / 2);
            glLightx(gl, GL_QUADRATIC_ATTENUATION, light.attenuationQuadratic / 4);
            // GL_LIGHT0 is the positional light of every frame, whatever index this one has.
            glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, FIXED_DEG_180);
            glLightx(GL_LIGHT0, GL_SPOT_EXPONENT, 0);
            break;
        case LIGHT_SPOT:
            glEnable(gl);
            glLightxv(gl, GL_DIFFUSE, light.color.data());
            list.positionalLight = &light;
            glLightx(gl, GL_CONSTANT_ATTENUATION, light.attenuationConstant);
            glLightx(gl, GL_LINEAR_ATTENUATION, light.attenuationLinear);
            glLightx(gl, GL_QUADRATIC_ATTENUATION, light.attenuationQuadratic);
            glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, light.spotCutoff);
            glLightx(GL_LIGHT0, GL_SPOT_EXPONENT, light.spotExponent);
            break;
        default:
            break;
    }
}

void sceneSetProjection(SceneContext& scene) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Vec3 diagonal{FIXED_ONE, FIXED_ONE, FIXED_ONE};
    mat4TransformVector(cameraWorld(scene), diagonal);
    const float x = static_cast<float>(diagonal.x) / 65536.0f;
    const float y = static_cast<float>(diagonal.y) / 65536.0f;
    const float z = static_cast<float>(diagonal.z) / 65536.0f;
    // The factor is 1 / sqrt(3), the inverse length of the untransformed diagonal. A camera node
    // scaled by 2 turns it into (2, 2, 2), length 3.464, so s is 2 and near 0.1 becomes 0.2.
    const float s = std::sqrt(x * x + y * y + z * z) * 0.57735026f;
    const float near = scene.camera.near * s;
    const float far = scene.camera.far * s;
    // Without usable camera values (no active camera) the projection stays the identity
    // rather than dividing by a zero depth range.
    if (near > 0.0f && far > near && scene.camera.fovY > 0.0f && scene.height > 0) {
        mat4Perspective(scene.camera.fovY,
                        static_cast<float>(scene.width) / static_cast<float>(scene.height), near,
                        far, scene.projection);
    } else {
        mat4Identity(scene.projection);
    }
    // scene.projection must stay equal to what GL holds, since sceneRender derives the clip planes
    // from it.
    glMultMatrixx(scene.projection.data());
    glMatrixMode(GL_MODELVIEW);
}

void sceneSetView(SceneContext& scene) {
    const Mat4& w = cameraWorld(scene);
    const Fixed ex = w[12];
    const Fixed ey = w[13];
    const Fixed ez = w[14];
    // The target is the eye minus the node's z axis, since a camera looks down its own -z; the up
    // vector is the node's y axis.
    mat4LookAt(ex, ey, ez, fixedSub(ex, w[8]), fixedSub(ey, w[9]), fixedSub(ez, w[10]), w[4], w[5],
               w[6], scene.view);
    glLoadIdentity();
    if (scene.portrait == 1) {
        for (size_t c = 0; c < 4; ++c) {
            // Turns the first two rows of the column-major matrix, x' = -y and y' = x, so what was
            // on the right goes to the top. Changing scene.view itself keeps the clip planes in
            // step.
            const Fixed x = scene.view[4 * c];
            const Fixed y = scene.view[4 * c + 1];
            scene.view[4 * c] = fixedNeg(y);
            scene.view[4 * c + 1] = x;
        }
    }
    glMultMatrixx(scene.view.data());
}

// Changes arrays, tests and the projection without restoring them, so it belongs before
// sceneSetupGl, which sets them again.
void sceneDrawProgress(SceneContext& scene, float fraction) {
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidthx(10 * FIXED_ONE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // x runs from -0.2 to 1.2, so a full line from 0 to 1 leaves a margin at both ends.
    glOrthox(-13107, 78643, -65536, 65536, -65536, 65536);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const GLfixed vertices[4] = {0, 0, static_cast<GLfixed>(fraction * 65536.0f), 0};
    static const GLubyte colors[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    static const GLushort indices[2] = {0, 1};
    glVertexPointer(2, GL_FIXED, 0, vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
    glDrawElements(GL_LINES, 2, GL_UNSIGNED_SHORT, indices);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glLineWidthx(FIXED_ONE);
    if (scene.graphics != nullptr && scene.graphics->display != EGL_NO_DISPLAY) {
        eglSwapBuffers(scene.graphics->display, scene.graphics->surface);
    }
}

}  // namespace brisquel
