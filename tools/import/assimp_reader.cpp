// Assimp's post-processing does the heavy lifting (triangles, shared vertices, generated
// normals and texture coordinates, baked texture transforms, validation); this file copies
// its scene into the importer's model and counts what the engine cannot take.
#include "assimp_reader.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <exception>
#include <map>
#include <new>

#include "image_decode.h"

namespace brisquel::importer {
namespace {

// Names from the model, made safe to print: control characters become '?'.
std::string printable(const std::string& text) {
    // At most 200 bytes are kept, so a huge name cannot flood the report. The loop variable is
    // unsigned because a signed char from 0x80 up would be negative, fall below 0x20 and turn
    // UTF-8 letters into '?'.
    std::string out;
    for (unsigned char c : text.substr(0, 200)) {
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    return out;
}

// Assimp's letters are rows and its digits columns, so a4, b4 and c4 hold the translation. They
// land in column 3 of the result with no transposing.
Mat4d matrix(const aiMatrix4x4& a) {
    Mat4d m;
    const float rows[4][4] = {{a.a1, a.a2, a.a3, a.a4},
                              {a.b1, a.b2, a.b3, a.b4},
                              {a.c1, a.c2, a.c3, a.c4},
                              {a.d1, a.d2, a.d3, a.d4}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m.at(r, c) = rows[r][c];
        }
    }
    return m;
}

V3 vec(const aiVector3D& v) {
    return {v.x, v.y, v.z};
}

// Copies one scene into one model. The steps share model_, byName_ and triangleMesh_, which
// earlier steps fill for later ones, so they work only in the order run() calls them.
class Reader {
  public:
    Reader(const aiScene& scene, const TextureLookup& textures, DropList& drops)
        : scene_(scene), textures_(textures), drops_(drops) {}
    // To be called once per Reader, since it moves the finished model out.
    ImportModel run();

  private:
    void nodes();
    void meshes();
    void materials();
    void animation();
    void cameras();
    void lights();
    // Gives nothing when the image cannot be had, after noting the reason in the drop list.
    std::optional<ImportImage> texture(const aiString& path, const std::string& material);
    int nodeNamed(const aiString& name, bool& found) const;

