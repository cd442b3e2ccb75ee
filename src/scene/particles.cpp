/*
 * Sends a fixed number of points out from the positional light's node and draws them as blended GL
 * points. particlesInit reads that light and sizes the arrays, so it has to run once the light is
 * known and before any update or draw. Each particlesUpdate works out the frame time, emitter
 * velocity and point size once, and particleStep then uses them to age, move or restart one
 * particle. The draw functions copy the records into flat arrays for GL, with either one common
 * size or a size per point. One random counter in the system serves all particles, so they share a
 * single sequence.
 */
#include "scene/particles.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "math/fixed.h"
#include "math/vec3.h"
#include "scene/light.h"
#include "scene/transform.h"

namespace brisquel {
namespace {

constexpr Fixed PARTICLE_LIFETIME_MS = 2500;
constexpr Fixed DRIFT_XZ = 33000000;
constexpr Fixed DRIFT_Y = 50000000;
constexpr Fixed JITTER_XZ = 10000;
constexpr Fixed JITTER_Y = 7000;
constexpr Fixed JITTER_CENTRE = 32536;
constexpr int32_t RANDOM_COUNTER_LIMIT = 100000;

Vec3 worldTranslation(const Transform* node) {
    if (node == nullptr) {
        return Vec3{};
    }
    // Elements 12 to 14 hold the translation in GL's column-major layout. Without a node, the
    // origin stands in for the position.
    return Vec3{node->world[12], node->world[13], node->world[14]};
}

Vec3 cameraPosition(const ParticleSystem& system) {
    return worldTranslation(system.scene != nullptr ? system.scene->cameraNode : nullptr);
}

// The point size shrinks with the emitter's distance from the camera. A camera that sits on
// the emitter would divide by zero: it gets the size at distance 1.0.
Fixed pointSizeAt(Fixed baseSize, Fixed distance) {
    return distance == 0 ? baseSize : fixedDiv(baseSize, distance);
}

// Integer square root of a whole number of milliseconds through the fixed-point root.
int32_t rootOfMs(int32_t ms) {
    // The shift turns ms into 16.16 and the division drops the fraction again: 16 gives 4, and so
    // does 20. The result is a plain integer, and ms must stay below 32768 to fit the format.
    return fixedSqrt(static_cast<Fixed>(static_cast<uint32_t>(ms) << 16)) / 65536;
}

// Adds a random step on each axis. multiplier is a plain integer, so the second fixedMul also
// divides by 65536, which is why the drift constants are so large. A random value of 32768 with
// multiplier 4 moves x by about 1007, or 0.015.
void drift(Particle& particle, int32_t& counter, int32_t multiplier) {
    particle.position.x = fixedAdd(particle.position.x,
                                   fixedMul(fixedMul(fixedRandom(counter), DRIFT_XZ), multiplier));
    particle.position.y = fixedAdd(particle.position.y,
                                   fixedMul(fixedMul(fixedRandom(counter), DRIFT_Y), multiplier));
    particle.position.z = fixedAdd(particle.position.z,
                                   fixedMul(fixedMul(fixedRandom(counter), DRIFT_XZ), multiplier));
}

// Keeps the low 32 bits without clamping, so a colour component may be negative or above 1.0.
Fixed wrap(int64_t value) {
    return static_cast<Fixed>(static_cast<uint32_t>(value));
}

void copyPositionsAndColors(ParticleSystem& system) {
    for (int32_t i = 0; i < system.count; ++i) {
        const Particle& particle = system.items[i];
        system.positions[3 * i + 0] = particle.position.x;
        system.positions[3 * i + 1] = particle.position.y;
        system.positions[3 * i + 2] = particle.position.z;
        for (int c = 0; c < 4; ++c) {
            system.colors[4 * i + c] = particle.color[c];
        }
    }
}

// Must be paired with endPoints, given the same sized value. Depth writes are off so that
// translucent points do not hide one another.
void beginPoints(bool sized) {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_COLOR_ARRAY);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (sized) {
        glEnableClientState(GL_POINT_SIZE_ARRAY_OES);
    }
}

// Sets fixed values and does not restore saved ones: afterwards lighting, texturing and depth
// writes are on and blending is off, whatever the state was before.
void endPoints(bool sized) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (sized) {
        glDisableClientState(GL_POINT_SIZE_ARRAY_OES);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glDisableClientState(GL_COLOR_ARRAY);
}

}  // namespace

