// brisquel-import on real models that no one here made (Debian's assimp-testmodels): each is
// imported, loaded with `brisquel inspect`, its counts compared with what Assimp itself
// reports for the model (after the splits and drops the importer documents), and played for
// a few frames on the engine, headless on the fake clock.
#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "benchmarks/scene/scene_test.h"
#include "benchmarks/scene/user_scene_test.h"
#include "import_test_support.h"
#include "m3g/scene_load.h"
#include "scene/hierarchy.h"
#include "scene/scene_context.h"
#include "scene/scene_frame.h"
#include "scene/scene_setup.h"
#include "scenedata/m3gcheck.h"
#include "support/fake_clock.h"
#include "support/headless_gl.h"

namespace brisquel::testing {
namespace {

namespace fs = std::filesystem;

struct ModelCase {
    const char* file;  // under the test models' folder
    int exitStatus;    // 0 nothing lost, 1 something listed
    bool skinned;      // has a skinned mesh
    bool animated;     // has node key frames
    bool textured;     // some material's texture image came through (not a plain colour)
    // The circling camera shows it. Not so for a skin of one bone: the engine's culling
    // sphere grows only along bones below the skeleton's first branch, so it has no radius.
    bool seen = true;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.file;
}

// What Assimp says of the model, counted here on our own, with the importer's documented
// rules applied: only triangles are drawn, a vertex keeps its three strongest bone weights,
// a vertex without weights goes to the skeleton root, only supported lights and the first
// camera are written.
struct AssimpCounts {
    int nodes = 0;
    int placements = 0;  // mesh placements with triangles
    int skinnedPlacements = 0;
    std::size_t triangles = 0;
    std::size_t storedTriangles = 0;  // in the file: static meshes share their geometry
    int boneNodes = 0;  // per skinned placement: distinct bones that keep a weight, summed
    int lights = 0;
    int cameras = 0;
    bool nodeAnimation = false;
};

AssimpCounts countWithAssimp(const std::string& file) {
    AssimpCounts c;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(
        file, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                  aiProcess_ValidateDataStructure | aiProcess_FindInvalidData);
    if (scene == nullptr) {
        ADD_FAILURE() << "Assimp cannot read " << file << ": " << importer.GetErrorString();
        return c;
    }
    std::set<unsigned> storedMeshes;
    std::vector<const aiNode*> stack{scene->mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        ++c.nodes;
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            stack.push_back(node->mChildren[i]);
        }
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh& mesh = *scene->mMeshes[node->mMeshes[i]];
            std::size_t triangles = 0;
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                triangles += mesh.mFaces[f].mNumIndices == 3 ? 1 : 0;
            }
            if (triangles == 0) {
                continue;
            }
            ++c.placements;
            c.triangles += triangles;
            if (mesh.mNumBones == 0) {
                if (storedMeshes.insert(node->mMeshes[i]).second) {
                    c.storedTriangles += triangles;
                }
                continue;
            }
            c.storedTriangles += triangles;
            ++c.skinnedPlacements;
            // Per vertex, the three strongest weights; a bone counts when it keeps one.
            std::vector<std::vector<std::pair<float, unsigned>>> perVertex(mesh.mNumVertices);
            for (unsigned b = 0; b < mesh.mNumBones; ++b) {
                if (scene->mRootNode->FindNode(mesh.mBones[b]->mName) == nullptr) {
                    continue;
                }
                for (unsigned w = 0; w < mesh.mBones[b]->mNumWeights; ++w) {
                    const aiVertexWeight& vw = mesh.mBones[b]->mWeights[w];
                    if (vw.mVertexId < mesh.mNumVertices && vw.mWeight > 0.0f) {
                        perVertex[vw.mVertexId].push_back({vw.mWeight, b});
                    }
                }
            }
            std::set<std::string> kept;
            bool unweighted = false;
            for (auto& list : perVertex) {
                std::stable_sort(list.begin(), list.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
                if (list.empty()) {
                    unweighted = true;
                }
                float sum = 0.0f;
                for (std::size_t k = 0; k < list.size() && k < 3; ++k) {
                    sum += list[k].first;
                }
                for (std::size_t k = 0; k < list.size() && k < 3; ++k) {
                    // Weights that round to nothing in 1024ths bind no vertex.
                    if (list[k].first / sum * 1024.0f >= 0.5f) {
                        kept.insert(mesh.mBones[list[k].second]->mName.C_Str());
                    }
                }
            }
            if (unweighted) {
                kept.insert(std::string("\x01root"));  // the skeleton root takes them
            }
            c.boneNodes += static_cast<int>(kept.size());
        }
    }
    for (unsigned i = 0; i < scene->mNumLights; ++i) {
        const aiLightSourceType t = scene->mLights[i]->mType;
        c.lights += t == aiLightSource_DIRECTIONAL || t == aiLightSource_POINT ||
                            t == aiLightSource_SPOT || t == aiLightSource_AMBIENT
                        ? 1
                        : 0;
    }
    c.cameras = scene->mNumCameras > 0 ? 1 : 0;
    if (scene->mNumAnimations > 0) {
        for (unsigned ch = 0; ch < scene->mAnimations[0]->mNumChannels; ++ch) {
            const aiNodeAnim& a = *scene->mAnimations[0]->mChannels[ch];
            c.nodeAnimation =
                c.nodeAnimation || (scene->mRootNode->FindNode(a.mNodeName) != nullptr &&
                                    (a.mNumPositionKeys > 1 || a.mNumRotationKeys > 1));
        }
    }
    return c;
}