    // These three are borrowed, not owned: the scene belongs to the Assimp importer in readModel,
    // which must outlive the Reader.
    const aiScene& scene_;
    const TextureLookup& textures_;
    DropList& drops_;
    ImportModel model_;
    // Node name to index in model_.nodes; filled by nodes() and read for bones, animation
    // channels, cameras and lights.
    std::map<std::string, int> byName_;
    std::vector<int> triangleMesh_;  // Assimp mesh -> model mesh, -1 when it has no triangles
};

// An unknown name gives 0, the root, with found set to false. Bones and animation channels test
// found and drop the item; cameras and lights ignore it and so end up on the root.
int Reader::nodeNamed(const aiString& name, bool& found) const {
    const auto it = byName_.find(std::string(name.C_Str()));
    found = it != byName_.end();
    return found ? it->second : 0;
}

// Uses its own stack instead of recursion, so a very deep hierarchy cannot exhaust the call stack.
void Reader::nodes() {
    // Depth first, so every parent comes before its children.
    struct Item {
        const aiNode* node;
        int parent;
    };
    std::vector<Item> stack{{scene_.mRootNode, -1}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        // Taken before the push_back below, so it is the place the new node will have.
        const int index = static_cast<int>(model_.nodes.size());
        ImportNode n;
        n.name = item.node->mName.C_Str();
        n.parent = item.parent;
        n.local = item.parent < 0 ? matrix(item.node->mTransformation)
                                  : matrix(item.node->mTransformation);
        model_.nodes.push_back(n);
        // The parent is already stored, because a child goes on the stack only after its parent
        // has received an index.
        if (item.parent >= 0) {
            model_.nodes[static_cast<std::size_t>(item.parent)].children.push_back(index);
        }
        byName_.emplace(n.name, index);  // the first node of a name wins, as Assimp's lookup
        for (unsigned m = 0; m < item.node->mNumMeshes; ++m) {
            // For now this holds Assimp's mesh number; meshes() changes it to the model's own. A
            // mesh used by two nodes gives two instances.
            model_.instances.push_back({static_cast<int>(item.node->mMeshes[m]), index});
        }
        // Pushed last to first so that they are popped in their original order: three children go
        // on as 2, 1, 0 and come off as 0, 1, 2. Testing before the decrement lets the unsigned
        // counter stop at zero.
        for (unsigned c = item.node->mNumChildren; c-- > 0;) {
            stack.push_back({item.node->mChildren[c], index});
        }
    }
}

// Copies the meshes that have triangles, then renumbers the instances nodes() recorded. The
// counters below, apart from those for faces and bones, count meshes: one with three
// texture-coordinate sets adds 1.
void Reader::meshes() {
    int pointsAndLines = 0;
    int secondUvSets = 0;
    int secondColorSets = 0;
    int morphMeshes = 0;
    int unknownBones = 0;
    // A mesh keeps its -1 when the loop below skips it.
    triangleMesh_.assign(scene_.mNumMeshes, -1);
    for (unsigned i = 0; i < scene_.mNumMeshes; ++i) {
        const aiMesh& in = *scene_.mMeshes[i];
        ImportMesh out;
        out.name = in.mName.C_Str();
        out.material = static_cast<int>(in.mMaterialIndex);
        for (unsigned f = 0; f < in.mNumFaces; ++f) {
            const aiFace& face = in.mFaces[f];
            // Polygons were already split by aiProcess_Triangulate, so a face without three
            // indices is a point or a line.
            if (face.mNumIndices == 3) {
                out.indices.insert(out.indices.end(), face.mIndices, face.mIndices + 3);
            } else {
                ++pointsAndLines;
            }
        }
        // Leaves before the mesh is given a number, and before its extra sets and bones are
        // counted.
        if (out.indices.empty()) {
            continue;
        }
        // The vertices are copied in full and in order, so the face indices and the bones' vertex
        // numbers stay valid as they are.
        out.positions.reserve(in.mNumVertices);
        for (unsigned v = 0; v < in.mNumVertices; ++v) {
            out.positions.push_back(vec(in.mVertices[v]));
        }
        // Normals, texture coordinates and colours are each either left empty or exactly as long
        // as the positions.
        if (in.HasNormals()) {
            for (unsigned v = 0; v < in.mNumVertices; ++v) {
                out.normals.push_back(vec(in.mNormals[v]));
            }
        }
        // A set with a single component is treated as no set at all; run() counts such a mesh if
        // its material has a texture.
        if (in.HasTextureCoords(0) && in.mNumUVComponents[0] >= 2) {
            for (unsigned v = 0; v < in.mNumVertices; ++v) {
                // Assimp puts v = 0 at the bottom (FlipUVs turned that round): 0 is the top row.
                out.uvs.push_back({in.mTextureCoords[0][v].x, in.mTextureCoords[0][v].y});
            }
        }
        secondUvSets += in.GetNumUVChannels() > 1 ? 1 : 0;
        if (in.HasVertexColors(0)) {
            for (unsigned v = 0; v < in.mNumVertices; ++v) {
                const aiColor4D& c = in.mColors[0][v];
                // Clamps to 0..1 and then rounds: 0.5 gives 127.5 and so 128, and 1.7 gives 255.
                // Infinities and NaN become 255 before std::lround sees them, as its result for
                // those is unspecified.
                auto byte = [](float x) {
                    return static_cast<std::uint8_t>(
                        std::isfinite(x) ? std::lround(std::fmin(std::fmax(x, 0.0f), 1.0f) * 255.0f)
                                         : 255);
                };
                out.colors.push_back({byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
            }
        }
        secondColorSets += in.GetNumColorChannels() > 1 ? 1 : 0;
        morphMeshes += in.mNumAnimMeshes > 0 ? 1 : 0;
        for (unsigned b = 0; b < in.mNumBones; ++b) {
            const aiBone& bone = *in.mBones[b];
            bool found = false;
            ImportBone ob;
            ob.node = nodeNamed(bone.mName, found);
            if (!found) {
                // The bone has to be skipped here, because nodeNamed returned 0 and its vertices
                // would otherwise follow the root.
                ++unknownBones;
                continue;
            }
            ob.offset = matrix(bone.mOffsetMatrix);
            for (unsigned w = 0; w < bone.mNumWeights; ++w) {
                ob.weights.push_back({bone.mWeights[w].mVertexId, bone.mWeights[w].mWeight});
            }
            out.bones.push_back(std::move(ob));
        }
        // Taken before the push_back, so it is the new mesh's index. If mesh 0 holds only lines,
        // meshes 0, 1 and 2 map to -1, 0 and 1.
        triangleMesh_[i] = static_cast<int>(model_.meshes.size());
        model_.meshes.push_back(std::move(out));
    }
    drops_.add("%d points and lines: dropped (the engine draws triangles)", pointsAndLines);
    drops_.add("%d meshes had a second texture-coordinate set: only the first was kept",
               secondUvSets);
    drops_.add("%d meshes had a second vertex-colour set: only the first was kept",
               secondColorSets);
    drops_.add("%d meshes had morph targets: only the base shape was kept", morphMeshes);
    drops_.add("%d bones named no node: their weights were dropped", unknownBones);
    // Placements of meshes without triangles go; the others follow the new numbering.
    std::vector<MeshInstance> kept;
    // This needs the finished table, so it comes after the loop. With the mapping -1, 0, 1, an
    // instance of mesh 2 on node 5 becomes mesh 1 on node 5, and an instance of mesh 0 disappears.
    for (const MeshInstance& inst : model_.instances) {
        const int m = triangleMesh_[static_cast<std::size_t>(inst.mesh)];
        if (m >= 0) {
            kept.push_back({m, inst.node});
        }
    }
    model_.instances = std::move(kept);
}

// Looks for the image inside the model first and then among the files. The branches that fail
// leave the image's width at 0 and put the reason in error, so one check at the end handles them
// together.
std::optional<ImportImage> Reader::texture(const aiString& path, const std::string& material) {
    const std::string name = path.C_Str();
    std::string error;
    ImportImage image;
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(name.c_str())) {
        // A height of 0 is Assimp's sign for a compressed image held in memory; mWidth is then its
        // size in bytes, not in pixels.
        if (embedded->mHeight == 0) {
            image = decodeImage(reinterpret_cast<const std::uint8_t*>(embedded->pcData),
                                embedded->mWidth, error);
        } else if (embedded->mWidth > static_cast<unsigned>(DECODE_MAX_SIDE) ||
                   embedded->mHeight > static_cast<unsigned>(DECODE_MAX_SIDE)) {
            // The sides are compared before memory is set aside for the pixels; a side of exactly
            // DECODE_MAX_SIDE is still accepted.
            error = "embedded image too large";
        } else {
            image.width = static_cast<int>(embedded->mWidth);
            image.height = static_cast<int>(embedded->mHeight);
            image.channels = 4;
            // Widened before multiplying, so the product is not computed in int.
            const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
            image.pixels.resize(n * 4);
            for (std::size_t i = 0; i < n; ++i) {
                const aiTexel& t = embedded->pcData[i];
                // An aiTexel lies in memory as blue, green, red, alpha. Copying by member name
                // gives the RGBA order wanted here, where a plain memory copy would swap red and
                // blue.
                image.pixels[i * 4 + 0] = t.r;
                image.pixels[i * 4 + 1] = t.g;
                image.pixels[i * 4 + 2] = t.b;
                image.pixels[i * 4 + 3] = t.a;
            }
        }
    } else if (!name.empty() && name[0] == '*') {
        // A star and a number is how Assimp refers to an embedded image. Without this branch such
        // a name would be looked up as a file.
        error = "names an embedded image the model does not have";
    } else {
        const TextureFile file = readTextureFile(name, textures_);
        if (!file.error.empty()) {
            error = file.error;
        } else {
            image = decodeImage(file.bytes.data(), file.bytes.size(), error);
        }
    }
    if (image.width == 0) {
        // Both names come from the model, so they pass through printable() before they are
        // reported.
        drops_.note("texture " + printable(name) + " of material " + printable(material) + ": " +
                    error + "; the material's plain colour was used");
        return std::nullopt;
    }
    return image;
}

// Adds one material for each of Assimp's, in the same order, so the material numbers already
// stored in the meshes stay right.
void Reader::materials() {
    int secondTextures = 0;
    int otherUvSet = 0;
    int mirrored = 0;
    int twoSided = 0;
    std::map<aiTextureType, int> otherMaps;
    for (unsigned i = 0; i < scene_.mNumMaterials; ++i) {
        const aiMaterial& in = *scene_.mMaterials[i];
        ImportMaterial out;
        aiString name;
        if (in.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
            out.name = name.C_Str();
        }
        aiColor4D color(1.0f, 1.0f, 1.0f, 1.0f);
        // The base colour is preferred and brings its own alpha; the diffuse colour has none and
        // gets 1. With neither, the material stays white.
        if (in.Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS) {
            aiColor3D diffuse(1.0f, 1.0f, 1.0f);
            if (in.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
                color = aiColor4D(diffuse.r, diffuse.g, diffuse.b, 1.0f);
            }
        }
        float opacity = 1.0f;
        if (in.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity)) {
            color.a *= opacity;
        }
        out.diffuse = {color.r, color.g, color.b, color.a};
        // Brings the values into 0..1: -0.2 becomes 0 and 3 becomes 1. The finite test comes first
        // because std::fmax(NaN, 0.0) is 0, which would turn a broken value black instead of full.
        for (double& c : out.diffuse) {
            c = std::isfinite(c) ? std::fmin(std::fmax(c, 0.0), 1.0) : 1.0;
        }
        int twoSidedFlag = 0;
        // The flag is counted for the report and not stored in the material.
        if (in.Get(AI_MATKEY_TWOSIDED, twoSidedFlag) == AI_SUCCESS && twoSidedFlag != 0) {
            ++twoSided;
        }
        // The colour texture: glTF's base colour, else the classic diffuse map.
        aiTextureType type = in.GetTextureCount(aiTextureType_BASE_COLOR) > 0
                                 ? aiTextureType_BASE_COLOR
                                 : aiTextureType_DIFFUSE;
        if (in.GetTextureCount(type) > 0) {
            aiString path;
            // These starting values stand when the material does not say: the first coordinate
            // set, repeated both ways.
            unsigned uvIndex = 0;
            aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
            // An empty name names no image: the material simply has none.
            if (in.GetTexture(type, 0, &path, nullptr, &uvIndex, nullptr, nullptr, modes) ==
                    AI_SUCCESS &&
                path.length > 0) {
                out.textureName = path.C_Str();
                // The name is kept even when no image comes back, so the material can have a
                // textureName with no texture.
                out.texture = texture(path, out.name);
                otherUvSet += uvIndex > 0 ? 1 : 0;
                // Whatever is not Clamp is written as Repeat, which covers Assimp's decal mode as
                // well as mirroring.
                out.wrapS = modes[0] == aiTextureMapMode_Clamp ? Wrap::Clamp : Wrap::Repeat;
                out.wrapT = modes[1] == aiTextureMapMode_Clamp ? Wrap::Clamp : Wrap::Repeat;
                // A material mirrored in both directions still counts once.
                mirrored +=
                    modes[0] == aiTextureMapMode_Mirror || modes[1] == aiTextureMapMode_Mirror ? 1
                                                                                               : 0;
            }
            secondTextures += in.GetTextureCount(type) > 1 ? 1 : 0;
        }
        // Starting at SPECULAR leaves out the types before it, NONE and DIFFUSE. The colour types
        // are excluded again by name, because BASE_COLOR lies inside the range.
        for (int t = aiTextureType_SPECULAR; t <= AI_TEXTURE_TYPE_MAX; ++t) {
            const auto other = static_cast<aiTextureType>(t);
            if (other != type && other != aiTextureType_BASE_COLOR &&
                other != aiTextureType_DIFFUSE && in.GetTextureCount(other) > 0) {
                // Adds one per material and type, so a material with a normal map and an emissive
                // map adds 2 to the total below, however many textures it has of either.
                ++otherMaps[other];
            }
        }
        model_.materials.push_back(std::move(out));
    }
    // Guarantees that material 0 exists, which run() relies on when it redirects a bad material
    // number.
    if (model_.materials.empty()) {
        model_.materials.push_back({});
    }
    drops_.add("%d materials had more than one colour texture: only the first was kept",
               secondTextures);
    drops_.add("%d materials used a second texture set: only the first was kept", otherUvSet);
    drops_.add("%d materials had mirrored texture wrapping: written as repeat", mirrored);
    drops_.add("%d materials are two-sided: the engine draws front faces only", twoSided);
    int maps = 0;
    for (const auto& [type, count] : otherMaps) {
        maps += count;
    }
    drops_.add("%d normal, specular, emissive and other maps (not colour textures): dropped", maps);
}

// Converts the first animation to milliseconds. With no animation in the scene it returns early
// and leaves the model's own at its default.
void Reader::animation() {
    if (scene_.mNumAnimations == 0) {
        return;
    }
    drops_.add("%d more animations: only the first was kept",
               static_cast<int>(scene_.mNumAnimations) - 1);
    const aiAnimation& in = *scene_.mAnimations[0];
    // A rate of 0 means that the file gave none. At the assumed 25 ticks a second a tick lasts 40
    // ms, so 50 ticks become 2000 ms.
    const double ticks = in.mTicksPerSecond > 0.0 ? in.mTicksPerSecond : 25.0;
    const double msPerTick = 1000.0 / ticks;
    ImportAnimation out;
    out.name = in.mName.C_Str();
    out.durationMs = in.mDuration * msPerTick;
    int unknown = 0;
    int scaled = 0;
    for (unsigned c = 0; c < in.mNumChannels; ++c) {
        const aiNodeAnim& ch = *in.mChannels[c];
        bool found = false;
        NodeTrack track;
        track.node = nodeNamed(ch.mNodeName, found);
        if (!found) {
            // Without this skip the channel would move the root, since 0 is what nodeNamed returns
            // for an unknown name.
            ++unknown;
            continue;
        }
        // Position and rotation keys have their own counts and times, so they are copied as
        // separate lists and not paired up.
        for (unsigned k = 0; k < ch.mNumPositionKeys; ++k) {
            track.positions.push_back(
                {ch.mPositionKeys[k].mTime * msPerTick, vec(ch.mPositionKeys[k].mValue)});
        }
        for (unsigned k = 0; k < ch.mNumRotationKeys; ++k) {
            // aiQuaternion declares w first, while the track wants it last, so the parts are
            // passed by name.
            const aiQuaternion& q = ch.mRotationKeys[k].mValue;
            track.rotations.push_back(
                {ch.mRotationKeys[k].mTime * msPerTick, {q.x, q.y, q.z, q.w}});
        }
        // The engine plays no scale keys; only a scale that changes is a loss.
        for (unsigned k = 1; k < ch.mNumScalingKeys; ++k) {
            // Compared with the first key and not with 1, so a constant scale of 2 is not
            // reported. The break makes a node count once, however many of its keys differ.
            const aiVector3D d = ch.mScalingKeys[k].mValue - ch.mScalingKeys[0].mValue;
            if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) > 1e-4f) {
                ++scaled;
                break;
            }
        }
        out.tracks.push_back(std::move(track));
    }
    drops_.add("%d animation channels named no node: dropped", unknown);
    drops_.add("%d nodes had scale keys: dropped (the engine animates translation and rotation)",
               scaled);
    drops_.add("%d mesh and morph animation channels: dropped",
               static_cast<int>(in.mNumMeshChannels + in.mNumMorphMeshChannels));
    model_.animation = std::move(out);
}

