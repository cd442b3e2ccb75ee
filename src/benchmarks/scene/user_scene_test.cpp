// The user-scene family: its rows are made at run time from the command line; a test holds the
// scene context plus the circling camera's orbit.
#include "benchmarks/scene/user_scene_test.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "benchmarks/owned_scene.h"
#include "benchmarks/scene/scene_test.h"
#include "core/catalogue.h"
#include "core/test_family.h"
#include "m3g/scene_load.h"
#include "platform/registry.h"
#include "scene/scene_frame.h"
#include "scene/scene_setup.h"

namespace brisquel {
namespace {

// What the run's rows point at; filled once, before the run, and never moved afterwards.
struct UserSceneTable {
    std::vector<UserScene> scenes;
    // Owns the characters that the rows point at through c_str(), so these strings must not be
    // moved or changed once the rows exist.
    std::vector<std::string> names;
    std::vector<CatalogueEntry> rows;
    TestFamily family;
    bool registered = false;
};

// A local static is built on first use, which makes it independent of the order of static
// initialisation, and it stays in place for the rest of the program.
UserSceneTable& table() {
    static UserSceneTable t;
    return t;
}

// The scene and, when the file has no camera, the orbit of the one made for it.
class UserSceneTest {
  public:
    UserSceneTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    int32_t update(uint32_t elapsedMs);
    void render();
    std::unique_ptr<TestResult> finish();

  private:
    OwnedScene scene_;  // null for an id without a scene in this run
    std::optional<CircleCamera> orbit_;
};

// Finds the scene by its index, the id minus USER_SCENE_FIRST_ID. A null environment, a foreign id
// or an index past the table leaves scene_ null, which init reports as a failure.
UserSceneTest::UserSceneTest(TestId id, const RunEnvironment* env) {
    const UserSceneTable& t = table();
    if (env == nullptr || !isUserSceneTest(id) ||
        static_cast<size_t>(id - USER_SCENE_FIRST_ID) >= t.scenes.size()) {
        return;
    }
    const UserScene& scene = t.scenes[static_cast<size_t>(id - USER_SCENE_FIRST_ID)];
    const std::filesystem::path path(scene.path);
    std::string folder = path.parent_path().string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    auto config = sceneTestConfigNew(USER_SCENE_OPTIONS, folder, path.filename().string(),
                                     env->programFolder, static_cast<int32_t>(scene.durationMs),
                                     env->screenWidth, env->screenHeight, env->reserved);
    scene_ = ownScene(sceneContextNew(*config));
    sceneTestConfigFree(std::move(config));
    scene_->portrait = 0;  // as HD: never turned
    // Set for every user scene; there is no second id for an ES 1.0 form.
    scene_->es11 = 1;
    scene_->testId = id;
}

int32_t UserSceneTest::init(GraphicsContext* graphics) {
    if (!scene_) {
        return 1;  // as for a scene file that cannot be opened: there is none
    }
    const int32_t result = sceneContextInit(*scene_, graphics);
    // Waits for a successful set-up, because the camera is fitted around the loaded meshes. A
    // scene with its own camera keeps it, and orbit_ stays empty.
    if (result == 0 && scene_->cameraNode == nullptr) {
        orbit_ = userSceneAddCircleCamera(*scene_);
    }
    return result;
}

int32_t UserSceneTest::update(uint32_t elapsedMs) {
    const int32_t more = sceneUpdate(*scene_, elapsedMs);
    // Moves the camera after sceneUpdate, which runs over the transform list that also holds the
    // camera node, so the orbit has the last word on its matrix.
    if (orbit_) {
        userSceneMoveCircleCamera(*scene_, *orbit_, elapsedMs);
    }
    return more;
}

void UserSceneTest::render() {
    sceneRender(*scene_);
}

std::unique_ptr<TestResult> UserSceneTest::finish() {
    return sceneTestFinish(*scene_);
}

const TestOperations UserSceneTestOperations = FamilyOperations<UserSceneTest>;

void grow(float lo[3], float hi[3], float x, float y, float z) {
    const float p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], p[i]);
        hi[i] = std::max(hi[i], p[i]);
    }
}

float toFloat(Fixed v) {
    return static_cast<float>(v) / 65536.0f;
}

// The clamp keeps the product within 32 bits: 32767 x 65536 is 2147418112, just below the limit. A
// value of 40000 becomes 32767, and 1.5 becomes 98304.
Fixed toFixed(float v) {
    return static_cast<Fixed>(std::lround(std::clamp(v, -32767.0f, 32767.0f) * 65536.0f));
}

}  // namespace

