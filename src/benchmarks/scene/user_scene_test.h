// Scenes a user brings (`brisquel run --scene FILE.m3g`, made by brisquel-import): each is a
// test of its own, loaded as the HD test loads its town (mip-maps, vertex colours, and the
// file's lights), played for the chosen time with the file's active camera or, when it has
// none, a camera that circles the scene's bounding box at a distance that frames it, and
// counted in frames. They join the catalogue for the run that names them, with ids from
// USER_SCENE_FIRST_ID. Depends on the scene engine and the catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/test_id.h"
#include "scene/scene_context.h"

namespace brisquel {

inline constexpr int32_t USER_SCENE_OPTIONS = SCENE_MIPMAPS | SCENE_LIGHTING | SCENE_VERTEX_COLORS;
inline constexpr uint32_t USER_SCENE_DEFAULT_SECONDS = 30;
// One turn of the circling camera.
inline constexpr uint32_t USER_SCENE_TURN_MS = 20000;

struct UserScene {
    std::string path;  // the M3G file; its images are found beside it
    uint32_t durationMs = USER_SCENE_DEFAULT_SECONDS * 1000;
};

// Adds the scenes to the catalogue as tests USER_SCENE_FIRST_ID, +1, ..., named
// "Scene: <file name>"; their ids in `ids`. False with a reason when there are more than
// USER_SCENE_MAX or scenes were already added.
bool userScenesRegister(const std::vector<UserScene>& scenes, std::vector<TestId>& ids,
                        std::string& error);

// The orbit of the camera made for a scene without one: round the centre of the meshes' box,
// at a distance where the box's sphere fills the narrower field of view, a little above.
struct CircleCamera {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float distance = 10.0f;
    float height = 0.0f;
    bool framed = false;  // false when the scene had no mesh to frame
};

// Set up after the scene is loaded: a camera node (no file object) becomes the active camera,
// with a 45-degree view and near and far planes around the box; the projection is set again.
CircleCamera userSceneAddCircleCamera(SceneContext& scene);
// Moves that camera to where it is `elapsedMs` into the run (one turn per USER_SCENE_TURN_MS).
void userSceneMoveCircleCamera(SceneContext& scene, const CircleCamera& orbit, uint32_t elapsedMs);

}  // namespace brisquel