// Assimp ties a camera to the node of the same name, and its position, target and up vector are
// relative to that node; they are copied without applying the node's transform.
void Reader::cameras() {
    int orthographic = 0;
    for (unsigned i = 0; i < scene_.mNumCameras; ++i) {
        const aiCamera& in = *scene_.mCameras[i];
        ImportCamera out;
        bool found = false;
        out.name = in.mName.C_Str();
        out.node = nodeNamed(in.mName, found);
        out.position = vec(in.mPosition);
        out.lookAt = vec(in.mLookAt);
        out.up = vec(in.mUp);
        // Importers fill the horizontal angle as the whole angle; the engine wants the
        // vertical one.
        const double aspect = in.mAspect > 0.0f ? in.mAspect : 1.0;
        // The fallback is 45 degrees in radians. As an example of the conversion, 90 degrees
        // across at an aspect of 16/9 gives 2 * atan(1 / 1.778), about 58.7 degrees vertically.
        const double horizontal = in.mHorizontalFOV > 0.0f ? in.mHorizontalFOV : 0.785398;
        out.fovYDegrees = 2.0 * std::atan(std::tan(horizontal / 2.0) / aspect) * 180.0 / M_PI;
        out.nearPlane = in.mClipPlaneNear > 0.0f ? in.mClipPlaneNear : 0.1;
        // Compared with the near plane chosen just above, so the far plane always ends up beyond
        // it. If both are missing they become 0.1 and 1000.
        out.farPlane = in.mClipPlaneFar > out.nearPlane ? in.mClipPlaneFar : out.nearPlane * 1e4;
        orthographic += in.mOrthographicWidth > 0.0f ? 1 : 0;
        model_.cameras.push_back(out);
    }
    drops_.add("%d orthographic cameras: written as perspective", orthographic);
}

