// The frame. Each state the rows change is restored before the frame ends, except the texture
// environment left at GL_REPLACE when shadows or the unlit row run without lighting.
#include "scene/scene_frame.h"

#include <GLES/gl.h>

#include <cstdint>

#include "scene/buckets.h"
#include "scene/culling.h"
#include "scene/mesh_draw.h"
#include "scene/particles.h"
#include "scene/scene_setup.h"
#include "scene/skinning.h"
#include "scene/texture_container.h"
#include "scene/transform.h"

namespace brisquel {
namespace {

// Draws one frame in a fixed order: the view and the clip planes, the light and the shadow matrix,
// the bucket rows, then the particles. sceneRender prepares the modelview matrix, frustum and
// shadow matrix that sceneDrawMeshes and sceneDrawShadows read, so neither gives a right picture
// when called ahead of those steps. Without a matrix palette the skinned vertices are recomputed
// once at the start, and the shadow pass and the skinned row both draw that result. The passes
// build on the GL state made at set-up.
bool hasBits(int32_t word, int32_t bits) {
    return (word & bits) == bits;
}

// Has to agree with the test in sceneSetupGl that enables GL_COLOR_ARRAY; otherwise the end of the
// alpha-tested rows would switch on an array that set-up had left off.
bool vertexColorsOn(const SceneContext& scene) {
    return hasBits(scene.options, SCENE_VERTEX_COLORS) &&
           hasBits(scene.content, CONTENT_COLORS);
}

void bind(const RenderBucket& bucket) {
    // Name 0 for a missing texture keeps the previous bucket's texture from being used again.
    glBindTexture(GL_TEXTURE_2D, bucket.texture != nullptr ? bucket.texture->glName : 0);
}

void setTextureMode(GLfixed mode) {
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

bool insideWindow(const Mesh& mesh, uint32_t nowMs) {
    if (mesh.node == nullptr) {
        return false;
    }
    const int64_t now = nowMs;
    // Both ends count: with a window of 1000 to 2000 ms, 2000 is inside and 2001 is not.
    return mesh.node->animStartMs <= now && now <= mesh.node->animEndMs;
}

// A moving mesh is tested with its node's world matrix, a static one with its world box.
void drawBoxRow(SceneContext& scene, int row, bool moving, bool visibleOnly) {
    for (const RenderBucket& bucket : scene.bucketRows[static_cast<size_t>(row)]) {
        bind(bucket);
        for (const BucketNode& node : bucket.nodes) {
            const Mesh* mesh = node.mesh;
            if (mesh == nullptr) {
                continue;
            }
            // A mesh without a node counts as hidden when only visible ones are wanted.
            if (visibleOnly && (mesh->node == nullptr || mesh->node->visible == 0)) {
                continue;
            }
            const Mat4* world = moving && mesh->node != nullptr ? &mesh->node->world : nullptr;
            if (frustumTestBox(scene.frustum, mesh->box, world, moving ? 0 : 1) != 0) {
                meshDraw(*mesh, scene.caps);
            }
        }
    }
}

}  // namespace

void sceneRender(SceneContext& scene) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    sceneSetView(scene);
    frustumFromMatrices(scene.frustum, scene.view, scene.projection);
    const SceneLight* light = scene.lights.positionalLight;
    if (hasBits(scene.content, CONTENT_LIGHT_BIT) && light != nullptr &&
        light->node != nullptr) {
        const Mat4& w = light->node->world;
        // GL multiplies the position by the modelview matrix current at the glLightxv call, so
        // world coordinates are right only because sceneSetView has already loaded the view. The
        // fourth value of one makes it a point rather than a direction.
        const GLfixed position[4] = {w[12], w[13], w[14], FIXED_ONE};
        if (hasBits(scene.options, SCENE_LIGHTING)) {
            glLightxv(GL_LIGHT0, GL_POSITION, position);
        }
        if (hasBits(scene.options, SCENE_SHADOWS)) {
            mat4PlanarShadow(scene.shadowMatrix, Vec3{w[12], w[13], w[14]});
        }
    }
    sceneDrawMeshes(scene.meshes);
    if (hasBits(scene.options, SCENE_PARTICLES)) {
        if (scene.caps.hasPointSizeArray == 1) {
            particlesDrawSized(scene.particles, scene.caps);
        } else {
            particlesDraw(scene.particles);
        }
    }
    ++scene.frames;
}

void sceneDrawMeshes(MeshList& meshes) {
    SceneContext& scene = *meshes.scene;
    const bool lights = hasBits(scene.content, CONTENT_LIGHT_BIT);
    const bool lighting = hasBits(scene.options, SCENE_LIGHTING);
    const bool colors = vertexColorsOn(scene);

    if (scene.caps.hasMatrixPalette == 0) {
        for (const auto& mesh : meshes.meshes) {
            // Meshes outside their time window or the view are left with the positions of their
            // last update.
            if (mesh->kind == MESH_SKINNED && insideWindow(*mesh, scene.nowMs) &&
                frustumTestSphere(scene.frustum, mesh->sphere) != 0) {
                skinUpdateSoftware(*mesh);
            }
        }
    }

    for (const BucketNode& node : scene.bucketRows[ROW_FIRST][0].nodes) {
        meshDrawSimple(node.mesh);
    }

    if (lights && hasBits(scene.options, SCENE_SHADOWS)) {
        // Without the depth test GL writes no depth either, so the flattened meshes do not fight
        // with surfaces of the first row at the same height, and rows drawn later simply cover
        // them.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        setTextureMode(GL_REPLACE);
        glColor4x(0, 0, 0, FIXED_ONE);
        sceneDrawShadows(meshes);
        if (lighting) {
            setTextureMode(GL_MODULATE);
            glEnable(GL_LIGHTING);
        }
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
    }

    if (lights) {
        glDisable(GL_CULL_FACE);
        setTextureMode(GL_REPLACE);
        // Only the first mesh of the row is drawn without face culling.
        for (const BucketNode& node : scene.bucketRows[ROW_UNLIT][0].nodes) {
            meshDrawSimple(node.mesh);
            glEnable(GL_CULL_FACE);
        }
        if (lighting) {
            setTextureMode(GL_MODULATE);
        }
    }

    drawBoxRow(scene, ROW_MOVING_RGB, true, false);
    drawBoxRow(scene, ROW_STATIC_RGB, false, false);
    for (const RenderBucket& bucket : scene.bucketRows[ROW_SKINNED_RGB]) {
        bind(bucket);
        for (const BucketNode& node : bucket.nodes) {
            Mesh* mesh = node.mesh;
            if (mesh == nullptr || frustumTestSphere(scene.frustum, mesh->sphere) == 0) {
                continue;
            }
            if (scene.caps.hasMatrixPalette != 0) {
                meshDrawPalette(*mesh, scene.caps);
            } else {
                meshDraw(*mesh, scene.caps);
            }
        }
    }

    glDisable(GL_CULL_FACE);
    if (colors) {
        setTextureMode(GL_REPLACE);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glEnable(GL_ALPHA_TEST);
    // The test keeps or drops whole fragments. Half is 32768 in fixed point: an alpha of 128/255
    // passes, 127/255 does not.
    glAlphaFuncx(GL_GREATER, FIXED_ONE / 2);
    drawBoxRow(scene, ROW_MOVING_RGBA, true, true);
    drawBoxRow(scene, ROW_STATIC_RGBA, false, false);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        setTextureMode(GL_MODULATE);
    }
}

void sceneDrawShadows(MeshList& meshes) {
    SceneContext& scene = *meshes.scene;
    glPushMatrix();
    // The shadow matrix goes to the right of the view, so vertices are flattened in world space
    // first. The palette draw copies this modelview matrix too. The push before it gives the
    // following rows the plain view again.
    glMultMatrixx(scene.shadowMatrix.data());
    for (const RenderBucket& bucket : scene.bucketRows[ROW_SKINNED_RGB]) {
        for (const BucketNode& node : bucket.nodes) {
            Mesh* mesh = node.mesh;
            if (mesh == nullptr || frustumTestSphere(scene.frustum, mesh->sphere) == 0) {
                continue;
            }
            if (scene.caps.hasMatrixPalette != 0) {
                meshDrawPaletteShadow(*mesh, scene.caps);
            } else {
                meshDraw(*mesh, scene.caps);
            }
        }
    }
    glPopMatrix();
}

}  // namespace brisquel
