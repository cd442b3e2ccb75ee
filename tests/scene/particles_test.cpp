// The particle effect: first frame, frame-time roots, the random counter's reset, point size,
// and the GL state drawing leaves behind.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "math/fixed.h"
#include "scene/light.h"
#include "scene/particles.h"
#include "scene/scene_context.h"
#include "scene/transform.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// Checks the particle effect in a scene with one omni light, whose node is the emitter, and a
// camera. A test builds a ParticleScene, calls particlesInit, sets nowMs by hand and calls
// particlesUpdate; the first update has a frame time of 0 and later ones measure from the update
// before. World matrices are written directly by place, as the tests call no hierarchy walk. light
// and camera point to nodes that the scene owns, so they are valid only as long as it lives.
struct ParticleScene {
    std::unique_ptr<SceneContext> scene;
    Transform* light = nullptr;
    Transform* camera = nullptr;

    // Each raw pointer is taken before its node is moved into a list, since the owning pointer is
    // empty afterwards. Light and camera must both be placed before particlesInit, which already
    // works out the point size from their distance.
    explicit ParticleScene(int32_t screenHeight = 320, Vec3 lightAt = {0, 0, 0},
                           Vec3 cameraAt = {0, 0, 10 * FIXED_ONE}) {
        auto config = sceneTestConfigNew(SCENE_PARTICLES, "data/", "none.m3g", "", 50000, 240,
                                         screenHeight, 0);
        scene = sceneContextNew(*config);
        auto lightNode = transformNew();
        lightNode->id = 1;
        place(*lightNode, lightAt);
        auto sceneLight = sceneLightNew();
        sceneLight->mode = LIGHT_OMNI;
        light = lightNode.get();
        SceneLight* added =
            lightListAdd(scene->lights, std::move(sceneLight), std::move(lightNode));
        scene->lights.positionalLight = added;
        auto cameraNode = transformNew();
        cameraNode->id = 2;
        place(*cameraNode, cameraAt);
        camera = cameraNode.get();
        transformListAdd(scene->transforms, std::move(cameraNode));
        scene->cameraNode = camera;
    }

    // Writes only the translation elements 12 to 14; the rest of world stays as transformNew left
    // it.
    static void place(Transform& node, Vec3 at) {
        node.world[12] = at.x;
        node.world[13] = at.y;
        node.world[14] = at.z;
    }

    ParticleSystem& particles() { return scene->particles; }
};

TEST(Particles, FirstFrameKeepsEveryParticleAtTheEmitterWithOnlyTheJitter) {
    const Vec3 emitter{3 * FIXED_ONE, FIXED_ONE, -2 * FIXED_ONE};
    ParticleScene world(320, emitter);
    particlesInit(*world.scene, world.particles(), 255);
    world.scene->nowMs = 40;
    particlesUpdate(world.particles());

    EXPECT_EQ(world.particles().frameMs, 0);
    int spreadX = 0;
    for (const Particle& particle : world.particles().items) {
        // Jitter is (rnd - 32536) x 10000 in x and z and x 7000 in y, rnd in [0, 65535].
        const auto within = [](Fixed offset, Fixed scale) {
            // In x and z this allows about -4965 to 5035 raw units, less than 0.08 of a unit, and
            // in y about -3475 to 3525.
            return offset >= fixedMul(-32536, scale) && offset <= fixedMul(65535 - 32536, scale);
        };
        EXPECT_TRUE(within(particle.position.x - emitter.x, 10000));
        EXPECT_TRUE(within(particle.position.y - emitter.y, 7000));
        EXPECT_TRUE(within(particle.position.z - emitter.z, 10000));
        EXPECT_EQ(particle.ageMs, 0);
        spreadX += particle.position.x != emitter.x;
    }
    EXPECT_GT(spreadX, 200) << "the jitter should move nearly every particle";
}

TEST(Particles, FrameTimeRootIsTheTruncatedSixStepRoot) {
    const struct {
        uint32_t frameMs;
        int32_t root;
    } cases[] = {{25, 5}, {50, 7}, {100, 10}, {1000, 31}};
    for (const auto& c : cases) {
        ParticleScene world;
        particlesInit(*world.scene, world.particles(), 4);
        // The first update only sets the starting time, and the second yields the frame time. The
        // roots of 50 and 1000, 7.07 and 31.62, are cut to 7 and 31.
        world.scene->nowMs = 1000;
        particlesUpdate(world.particles());
        world.scene->nowMs = 1000 + c.frameMs;
        particlesUpdate(world.particles());
        EXPECT_EQ(world.particles().frameMs, static_cast<int32_t>(c.frameMs));
        EXPECT_EQ(world.particles().frameMsRoot, c.root) << c.frameMs << " ms";
    }
}

