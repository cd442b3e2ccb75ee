// Loads a scene for inspection and turns its records into a report.
#include "app/inspect_scene.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "m3g/m3g_reader.h"
#include "platform/log.h"
#include "platform/safe_text.h"
#include "scene/gl_caps.h"
#include "scene/scene_context.h"
#include "scene/scene_setup.h"

namespace brisquel {
namespace {

const char* objectTypeName(int type) {
    // The position in the table is the type number, 0 for Header up to 22 for World, so the order
    // must not change.
    static const char* const names[] = {"Header",
                                        "AnimationController",
                                        "AnimationTrack",
                                        "Appearance",
                                        "Background",
                                        "Camera",
                                        "CompositingMode",
                                        "Fog",
                                        "PolygonMode",
                                        "Group",
                                        "Image2D",
                                        "TriangleStripArray",
                                        "Light",
                                        "Material",
                                        "Mesh",
                                        "MorphingMesh",
                                        "SkinnedMesh",
                                        "Texture2D",
                                        "Sprite3D",
                                        "KeyframeSequence",
                                        "VertexArray",
                                        "VertexBuffer",
                                        "World"};
    if (type >= 0 && type < static_cast<int>(std::size(names))) {
        return names[type];
    }
    // 255 lies far outside the table and is handled alone. Null tells the caller to write the
    // number instead.
    return type == 255 ? "ExternalReference" : nullptr;
}

const char* kindName(uint8_t kind) {
    switch (kind) {
        case MESH_STATIC:
            return "static";
        case MESH_MOVING:
            return "moving";
        case MESH_SKINNED:
            return "skinned";
        default:
            return "unknown";
    }
}

// The reader the texture container picks for the file name; -1 when there is none.
int32_t readImageAgain(const std::string& path, Image& image) {
    const ImageReader reader = imageReaderFor(path.c_str(), path.size());
    return reader != nullptr ? reader(path.c_str(), image) : -1;
}

nlohmann::ordered_json vec3Json(const Vec3& v) {
    // Converts 16.16 fixed point: 98304 / 65536.0 is 1.5. Three bare numbers make a JSON array,
    // not an object.
    return {v.x / 65536.0, v.y / 65536.0, v.z / 65536.0};
}

}  // namespace

int32_t inspectScene(const InspectRequest& request, nlohmann::ordered_json& report) {
    std::vector<std::string> messages;
    // The listener holds a reference to the local `messages`, so it has to be removed before this
    // function returns.
    setSceneLogListener([&messages](const std::string& text) { messages.push_back(text); });
    auto config =
        sceneTestConfigNew(request.options, request.dataFolder, request.file, request.dataFolder, 0,
                           request.screenWidth, request.screenHeight, 0);
    auto scene = sceneContextNew(*config);
    // The configuration is needed only to create the context and is released at once.
    sceneTestConfigFree(std::move(config));
    // Must be set before the probe below, which takes it as an argument.
    scene->es11 = request.es11;
    M3gReadStats stats;
    // Probe, read and build each run only when the step before gave 0. After a failure the report
    // is still written, from whatever the scene holds by then.
    int32_t result = probeGlCaps(scene->caps, scene->es11);
    if (result == 0) {
        result = readScene(*scene, {}, &stats);
    }
    if (result == 0) {
        sceneBuild(*scene);
    }
    // Removed here and not at the end, because the textures are read a second time below and those
    // messages must stay out of the list.
    setSceneLogListener({});

    // Drops whatever the caller's value held. ordered_json keeps insertion order, so the keys
    // appear in the output in the order they are set here.
    report = nlohmann::ordered_json::object();
    // Paths and names come from the file system and the scene file: any bytes at all.
    report["file"] = validUtf8(request.file);
    report["dataFolder"] = validUtf8(request.dataFolder);
    report["result"] = result;
    report["glVersion"] = scene->caps.glVersion;
    report["useVbo"] = scene->caps.useVbo != 0;
    report["sections"] = stats.sections;
    report["compressedSections"] = stats.compressedSections;
    report["objects"] = stats.objects;
    report["budgetBytes"] = stats.chargedBytes;
    auto types = nlohmann::ordered_json::object();
    // Walks every value a one-byte type can have and lists only those that occurred. Two objects
    // of type 77, which has no name, become "type 77": 2.
    for (int type = 0; type < 256; ++type) {
        if (stats.typeCounts[static_cast<size_t>(type)] > 0) {
            const char* name = objectTypeName(type);
            types[name != nullptr ? name : "type " + std::to_string(type)] =
                stats.typeCounts[static_cast<size_t>(type)];
        }
    }
    report["objectTypes"] = types;
    report["droppedMeshes"] = stats.droppedMeshes;
    report["content"] = scene->content;
    if (scene->cameraNode != nullptr) {
        report["camera"] = {{"id", scene->cameraId},
                            {"near", scene->camera.near},
                            {"far", scene->camera.far},
                            {"aspect", scene->camera.aspect},
                            {"fovY", scene->camera.fovY},
                            {"translation", vec3Json(scene->cameraNode->translation)}};
    } else {
        // The key is present even without a camera; inspectReportText tests it for null.
        report["camera"] = nullptr;
    }
    auto nodes = nlohmann::ordered_json::array();
    for (const auto& node : scene->transforms.nodes) {
        auto children = nlohmann::ordered_json::array();
        for (int32_t id : node->childIds) {
            children.push_back(id);
        }
        // A node without a parent is written with parent 0. In the nested braces, pairs that start
        // with a string make a JSON object.
        nodes.push_back({{"id", node->id},
                         {"parent", node->parent != nullptr ? node->parent->id : 0},
                         {"children", children},
                         {"animated", node->animated != 0},
                         {"animStartMs", node->animStartMs},
                         {"animEndMs", node->animEndMs},
                         {"keyCounts", node->keyCount},
                         {"translation", vec3Json(node->translation)}});
    }
    report["nodes"] = nodes;
    auto meshes = nlohmann::ordered_json::array();
    for (const auto& mesh : scene->meshes.meshes) {
        // A mesh whose texture is not in the container is still listed, with its textureId and an
        // empty file name.
        Texture* texture =
            textureContainerFind(scene->textures, static_cast<uint32_t>(mesh->textureId));
        // Bone records bind vertex ranges; several may name one bone, and a record of no
        // vertices binds nothing.
        std::set<int32_t> boneNodes;
        // A record is four numbers: the node's id comes first and the vertex count third. Records
        // (5, 0, 10, x), (5, 10, 4, x) and (7, 14, 0, x) give the set {5}, so boneNodes is 1. The
        // r + 3 test leaves out an incomplete record at the end.
        for (size_t r = 0; r + 3 < mesh->boneRecords.size(); r += 4) {
            if (mesh->boneRecords[r + 2] > 0) {
                boneNodes.insert(mesh->boneRecords[r]);
            }
        }
        // Three indices make one triangle, so an indexCount of 36 is reported as 12 triangles.
        // "bones" is the mesh's own count and can differ from boneNodes, which counts distinct
        // nodes.
        meshes.push_back({{"id", mesh->id},
                          {"kind", kindName(mesh->kind)},
                          {"vertices", mesh->vertexCount},
                          {"triangles", mesh->indexCount / 3},
                          {"normals", !mesh->normals.empty()},
                          {"colors", !mesh->colors.empty()},
                          {"texCoords", !mesh->texCoords.empty()},
                          {"textureId", mesh->textureId},
                          {"textureFile", validUtf8(texture != nullptr ? texture->fileName : "")},
                          {"bones", mesh->boneCount},
                          {"boneNodes", boneNodes.size()},
                          {"boxMin", vec3Json(mesh->box.min)},
                          {"boxMax", vec3Json(mesh->box.max)}});
    }
    report["meshes"] = meshes;
    auto lights = nlohmann::ordered_json::array();
    for (const auto& light : scene->lights.lights) {
        // Intensity, attenuation and the spot values are 16.16 fixed point and are converted; the
        // colour components are passed on as stored.
        lights.push_back(
            {{"id", light->id},
             {"mode", light->mode},
             {"intensity", light->intensity / 65536.0},
             {"color", {light->color[0], light->color[1], light->color[2]}},
             {"attenuation",
              {light->attenuationConstant / 65536.0, light->attenuationLinear / 65536.0,
               light->attenuationQuadratic / 65536.0}},
             {"spotCutoff", light->spotCutoff / 65536.0},
             {"spotExponent", light->spotExponent / 65536.0}});
    }
    report["lights"] = lights;
    // The container keeps no reader result, so each image is read once more for it; those
    // messages are not the loader's and are not collected.
    auto textures = nlohmann::ordered_json::array();
    for (const auto& texture : scene->textures.entries) {
        // Only the reader's result is wanted from this image; the sizes reported below come from
        // the one the container holds.
        Image again;
        const std::string name = textureFileName(*texture);
        // -1 stands both for a texture without a file name, where nothing is read, and for a name
        // no reader takes.
        const int32_t readerResult =
            name.empty() ? -1 : readImageAgain(texturePath(*texture, scene.get()), again);
        textures.push_back({{"id", texture->id},
                            {"file", validUtf8(name)},
                            {"width", texture->image.width},
                            {"height", texture->image.height},
                            {"bytesPerPixel", texture->image.bytesPerPixel},
                            {"readerResult", readerResult}});
    }
    report["textures"] = textures;
    auto messageList = nlohmann::ordered_json::array();
    for (const std::string& message : messages) {
        messageList.push_back(validUtf8(message));
    }
    report["messages"] = messageList;
    // Last, because the loops above read from the scene, and it must happen while the caller's
    // OpenGL ES context still exists. The report holds its own copies and stays valid.
    sceneContextFree(std::move(scene));
    return result;
}

// Relies on the keys inspectScene writes. Looking up a missing key in a const JSON value is
// undefined behaviour, so a key renamed or removed there has to change here too.
std::string inspectReportText(const nlohmann::ordered_json& r) {
    std::ostringstream out;
    // Joins the values with spaces: [1, 2] becomes "1 2". An empty list becomes "-", so the label
    // before it is not left without a value.
    auto list = [](const nlohmann::ordered_json& values) {
        std::string text;
        for (const auto& value : values) {
            text += (text.empty() ? "" : " ") + value.dump();
        }
        return text.empty() ? std::string("-") : text;
    };
    // Names and messages come from the file (or name it): printed without control characters.
    out << "file " << printableText(r["file"].get<std::string>()) << "\n";
    out << "result " << r["result"].get<int>() << "\n";
    char version[16];
    // One fixed decimal, so that a version of 2 reads "2.0".
    std::snprintf(version, sizeof version, "%.1f", r["glVersion"].get<double>());
    out << "driver OpenGL ES " << version << ", buffer objects "
        << (r["useVbo"].get<bool>() ? "yes" : "no") << "\n";
    out << "sections " << r["sections"] << " (" << r["compressedSections"]
        << " compressed), objects " << r["objects"] << ", " << r["budgetBytes"]
        << " bytes of the file's memory budget\n";
    // The entries come in ascending order of type number, because they were inserted that way.
    for (const auto& [name, count] : r["objectTypes"].items()) {
        out << "  " << name << " " << count << "\n";
    }
    // std::hex stays in force on a stream until it is changed; without std::dec the counts
    // streamed below would come out in hexadecimal too. A content of 26 prints as 0x1a.
    out << "content 0x" << std::hex << r["content"].get<int>() << std::dec << "\n";
    if (r["camera"].is_null()) {
        out << "camera none\n";
    } else {
        const auto& c = r["camera"];
        out << "camera " << c["id"] << ": near " << c["near"] << " far " << c["far"] << " aspect "
            << c["aspect"] << " fovY " << c["fovY"] << " at " << list(c["translation"]) << "\n";
    }
    out << "nodes " << r["nodes"].size() << "\n";
    // "parent 0" in this list means that the node has no parent.
    for (const auto& n : r["nodes"]) {
        out << "  node " << n["id"] << " parent " << n["parent"] << " children "
            << list(n["children"]) << (n["animated"].get<bool>() ? " animated" : "") << " window "
            << n["animStartMs"] << ".." << n["animEndMs"] << " keys " << list(n["keyCounts"])
            << "\n";
    }
    out << "meshes " << r["meshes"].size() << " (" << r["droppedMeshes"]
        << " dropped without texture)\n";
    for (const auto& m : r["meshes"]) {
        out << "  mesh " << m["id"] << " " << m["kind"].get<std::string>() << " vertices "
            << m["vertices"] << " triangles " << m["triangles"]
            << (m["normals"].get<bool>() ? " normals" : "")
            << (m["colors"].get<bool>() ? " colors" : "")
            << (m["texCoords"].get<bool>() ? " texcoords" : "");
        // Shows records and distinct nodes side by side, since several records may bind vertices
        // to the same node. Meshes without bones skip the part.
        if (m["bones"].get<int>() > 0) {
            out << " bones " << m["bones"] << " records binding " << m["boneNodes"] << " nodes";
        }
        // dump() keeps the quotes around the file name, so a missing one shows as "" instead of a
        // gap in the line.
        out << " texture " << m["textureId"] << " " << printableText(m["textureFile"].dump())
            << " box " << list(m["boxMin"]) << " / " << list(m["boxMax"]) << "\n";
    }
    out << "lights " << r["lights"].size() << "\n";
    for (const auto& l : r["lights"]) {
        out << "  light " << l["id"] << " mode " << l["mode"] << " intensity " << l["intensity"]
            << " color " << list(l["color"]) << " attenuation " << list(l["attenuation"])
            << " spot " << l["spotCutoff"] << " " << l["spotExponent"] << "\n";
    }
    out << "textures " << r["textures"].size() << "\n";
    for (const auto& t : r["textures"]) {
        // The width and height are what the loader kept, while the reader result comes from the
        // second read, so the two can disagree.
        out << "  texture " << t["id"] << " " << printableText(t["file"].dump()) << " "
            << t["width"] << "x" << t["height"] << " " << t["bytesPerPixel"]
            << " bytes per pixel, reader result " << t["readerResult"] << "\n";
    }
    out << "messages " << r["messages"].size() << "\n";
    for (const auto& m : r["messages"]) {
        std::string text = m.get<std::string>();
        // Trailing line breaks go first, because each message gets exactly one of its own; a
        // message of nothing but line breaks leaves an indented empty line.
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        out << "  " << printableText(text) << "\n";
    }
    return out.str();
}

}  // namespace brisquel
