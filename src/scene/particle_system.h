// The records of the particle effect that rises from the positional light's node. The
// per-frame algorithms live beside it in the particle unit. Depends on math/.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "math/fixed.h"
#include "math/vec3.h"

namespace brisquel {

struct ParticleSystem;
struct SceneContext;
struct Transform;

struct Particle {
    Vec3 position{};
    Fixed size = 0;
    std::array<Fixed, 4> color{};  // r, g, b, a
    int32_t ageMs = 0;
    ParticleSystem* system = nullptr;
};

// Array sizes once set up: items count, positions 3 x count, colors 4 x count, sizes count.
struct ParticleSystem {
    SceneContext* scene = nullptr;
    Transform* emitterNode = nullptr;  // the positional light's node; null when none
    int32_t count = 0;
    std::vector<Particle> items;
    Vec3 emitter{};
    Vec3 previousEmitter{};
    Vec3 emitterVelocity{};  // per frame
    Fixed pointSize = 0;
    Fixed baseSize = 0;  // screen height x 7800
    int32_t randomCounter = 0;
    uint32_t previousMs = 0;  // 0: no update yet
    int32_t frameMs = 0;
    int32_t frameMsRoot = 0;
    std::vector<Fixed> positions;
    std::vector<Fixed> colors;
    std::vector<Fixed> sizes;
};

// Releases the particles and the three arrays handed to GL.
void particlesFree(ParticleSystem& system);

}  // namespace brisquel
