// lanydino5.m3g: three skinned dinosaurs walking circles for 50 seconds on a flat, lit ground
// (object index 462, in the plane y = 0) under a sky dome (object index 557), with rocks, trees
// and plants around them; an ambient, a directional and, last in the file, an omni light
// circling near the creatures (the particles rise from it). Every mesh has normals.
#include <algorithm>

#include "camera_path.h"
#include "creature.h"
#include "scenes.h"
#include "textures.h"
#include "vegetation.h"

namespace brisquel::scenegen {

namespace {

constexpr std::uint32_t WALK_MS = 50000;
constexpr ObjectIndex GROUND_INDEX = 462;
constexpr ObjectIndex SKY_INDEX = 557;
constexpr ObjectIndex OBJECTS_PER_MESH = 6;  // three vertex arrays, buffer, strips, mesh
constexpr double GROUND_HALF = 40.0;

MeshData groundPlane() {
    MeshData m;
    const int quads = 60;
    for (int b = 0; b <= quads; ++b) {
        for (int a = 0; a <= quads; ++a) {
            const double x = -GROUND_HALF + 2.0 * GROUND_HALF * a / quads;
            const double z = -GROUND_HALF + 2.0 * GROUND_HALF * b / quads;
            m.vertex({x, 0.0, z}, {0, 1, 0}, x / 5.0, z / 5.0);
        }
    }
    const auto stride = static_cast<std::uint32_t>(quads + 1);
    for (int b = 0; b < quads; ++b) {
        std::vector<std::uint32_t> strip;
        for (int a = 0; a <= quads; ++a) {
            const std::uint32_t here =
                static_cast<std::uint32_t>(b) * stride + static_cast<std::uint32_t>(a);
            strip.push_back(here);
            strip.push_back(here + stride);
        }
        m.strips.push_back(std::move(strip));
    }
    return m;
}

// A dome seen from inside: the profile runs from the zenith down past the horizon.
MeshData skyDome() {
    MeshData m;
    std::vector<std::array<double, 2>> profile;
    const double radius = 48.0;
    for (int k = 0; k <= 8; ++k) {
        const double a = PI / 2.0 * k / 8;
        profile.push_back({radius * detSin(a) + (k == 0 ? 0.01 : 0.0), radius * detCos(a)});
    }
    profile.push_back({radius, -4.0});
    addLathe(m, profile, 24, {}, WHITE);
    return m;
}

// Scenery spot k: on a ring outside the creatures' circles, at any angle.
V3 sceneryAt(std::uint32_t k, double inner, double outer) {
    const double a = 2.0 * PI * hashUnit(k, 61);
    const double r = inner + (outer - inner) * hashUnit(k, 62);
    return {r * detCos(a), 0.0, r * detSin(a)};
}

}  // namespace

SceneSummary generateDinoScene(const std::string& folder) {
    SceneSummary s;
    s.file = "lanydino5.m3g";
    m3gw::Writer w;
    SceneBuilder b(w);
    const VertexLayout layout{.normals = true, .colors = false};

    const ObjectIndex groundImg =
        imageReference(w, folder, "lanydino5_ground.png", textureGrass(256, 17), s);
    const ObjectIndex skyImg = imageReference(w, folder, "lanydino5_sky.png", textureSky(128), s);
    const ObjectIndex skinA =
        imageReference(w, folder, "lanydino5_skin1.raw",
                       textureSkin(128, {0.35, 0.50, 0.25}, {0.20, 0.30, 0.12}, 71), s);
    const ObjectIndex skinB =
        imageReference(w, folder, "lanydino5_skin2.bmp",
                       textureSkin(128, {0.60, 0.45, 0.30}, {0.35, 0.22, 0.12}, 72), s);
    const ObjectIndex skinC =
        imageReference(w, folder, "lanydino5_skin3.png",
                       textureSkin(128, {0.45, 0.45, 0.55}, {0.25, 0.25, 0.35}, 73), s);
    const ObjectIndex rockImg =
        imageReference(w, folder, "lanydino5_rock.raw", textureRock(64, 5), s);
    const ObjectIndex plantImg =
        imageReference(w, folder, "lanydino5_plant.png", textureFoliage(64, 9), s);

    w.beginSection(m3gw::Compression::Zlib);
    const ObjectIndex groundLook = b.texturedAppearance(groundImg);
    const ObjectIndex skyLook = b.texturedAppearance(skyImg, m3gw::WRAP_CLAMP);
    const ObjectIndex skinLooks[3] = {b.texturedAppearance(skinA), b.texturedAppearance(skinB),
                                      b.texturedAppearance(skinC)};
    const ObjectIndex rockLook = b.texturedAppearance(rockImg);
    const ObjectIndex plantLook = b.texturedAppearance(plantImg, m3gw::WRAP_CLAMP);
    const auto put = [&](const MeshData& m, ObjectIndex appearance) {
        return b.mesh(b.geometry(m, layout), appearance);
    };

    m3gw::World world;
    // The creatures, on circles of different radii so they never meet.
    const double radii[3] = {4.5, 8.5, 12.5};
    const double laps[3] = {2.2, 1.3, 0.9};
    for (int k = 0; k < 3; ++k) {
        CreatureTraits traits;
        traits.walk = circlePath({0, 0, 0}, radii[k], 0.33 * k, laps[k], WALK_MS, 500);
        traits.size = 0.9 + 0.15 * k;
        traits.cyclesPerSecond = 0.9 - 0.1 * k;
        traits.seed = 80u + static_cast<std::uint32_t>(k);
        world.group.children.push_back(writeCreature(b, traits, skinLooks[k]).skinnedMesh);
    }

    // Rocks, then plants until the ground's objects end just at its index.
    m3gw::Group scenery;
    for (std::uint32_t k = 0; k < 20; ++k) {
        const V3 p = sceneryAt(k, 16.0, 34.0);
        scenery.children.push_back(put(rock(p, 0.8 + 1.6 * hashUnit(k, 63), 200 + k), rockLook));
    }
    std::uint32_t item = 100;
    const auto fillUpTo = [&](ObjectIndex target) {
        while (w.nextIndex() + OBJECTS_PER_MESH * 2 <= target) {
            const V3 p = sceneryAt(item, 15.0, 36.0);
            const MeshData m = item % 4 == 0 ? tree(p, 4.0 + 2.0 * hashUnit(item, 64), item)
                                             : plant(p, 1.2 + hashUnit(item, 65), item);
            scenery.children.push_back(put(m, plantLook));
            ++item;
        }
    };
    fillUpTo(GROUND_INDEX);
    const Geometry groundGeometry = b.geometry(groundPlane(), layout);
    if (!w.padTo(GROUND_INDEX)) {
        s.error = "lanydino5: the objects before the ground pass index 462";
        return s;
    }
    world.group.children.push_back(b.mesh(groundGeometry, groundLook));
    fillUpTo(SKY_INDEX);
    const Geometry skyGeometry = b.geometry(skyDome(), layout);
    if (!w.padTo(SKY_INDEX)) {
        s.error = "lanydino5: the objects before the sky pass index 557";
        return s;
    }
    world.group.children.push_back(b.mesh(skyGeometry, skyLook));
    world.group.children.push_back(w.addGroup(scenery));

    // Lights: ambient, directional, and last the omni light circling the creatures.
    m3gw::Light ambient;
    ambient.mode = m3gw::LIGHT_MODE_AMBIENT;
    ambient.color = {90, 90, 100};
    world.group.children.push_back(w.addLight(ambient));
    m3gw::Light sun;
    sun.mode = m3gw::LIGHT_MODE_DIRECTIONAL;
    sun.color = {200, 190, 160};
    sun.node = placedNode({0, 20, 0}, 0.0);
    sun.node.transform.component->angle = -60.0f;
    sun.node.transform.component->axis = {1.0f, 0.0f, 0.0f};
    world.group.children.push_back(w.addLight(sun));
    const PathKeys orbit = circlePath({0, 3.5, 0}, 7.0, 0.1, 3.0, WALK_MS, 500);
    m3gw::Light lamp;
    lamp.mode = m3gw::LIGHT_MODE_OMNI;
    lamp.color = {255, 200, 120};
    lamp.attenuationLinear = 0.02f;
    lamp.node.transform.object.animationTracks = {b.translationTrack(orbit.times, orbit.positions)};
    world.group.children.push_back(w.addLight(lamp));

    // The camera looks down on the circles from the south; the scene's width fits the long
    // side of the screen either way round.
    const V3 eye{0.0, 13.0, 31.0};
    V3 axis;
    double angle = 0.0;
    quatToAxisAngle(quatLookAlong(V3{0.0, 1.0, -1.0} - eye, {0.0, 1.0, 0.0}), axis, angle);
    m3gw::Camera cam;
    cam.node = placedNode(eye);
    cam.node.transform.component->angle = static_cast<float>(angle);
    cam.node.transform.component->axis = {static_cast<float>(axis.x), static_cast<float>(axis.y),
                                          static_cast<float>(axis.z)};
    cam.fovY = 50.0f;
    cam.aspectRatio = 4.0f / 3.0f;
    cam.nearPlane = 50.0f;
    cam.farPlane = 12000.0f;
    const ObjectIndex camera = w.addCamera(cam);
    world.group.children.push_back(camera);
    world.activeCamera = camera;
    w.addWorld(world);
    finishScene(w, b, folder, s);
    return s;
}

}  // namespace brisquel::scenegen
