// The 255-point effect that drifts up from the positional light's node: set-up, the per-frame
// step driven by fixedRandom, and drawing with one point size or a point size array.
// Depends on the scene records and math/.
#pragma once

#include "scene/particle_system.h"
#include "scene/scene_context.h"

namespace brisquel {

void particlesInit(SceneContext& scene, ParticleSystem& system, int32_t count);
// Once per frame, after the hierarchy was animated.
void particlesUpdate(ParticleSystem& system);
void particleStep(Particle& particle);
void particlesDraw(ParticleSystem& system);
void particlesDrawSized(ParticleSystem& system, const GlCapabilities& caps);

}  // namespace brisquel