// Lights are tied to nodes by name, as cameras are, and their position and direction are copied
// relative to that node.
void Reader::lights() {
    int area = 0;
    for (unsigned i = 0; i < scene_.mNumLights; ++i) {
        const aiLight& in = *scene_.mLights[i];
        ImportLight out;
        bool found = false;
        out.name = in.mName.C_Str();
        out.node = nodeNamed(in.mName, found);
        out.position = vec(in.mPosition);
        out.direction = vec(in.mDirection);
        // An ambient light has its colour in a separate Assimp field; the other kinds use the
        // diffuse one. The values are not clamped, so a strong light may go above 1.
        const aiColor3D& c =
            in.mType == aiLightSource_AMBIENT ? in.mColorAmbient : in.mColorDiffuse;
        out.color = {c.r, c.g, c.b};
        out.attenuationConstant = in.mAttenuationConstant;
        out.attenuationLinear = in.mAttenuationLinear;
        out.attenuationQuadratic = in.mAttenuationQuadratic;
        out.outerConeRadians = in.mAngleOuterCone;
        switch (in.mType) {
            case aiLightSource_DIRECTIONAL:
                out.kind = LightKind::Directional;
                break;
            case aiLightSource_POINT:
                out.kind = LightKind::Point;
                break;
            case aiLightSource_SPOT:
                out.kind = LightKind::Spot;
                break;
            case aiLightSource_AMBIENT:
                out.kind = LightKind::Ambient;
                break;
            default:
                ++area;
                // Inside the switch this continues the for loop, so the light is counted but does
                // not reach the push_back below.
                continue;
        }
        model_.lights.push_back(out);
    }
    drops_.add("%d area and undefined lights: dropped", area);
}