bool userScenesRegister(const std::vector<UserScene>& scenes, std::vector<TestId>& ids,
                        std::string& error) {
    UserSceneTable& t = table();
    // Works once per process: a second call would replace strings and rows that are already
    // pointed at.
    if (t.registered) {
        error = "the scenes of this run are already in the catalogue";
        return false;
    }
    if (scenes.size() > static_cast<size_t>(USER_SCENE_MAX)) {
        error = "at most " + std::to_string(USER_SCENE_MAX) + " --scene files in one run";
        return false;
    }
    t.scenes = scenes;
    // The space is reserved up front and the names are finished in a loop of their own, so no
    // reallocation moves a string after a row has taken its c_str().
    t.names.reserve(scenes.size());
    t.rows.reserve(scenes.size());
    for (size_t i = 0; i < scenes.size(); ++i) {
        t.names.push_back("Scene: " + std::filesystem::path(scenes[i].path).filename().string());
    }
    for (size_t i = 0; i < scenes.size(); ++i) {
        const TestId id = USER_SCENE_FIRST_ID + static_cast<TestId>(i);
        t.rows.push_back({id, t.names[i].c_str(), scenes[i].durationMs, &UserSceneTestOperations});
        // Appended, so ids that the caller already holds stay in front.
        ids.push_back(id);
    }
    t.family.rows = t.rows;
    // Set even for an empty list: nothing reaches the registry then, but a later call is still
    // refused.
    t.registered = true;
    if (!t.rows.empty()) {
        Registry<TestFamily>::add(t.family);
    }
    return true;
}

// Fits a camera around the loaded meshes in three steps: a box around them, a sphere around the
// box, then a distance at which the sphere fits the view. It adds the camera node to the scene and
// returns the orbit, which the caller keeps for later moves.
CircleCamera userSceneAddCircleCamera(SceneContext& scene) {
    // The box of every mesh where it stands at the start: static meshes are in world space
    // already, moving ones are placed by their node, skinned ones by their bind pose (or their
    // culling sphere when the pose has gone).
    float lo[3] = {1e30f, 1e30f, 1e30f};
    // The box starts inside out, so the first point given to grow sets both ends.
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (const auto& mesh : scene.meshes.meshes) {
        if (mesh->kind == MESH_SKINNED && !mesh->restPositions.empty()) {
            // The bind pose, in world space: tighter than the culling sphere.
            for (size_t v = 0; v + 2 < mesh->restPositions.size(); v += 3) {
                grow(lo, hi, toFloat(mesh->restPositions[v]), toFloat(mesh->restPositions[v + 1]),
                     toFloat(mesh->restPositions[v + 2]));
            }
            any = true;
            continue;
        }
        if (mesh->kind == MESH_SKINNED) {
            // A skinned mesh with neither a bind pose nor a sphere centre has no known place and
            // is left out of the box.
            if (mesh->sphere.centre == nullptr) {
                continue;
            }
            const Mat4& c = *mesh->sphere.centre;
            const float r = toFloat(mesh->sphere.radius);
            // Elements 12 to 14 hold the translation. Adding the two opposite corners of the cube
            // around the sphere is enough to cover it.
            grow(lo, hi, toFloat(c[12]) - r, toFloat(c[13]) - r, toFloat(c[14]) - r);
            grow(lo, hi, toFloat(c[12]) + r, toFloat(c[13]) + r, toFloat(c[14]) + r);
            any = true;
            continue;
        }
        const Vec3& a = mesh->box.min;
        const Vec3& b = mesh->box.max;
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of corner choose between minimum and maximum: corner 5, binary 101,
            // takes the maximum x, the minimum y and the maximum z. A moving mesh needs all eight,
            // since a rotation can make any of them the outermost.
            const float x = toFloat((corner & 1) != 0 ? b.x : a.x);
            const float y = toFloat((corner & 2) != 0 ? b.y : a.y);
            const float z = toFloat((corner & 4) != 0 ? b.z : a.z);
            if (mesh->kind == MESH_MOVING && mesh->node != nullptr) {
                const Mat4& m = mesh->node->world;
                grow(lo, hi,
                     toFloat(m[0]) * x + toFloat(m[4]) * y + toFloat(m[8]) * z + toFloat(m[12]),
                     toFloat(m[1]) * x + toFloat(m[5]) * y + toFloat(m[9]) * z + toFloat(m[13]),
                     toFloat(m[2]) * x + toFloat(m[6]) * y + toFloat(m[10]) * z + toFloat(m[14]));
            } else {
                grow(lo, hi, x, y, z);
            }
        }
        any = true;
    }
    CircleCamera orbit;
    orbit.framed = any;
    float radius = 5.0f;
    if (any) {
        for (int i = 0; i < 3; ++i) {
            orbit.centre[i] = (lo[i] + hi[i]) * 0.5f;
        }
        const float dx = hi[0] - lo[0];
        const float dy = hi[1] - lo[1];
        const float dz = hi[2] - lo[2];
        // Half the diagonal of the box, so a box of 6 x 8 x 0 gives 5. The lower limit keeps the
        // orbit from shrinking to nothing when the meshes cover a single point.
        radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 0.01f);
    }
    // The bounding sphere fits the narrower of the two fields of view, with a margin.
    const float fovY = 45.0f;
    // A height of 0 would divide by zero, so the view is then taken as square.
    const float aspect = scene.height > 0 ? static_cast<float>(scene.width) / scene.height : 1.0f;
    const float halfY = fovY * 0.5f * 3.14159265f / 180.0f;
    const float halfX = std::atan(std::tan(halfY) * aspect);
    // A sphere touches the edges of the view at radius / sin(half angle). In a square view the
    // half angle is 22.5 degrees, so a radius of 5 gives 1.1 x 5 / 0.383, about 14.4. On an
    // upright screen halfX is smaller and moves the camera further away.
    orbit.distance = 1.1f * radius / std::sin(std::min(halfX, halfY));
    orbit.height = 0.35f * radius;
    scene.camera.fovY = fovY;
    scene.camera.aspect = aspect;
    // The planes leave half a radius of room on both sides of the sphere, which covers the
    // slightly longer distance of the raised eye. For radius 5 and distance 14.4 they lie at about
    // 6.9 and 21.9.
    scene.camera.near = std::max(orbit.distance - 1.5f * radius, 0.01f * radius);
    scene.camera.far = orbit.distance + 1.5f * radius;
    auto node = transformNew();
    node->id = 0;  // no file object
    // The list takes over the node, and cameraNode refers to what the list returns.
    scene.cameraNode = transformListAdd(scene.transforms, std::move(node));
    scene.cameraId = 0;
    // Places the camera for time 0, so the node has a valid matrix before the first update.
    userSceneMoveCircleCamera(scene, orbit, 0);
    sceneSetProjection(scene);
    return orbit;
}