// A few frames of the engine on the imported scene, as `run --scene` plays it: the set-up a
// scene test makes, the circling camera when the file has none, then the clock moves and each
// frame is animated and drawn without a GL error; the last frame shows something.
void playFrames(const fs::path& scene, bool seen) {
    HeadlessGl gl(160, 120);
    ASSERT_TRUE(gl.ok());
    FakeClock clock;
    auto config = sceneTestConfigNew(USER_SCENE_OPTIONS, scene.parent_path().string() + "/",
                                     scene.filename().string(), "/", 3000, 160, 120, 0);
    auto context = sceneContextNew(*config);
    sceneTestConfigFree(std::move(config));
    context->es11 = 1;
    ASSERT_EQ(sceneContextInit(*context, &gl.graphics()), 0);
    std::optional<CircleCamera> orbit;
    if (context->cameraNode == nullptr) {
        orbit = userSceneAddCircleCamera(*context);
        EXPECT_TRUE(orbit->framed);
    }
    for (int frame = 0; frame < 4; ++frame) {
        sceneUpdate(*context, clock.now());
        if (orbit) {
            userSceneMoveCircleCamera(*context, *orbit, clock.now());
        }
        sceneRender(*context);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
        clock.advance(700);
    }
    EXPECT_EQ(context->frames, 4);
    if (orbit && seen) {
        // The circling camera frames the model, so some pixel is not the black background.
        const std::vector<uint8_t> pixels = gl.readPixels();
        int lit = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 30 ? 1 : 0;
        }
        EXPECT_GT(lit, 20) << "the circling camera shows nothing";
    }
    sceneContextFree(std::move(context));
}