// The order matters: nodes() supplies the names and instances that meshes() uses, and the material
// numbers can be checked only once both meshes and materials exist.
ImportModel Reader::run() {
    nodes();
    meshes();
    materials();
    for (ImportMesh& mesh : model_.meshes) {
        // Material 0 is sure to exist, because materials() adds a default one to an empty list.
        if (mesh.material < 0 || mesh.material >= static_cast<int>(model_.materials.size())) {
            mesh.material = 0;
        }
    }
    int textureWithoutUv = 0;
    for (const ImportMesh& mesh : model_.meshes) {
        const ImportMaterial& mat = model_.materials[static_cast<std::size_t>(mesh.material)];
        // Has to follow the correction above, which makes the index valid. A texture that failed
        // to load does not count, as its material falls back to a plain colour.
        textureWithoutUv += mat.texture && mesh.uvs.empty() ? 1 : 0;
    }
    drops_.add("%d textured meshes had no texture coordinates: their texture shows one texel",
               textureWithoutUv);
    animation();
    cameras();
    lights();
    // A member is not moved implicitly on return, so without std::move the whole model would be
    // copied.
    return std::move(model_);
}

}  // namespace

// Reports failure through the result and not by throwing: ok is set only after run() has returned,
// and exceptions derived from std::exception become the error text.
ReadResult readModel(const std::filesystem::path& file, const TextureLookup& textures,
                     DropList& drops) {
    ReadResult result;
    try {
        // Owns the scene and frees it at the end of this block. The Reader lives in the same
        // block, and the model it returns holds copies.
        Assimp::Importer importer;
        // Points and lines are kept apart (and counted), never turned into triangles.
        const unsigned flags =
            aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
            aiProcess_GenSmoothNormals | aiProcess_GenUVCoords | aiProcess_TransformUVCoords |
            aiProcess_FlipUVs | aiProcess_ValidateDataStructure | aiProcess_FindInvalidData;
        const aiScene* scene = importer.ReadFile(file.string(), flags);
        if (scene == nullptr || scene->mRootNode == nullptr) {
            result.error = importer.GetErrorString();
            // A scene without a root node can arrive with no message from Assimp, and the caller
            // should still have something to show.
            if (result.error.empty()) {
                result.error = "the model holds no scene";
            }
            return result;
        }
        // Noted when there are no meshes either; a scene flagged incomplete that does have meshes
        // is imported without this note.
        if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 && scene->mNumMeshes == 0) {
            drops.note("the model is incomplete (Assimp could read only part of it)");
        }
        Reader reader(*scene, textures, drops);
        result.model = reader.run();
        result.ok = true;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and show
        // the library's terse text.
        result.error = "the model asks for more memory than there is";
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

}  // namespace brisquel::importer