void userSceneMoveCircleCamera(SceneContext& scene, const CircleCamera& orbit, uint32_t elapsedMs) {
    if (scene.cameraNode == nullptr) {
        return;
    }
    // The remainder is taken in whole milliseconds before the conversion to float, so a long run
    // loses no precision. The eye starts on the +Z side of the centre and reaches +X after a
    // quarter turn.
    const float angle = 6.2831853f * static_cast<float>(elapsedMs % USER_SCENE_TURN_MS) /
                        static_cast<float>(USER_SCENE_TURN_MS);
    const float eye[3] = {orbit.centre[0] + orbit.distance * std::sin(angle),
                          orbit.centre[1] + orbit.height,
                          orbit.centre[2] + orbit.distance * std::cos(angle)};
    // The camera looks down its -Z axis: Z points from the centre to the eye.
    float z[3] = {eye[0] - orbit.centre[0], eye[1] - orbit.centre[1], eye[2] - orbit.centre[2]};
    const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& v : z) {
        v /= zl;
    }
    float x[3] = {z[2], 0.0f, -z[0]};  // (0, 1, 0) x Z
    // The camera stands much further out than up, so Z is not vertical and X has a length to
    // divide by.
    const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= xl;
    x[2] /= xl;
    // Z x X; both are unit vectors at right angles, so Y needs no scaling of its own.
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                        z[0] * x[1] - z[1] * x[0]};
    Mat4& w = scene.cameraNode->world;
    for (int i = 0; i < 3; ++i) {
        // The matrix is stored by columns: X, Y and Z fill the first three and the eye position
        // the fourth.
        w[static_cast<size_t>(i)] = toFixed(x[i]);
        w[static_cast<size_t>(4 + i)] = toFixed(y[i]);
        w[static_cast<size_t>(8 + i)] = toFixed(z[i]);
        w[static_cast<size_t>(12 + i)] = toFixed(eye[i]);
    }
    w[3] = w[7] = w[11] = 0;
    w[15] = 65536;
    // Local and world are kept equal, so either matrix gives the same camera placement.
    scene.cameraNode->local = w;
}

}  // namespace brisquel