void particlesInit(SceneContext& scene, ParticleSystem& system, int32_t count) {
    system.scene = &scene;
    system.count = count > 0 ? count : 0;
    system.randomCounter = 0;
    // Zero tells the first particlesUpdate that there is no earlier frame to measure from.
    system.previousMs = 0;
    SceneLight* light = scene.lights.positionalLight;
    system.emitterNode = light != nullptr ? light->node : nullptr;
    if (system.emitterNode != nullptr) {
        system.emitter = worldTranslation(system.emitterNode);
    }
    const size_t n = static_cast<size_t>(system.count);
    system.positions.assign(3 * n, 0);
    system.colors.assign(4 * n, 0);
    system.sizes.assign(n, 0);
    system.items.assign(n, Particle{});
    const int32_t screenHeight =
        scene.config && scene.config->environment ? scene.config->environment->screenHeight : 0;
    // A screen 480 high gives 3744000, about 57.1 in 16.16. At distance 2.0 pointSizeAt halves
    // that.
    system.baseSize = static_cast<Fixed>(screenHeight * 7800.0);
    system.pointSize =
        pointSizeAt(system.baseSize, fixedDistanceEstimate(system.emitter, cameraPosition(system)));
    for (Particle& particle : system.items) {
        particle.position = system.emitter;
        particle.ageMs = 0;
        // Particles keep the address of their system, so the system must not be moved or copied
        // after this.
        particle.system = &system;
    }
}

void particlesUpdate(ParticleSystem& system) {
    // The distance uses the emitter position of the previous frame.
    const Fixed distance = fixedDistanceEstimate(system.emitter, cameraPosition(system));
    if (system.randomCounter > RANDOM_COUNTER_LIMIT) {
        system.randomCounter = 0;
    }
    system.pointSize = pointSizeAt(system.baseSize, distance);
    if (system.emitterNode != nullptr) {
        system.emitter = worldTranslation(system.emitterNode);
    }
    const uint32_t nowMs = system.scene != nullptr ? system.scene->nowMs : 0;
    if (system.previousMs != 0) {
        // Unsigned subtraction gives the right difference even when the millisecond clock wraps
        // past zero.
        system.frameMs = static_cast<int32_t>(nowMs - system.previousMs);
        system.frameMsRoot = rootOfMs(system.frameMs);
        system.emitterVelocity = Vec3{fixedSub(system.emitter.x, system.previousEmitter.x),
                                      fixedSub(system.emitter.y, system.previousEmitter.y),
                                      fixedSub(system.emitter.z, system.previousEmitter.z)};
    } else {
        // There is no previous emitter position yet, and a difference from its initial value would
        // look like a sudden jump.
        system.emitterVelocity = Vec3{};
        system.frameMs = 0;
    }
    for (Particle& particle : system.items) {
        particleStep(particle);
    }
    system.previousMs = nowMs;
    system.previousEmitter = system.emitter;
}

