// Release of the particle effect's arrays.
#include "scene/particle_system.h"

namespace brisquel {

void particlesFree(ParticleSystem& system) {
    system.items.clear();
    system.items.shrink_to_fit();
    system.positions = {};
    system.colors = {};
    system.sizes = {};
}

}  // namespace brisquel
