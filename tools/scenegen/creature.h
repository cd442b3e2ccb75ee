// A walking dinosaur: a 25-bone skeleton (pelvis, spine, neck, head and jaw, a five-bone tail,
// two four-bone legs, two two-bone arms) and a skin of tubes round its bones whose vertices
// are bound to up to three bones. Rest pose and animation follow the creature's path: the
// pelvis walks it (translation and orientation keys) while every other bone swings (orientation
// keys) through the walk cycle. Depends on scene_builder, camera_path.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_path.h"
#include "writer_names.h"

namespace brisquel::scenegen {

inline constexpr int CREATURE_BONES = 25;

struct CreatureTraits {
    PathKeys walk;      // pelvis positions on the ground (y = 0) and headings
    double size = 1.0;  // scale of the whole body
    double cyclesPerSecond = 0.8;
    std::uint32_t seed = 0;
};

struct Creature {
    ObjectIndex skinnedMesh = 0;  // its skeleton hangs below it
    std::size_t triangles = 0;
};

// Writes the bones' tracks, the bones (children before parents), the skin's geometry and the
// SkinnedMesh, in that order.
Creature writeCreature(SceneBuilder& b, const CreatureTraits& traits, ObjectIndex appearance);

}  // namespace brisquel::scenegen