void particleStep(Particle& particle) {
    ParticleSystem& system = *particle.system;
    int32_t& counter = system.randomCounter;
    particle.ageMs = fixedAdd(particle.ageMs, system.frameMs);
    // The lifetime is drawn anew at every step and not stored, so particles expire at scattered
    // ages. Milliseconds are plain integers here: a random value of 32768 gives 1250.
    const Fixed lifetime = fixedMul(fixedRandom(counter), PARTICLE_LIFETIME_MS);
    int32_t overflow = 0;
    if (particle.ageMs > lifetime) {
        // The remainder is the time already lived since the rebirth: age 1300 with lifetime 1250
        // leaves 50. A lifetime of 0 would divide by zero, so the whole age is used instead.
        overflow = lifetime > 0 ? particle.ageMs % lifetime : particle.ageMs;
        particle.ageMs = 0;
    }
    int32_t t = 0;
    // Age 0 means a restart. It also covers the first update, when the frame time is 0, so new
    // particles get their scatter around the emitter at once.
    if (particle.ageMs != 0) {
        t = particle.ageMs;
        drift(particle, counter, system.frameMsRoot);
    } else {
        // Reborn at the emitter, set back along its path by the part of the frame that has
        // passed since the rebirth.
        const Fixed half = system.frameMs > 0 ? fixedDiv(overflow, system.frameMs) / 2 : 0;
        particle.position = system.emitter;
        // Subtracting the centre lets the scatter go both ways: a random value of 42536 shifts x
        // by about 1525, and 32536 does not shift it.
        particle.position.x = fixedAdd(particle.position.x,
                                       fixedMul(fixedRandom(counter) - JITTER_CENTRE, JITTER_XZ));
        particle.position.y =
            fixedAdd(particle.position.y, fixedMul(fixedRandom(counter) - JITTER_CENTRE, JITTER_Y));
        particle.position.z = fixedAdd(particle.position.z,
                                       fixedMul(fixedRandom(counter) - JITTER_CENTRE, JITTER_XZ));
        particle.position.x =
            fixedSub(particle.position.x, fixedMul(system.emitterVelocity.x, half));
        particle.position.y =
            fixedSub(particle.position.y, fixedMul(system.emitterVelocity.y, half));
        particle.position.z =
            fixedSub(particle.position.z, fixedMul(system.emitterVelocity.z, half));
        particle.ageMs = overflow;
        t = rootOfMs(overflow);
        drift(particle, counter, t);
    }
    // Grows with distance from the emitter and with t, and is 64-bit so the products below cannot
    // overflow.
    const int64_t g =
        static_cast<int64_t>(fixedDistanceEstimate(particle.position, system.emitter)) +
        30 * int64_t{t};
    // Blue falls 20 times as fast as red, so particles lose blue first. With distance 0 and t =
    // 100, g is 3000, giving red 67536, green 54000, blue 536 and alpha 30072.
    particle.color[0] = wrap(70536 - g);
    particle.color[1] = wrap(2 * (30000 - g));
    particle.color[2] = wrap(60536 - 20 * g);
    particle.color[3] = wrap(30500 - g / 7);
    particle.size = system.pointSize;
}

void particlesDraw(ParticleSystem& system) {
    copyPositionsAndColors(system);
    beginPoints(false);
    glPointSizex(system.pointSize);
    // GL reads these vectors during glDrawArrays, so they must not be resized before it.
    // GL_VERTEX_ARRAY has to be enabled already, and no array buffer may be bound.
    glVertexPointer(3, GL_FIXED, 0, system.positions.data());
    glColorPointer(4, GL_FIXED, 0, system.colors.data());
    glDrawArrays(GL_POINTS, 0, system.count);
    endPoints(false);
}

void particlesDrawSized(ParticleSystem& system, const GlCapabilities& caps) {
    copyPositionsAndColors(system);
    for (int32_t i = 0; i < system.count; ++i) {
        // Sizes share the index of positions and colors, so point i takes its size from entry i.
        system.sizes[i] = system.items[i].size;
    }
    beginPoints(true);
    glVertexPointer(3, GL_FIXED, 0, system.positions.data());
    glColorPointer(4, GL_FIXED, 0, system.colors.data());
    // The function comes from an optional GL extension, so its pointer may be null.
    if (caps.glPointSizePointerOES != nullptr) {
        caps.glPointSizePointerOES(GL_FIXED, 0, system.sizes.data());
    }
    glDrawArrays(GL_POINTS, 0, system.count);
    endPoints(true);
}

}  // namespace brisquel
