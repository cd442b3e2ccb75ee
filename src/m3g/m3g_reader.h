// Reads an M3G file from the scene's data folder into the scene's lists: checks the
// identifier, reads plain and zlib sections into the object table and visits the objects from
// the last to the first, handing the kept classes to their decoders. Depends on zlib, scene/,
// texture/ (images are loaded as their Texture2D objects are visited).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "scene/scene_context.h"

namespace brisquel {

// Called with the fraction of objects visited, about every 2 % of them.
using SceneProgress = std::function<void(SceneContext& scene, float fraction)>;

// What a file may make the reader allocate; a file past these is refused (result 2), each
// part checked before anything is allocated for it. Our largest scene takes under 2 MiB of
// the budget (inflated sections, object records and decoded objects together); 32 MiB leaves
// a wide margin for larger scenes of the same kind and keeps a hostile file far from the
// memory of the small devices the program runs on.
struct M3gLimits {
    uint32_t inflateRatio = 1032;          // zlib's best ratio is about 1032:1
    uint64_t fileBytes = uint64_t{32} << 20;  // the whole file's budget
};

struct M3gReadStats {
    int32_t sections = 0;
    int32_t compressedSections = 0;
    int32_t objects = 0;
    uint64_t decodedBytes = 0;              // object data of all sections after inflation
    uint64_t chargedBytes = 0;              // what the file took of M3gLimits::fileBytes
    std::array<int32_t, 256> typeCounts{};  // objects per object type
    int32_t droppedMeshes = 0;              // meshes without a texture
};

// 0 read; 1 the file cannot be opened; 2 not an M3G file, a compression scheme other than 0 or
// 1, a damaged section, or a file past its limits (nothing of the file is decoded then, except
// when the decoded objects pass the budget: what was decoded before stays in the scene, which
// the caller frees as after any failed set-up).
int32_t readScene(SceneContext& scene, const SceneProgress& progress = {},
                  M3gReadStats* stats = nullptr, const M3gLimits& limits = {});

// The path readScene opens: the data folder followed by the file name, or the file name alone
// when it is an absolute path (`brisquel inspect` opens files outside the data folder).
std::string scenePath(const SceneContext& scene);

}  // namespace brisquel