class ImportModels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ImportModels, ImportsLoadsCountsAsAssimpAndPlays) {
    const ModelCase& c = GetParam();
    const fs::path model = fs::path(testModelsFolder()) / c.file;
    ASSERT_TRUE(fs::exists(model)) << model << " is missing: scripts/setup.sh installs "
                                   << "assimp-testmodels";
    TempFolder tmp;
    const fs::path scene = tmp.path() / "model.m3g";
    const ProgramOutput imported = runProgram(importProgram() + " --json '" + model.string() +
                                              "' -o '" + scene.string() + "'");
    ASSERT_EQ(imported.status, c.exitStatus) << imported.out;
    const nlohmann::json summary = nlohmann::json::parse(imported.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << imported.out;
    EXPECT_EQ(summary["dropped"].empty(), c.exitStatus == 0) << imported.out;

    const nlohmann::json info = inspect(scene.string());
    ASSERT_TRUE(info.is_object());
    ASSERT_EQ(info["result"], 0) << info.dump(1);
    for (const auto& message : info["messages"]) {
        ADD_FAILURE() << "the loader said: " << message.get<std::string>();
    }
    const AssimpCounts expected = countWithAssimp(model.string());
    const int meshes = expected.placements + summary["splitMeshes"].get<int>();
    ASSERT_EQ(info["meshes"].size(), static_cast<std::size_t>(meshes));
    EXPECT_EQ(info["droppedMeshes"], 0);
    std::size_t triangles = 0;
    int skinned = 0;
    int boneNodes = 0;
    for (const auto& m : info["meshes"]) {
        triangles += m["triangles"].get<std::size_t>();
        EXPECT_LE(m["vertices"].get<int>(), 65535);
        EXPECT_TRUE(m["texCoords"].get<bool>());
        if (m["kind"] == "skinned") {
            ++skinned;
            boneNodes += m["boneNodes"].get<int>();
        }
    }
    EXPECT_EQ(triangles, expected.triangles);
    EXPECT_EQ(skinned, expected.skinnedPlacements);
    EXPECT_EQ(skinned > 0, c.skinned);
    EXPECT_EQ(boneNodes, expected.boneNodes);
    // One node per model node, the World, each mesh, light and the active camera, and the
    // skeleton copies of the skinned meshes.
    EXPECT_EQ(info["nodes"].size(),
              static_cast<std::size_t>(expected.nodes + 1 + meshes + expected.lights +
                                       expected.cameras + summary["skeletonGroups"].get<int>()));
    EXPECT_EQ(info["lights"].size(), static_cast<std::size_t>(expected.lights));
    EXPECT_EQ(!info["camera"].is_null(), expected.cameras == 1);
    // Key frames of the model's nodes; a skinned mesh's own node holds its place with two
    // keys of the importer's (so that the engine skins it while it stands still).
    std::set<int> skinnedIds;
    for (const auto& m : info["meshes"]) {
        if (m["kind"] == "skinned") {
            skinnedIds.insert(m["id"].get<int>());
        }
    }
    bool animated = false;
    for (const auto& n : info["nodes"]) {
        const bool hold = skinnedIds.count(n["id"].get<int>()) != 0;
        EXPECT_TRUE(!hold || n["animEndMs"].get<int>() == 3600000) << n.dump();
        animated = animated || (!hold && n["animEndMs"].get<int>() > 0);
    }
    EXPECT_EQ(animated, c.animated);
    EXPECT_EQ(animated, expected.nodeAnimation);
    bool picture = false;
    for (const auto& t : info["textures"]) {
        EXPECT_EQ(t["readerResult"], 0) << t.dump();
        const int w = t["width"].get<int>();
        const int h = t["height"].get<int>();
        EXPECT_TRUE(w > 0 && w <= 1024 && (w & (w - 1)) == 0) << t.dump();
        EXPECT_TRUE(h > 0 && h <= 1024 && (h & (h - 1)) == 0) << t.dump();
        picture = picture || w > 4 || h > 4;  // plain colours are 4 x 4
    }
    EXPECT_EQ(picture, c.textured);
    // The tests' own M3G checker, which shares no code with the writer or the loader.
    const nlohmann::json checked = m3gcheck(scene.string());
    ASSERT_TRUE(checked.is_object()) << "the checker did not run";
    EXPECT_TRUE(checked["problems"].empty()) << checked["problems"].dump(1);
    EXPECT_EQ(checked["triangles"].get<std::size_t>(), expected.storedTriangles);
    const auto& types = checked["types"];
    EXPECT_EQ(types.value("Group", 0), summary["groups"].get<int>());
    EXPECT_EQ(types.value("Mesh", 0) + types.value("SkinnedMesh", 0), meshes);
    EXPECT_EQ(types.value("SkinnedMesh", 0), expected.skinnedPlacements);
    EXPECT_EQ(types.value("Light", 0), expected.lights);
    EXPECT_EQ(types.value("Camera", 0), expected.cameras);
    EXPECT_EQ(checked["externalReferences"].size(), summary["images"].size());
    int boneRecords = 0;
    for (const auto& m : info["meshes"]) {
        boneRecords += m["bones"].get<int>();
    }
    EXPECT_EQ(checked["boneReferences"].get<int>(), boneRecords);
    playFrames(scene, c.seen);
}

const ModelCase MODELS[] = {
    {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 1, false, false, true},  // mirrored wrap
    {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 0, false, false, true},
    {"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", 0, false, false, true},
    {"glTF2/simple_skin/simple_skin.gltf", 0, true, true, false},
    {"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", 1, false, false,
     false},
    {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 0, false, false, false},
    {"glTF2/cameras/Cameras.gltf", 1, false, false, false},
    {"glTF2/textureTransform/TextureTransformTest.gltf", 0, false, false, true},
    {"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", 0, false, false, true},
    {"OBJ/spider.obj", 0, false, false, true},
    {"OBJ/WusonOBJ.obj", 0, false, false, false},
    {"OBJ/cube_with_vertexcolors.obj", 0, false, false, false},
    {"Collada/duck.dae", 0, false, false, true},
    {"Collada/box_nested_animation.dae", 0, true, true, false, false},
    {"Collada/lights.dae", 1, true, false, false},
    {"Collada/teapot_instancenodes.DAE", 0, false, false, false},
    {"Collada/anims_with_full_rotations_between_keys.DAE", 0, false, true, false},
    {"FBX/animation_with_skeleton.fbx", 1, true, true, false},
    {"FBX/huesitos.fbx", 1, true, true, false},
    {"FBX/cubes_with_names.fbx", 0, false, false, false},
    {"PLY/Wuson.ply", 1, false, false, false},
    {"PLY/cube.ply", 1, false, false, false},
    {"STL/Spider_binary.stl", 0, false, false, false},
    {"X/Testwuson.X", 1, true, true, false},
    {"MD5/SimpleCube.md5mesh", 0, true, false, false},
    {"3DS/fels.3ds", 0, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(TestModels, ImportModels, ::testing::ValuesIn(MODELS),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             return caseName(info.param.file);
                         });

}  // namespace
}  // namespace brisquel::testing