TEST(Particles, RandomCounterRestartsAfterPassingTheLimit) {
    ParticleScene world;
    particlesInit(*world.scene, world.particles(), 1);
    // Ending at 7 and not at 100008 shows that the limit is checked before the draws.
    world.particles().randomCounter = 100001;
    world.scene->nowMs = 10;
    particlesUpdate(world.particles());
    // One particle in its first frame draws a lifetime, three jitters and three drifts, all
    // counted from 0 again.
    EXPECT_EQ(world.particles().randomCounter, 7);

    // Starting at exactly 100000, the seven draws carry the counter past the limit with no restart
    // among them.
    ParticleScene atLimit;
    particlesInit(*atLimit.scene, atLimit.particles(), 1);
    atLimit.particles().randomCounter = 100000;
    atLimit.scene->nowMs = 10;
    particlesUpdate(atLimit.particles());
    EXPECT_EQ(atLimit.particles().randomCounter, 100007) << "the limit itself is not passed";
}

TEST(Particles, PointSizeFollowsTheScreenHeightAndTheCameraDistance) {
    // The estimate is exact along a cube diagonal: (10, 10, 10) / sqrt(3) per axis is awkward,
    // so put the camera on an axis and compare with the estimate itself.
    ParticleScene world(320, {0, 0, 0}, {0, 0, 10 * FIXED_ONE});
    particlesInit(*world.scene, world.particles(), 8);
    EXPECT_EQ(world.particles().baseSize, 2496000);
    const Fixed distance = fixedDistanceEstimate(Vec3{}, Vec3{0, 0, 10 * FIXED_ONE});
    EXPECT_EQ(world.particles().pointSize, fixedDiv(2496000, distance));

    // At an estimated distance of 10.0 the point is about 3.8 pixels.
    EXPECT_NEAR(fixedDiv(2496000, 10 * FIXED_ONE) / 65536.0, 3.8, 0.01);
}

// Light and camera coincide, so the distance is 0 and cannot be a divisor. Both particlesInit and
// particlesUpdate must give baseSize here.
TEST(Particles, CameraOnTheEmitterGetsTheSizeAtDistanceOne) {
    ParticleScene world(320, {FIXED_ONE, 0, 0}, {FIXED_ONE, 0, 0});
    particlesInit(*world.scene, world.particles(), 8);
    EXPECT_EQ(world.particles().pointSize, world.particles().baseSize);
    world.scene->nowMs = 20;
    particlesUpdate(world.particles());
    EXPECT_EQ(world.particles().pointSize, world.particles().baseSize);
}

TEST(Particles, LivingParticlesDriftUpwardAndFollowTheMovingEmitter) {
    ParticleScene world;
    particlesInit(*world.scene, world.particles(), 64);
    world.scene->nowMs = 100;
    particlesUpdate(world.particles());
    const std::vector<Particle> before = world.particles().items;
    ParticleScene::place(*world.light, {2 * FIXED_ONE, 0, 0});
    world.scene->nowMs = 150;
    particlesUpdate(world.particles());
    // emitterVelocity is the path since the last update, 2 units, not a speed per second, which
    // would be 40 for a frame of 50 ms.
    EXPECT_EQ(world.particles().emitterVelocity, (Vec3{2 * FIXED_ONE, 0, 0}));
    int rose = 0;
    int reborn = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const Particle& now = world.particles().items[i];
        if (now.ageMs == before[i].ageMs + 50) {
            // A survivor that sank adds to neither count, so the total of 64 below demands that
            // each one rose or kept its height.
            rose += now.position.y >= before[i].position.y;
            EXPECT_GE(now.position.x, before[i].position.x);
        } else {
            // The emitter moved 2 units and half of that is 1, so the lowest start is 2 - 1 = 1
            // unit. The 5000 leaves room for the jitter, which reaches about -4965.
            ++reborn;
            // Reborn near the emitter's new place, set back by at most half its path.
            EXPECT_GE(now.position.x, FIXED_ONE - 5000);
        }
    }
    EXPECT_EQ(rose + reborn, 64);
    EXPECT_GT(rose, 0);
}

TEST(ParticlesGl, DrawingLeavesColourArrayOffAndLightingOn) {
    // Declared before the scene, so the GL context is destroyed after it.
    testing::HeadlessGl gl;
    ASSERT_TRUE(gl.ok());
    ParticleScene world;
    particlesInit(*world.scene, world.particles(), 255);
    world.scene->nowMs = 30;
    particlesUpdate(world.particles());
    for (bool sized : {false, true}) {
        // Lighting off and colour array on are the opposite of what is expected afterwards, so
        // each round proves that the draw call itself changes them.
        glDisable(GL_LIGHTING);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        if (sized) {
            GlCapabilities caps{};  // no point size entry point: the array stays unused
            particlesDrawSized(world.particles(), caps);
        } else {
            particlesDraw(world.particles());
        }
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace brisquel
