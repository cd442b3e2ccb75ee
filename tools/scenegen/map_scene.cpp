// map.m3g: a hilly landscape with a small town, flown over by the World's active camera for
// 30 seconds. Static meshes (terrain tiles, roads, buildings, fields, rocks, windmill towers)
// sit under plain groups so they are baked; vehicles drive round the ring road and windmill
// rotors turn on animated nodes; trees and fences are static cut-outs and the town's signs
// blink through visibility tracks. No lights; vertex colours carry the baked shading.
#include <algorithm>
#include <cmath>

#include "buildings.h"
#include "camera_path.h"
#include "scenes.h"
#include "terrain.h"
#include "textures.h"
#include "vegetation.h"

namespace brisquel::scenegen {

namespace {

// Length of the whole animation: the vehicles, rotors, signs and camera all take their keys from
// it, so they end together.
constexpr std::uint32_t FLIGHT_MS = 30000;
// Half the side of the square ring road, whose centre line runs through x = ±33 and z = ±33.
constexpr double RING_ROAD = 33.0;

// Appearance indices, filled once before the first mesh is written, because a mesh may only refer
// to objects that come earlier in the file.
struct Looks {
    ObjectIndex grass, road, facade, roof, foliage, fence, sign, vehicle, sand, field;
};

// True within margin of the two axis roads or of the square ring. The larger of |x| and |z|
// measures distance from the centre in squares: with margin 6, (30, 10) gives 30, which lies
// between 27 and 39 and is on the ring, while (20, 20) gives 20 and is clear of both roads.
bool onRoad(double x, double z, double margin) {
    const bool cross = std::fabs(x) < margin || std::fabs(z) < margin;
    const bool ring = std::max(std::fabs(x), std::fabs(z)) > RING_ROAD - margin &&
                      std::max(std::fabs(x), std::fabs(z)) < RING_ROAD + margin &&
                      std::min(std::fabs(x), std::fabs(z)) < RING_ROAD + margin;
    return cross || ring;
}

// Puts a point of the plan on the hills; the y of positions kept in tables such as fieldCentres is
// a placeholder until it passes through here.
V3 ground(double x, double z) {
    return {x, terrainHeight(x, z), z};
}

// A grid patch laid on the ground (a field or the town square), `quads` per side.
MeshData groundPatch(V3 centre, double w, double d, int quads, double lift, double uvRepeat) {
    MeshData m;
    // quads + 1 points per side, both edges included, so 4 quads give 25 vertices.
    for (int b = 0; b <= quads; ++b) {
        for (int a = 0; a <= quads; ++a) {
            const double x = centre.x - w / 2 + w * a / quads;
            const double z = centre.z - d / 2 + d * b / quads;
            // The height is sampled at each vertex so the patch follows the slope, and lift raises
            // it off the terrain so the two surfaces do not coincide and flicker.
            m.vertex({x, terrainHeight(x, z) + lift, z}, {0, 1, 0}, uvRepeat * a / quads,
                     uvRepeat * b / quads, {235, 235, 225, 255});
        }
    }
    const auto stride = static_cast<std::uint32_t>(quads + 1);
    for (int b = 0; b < quads; ++b) {
        // One strip per row, zigzagging between this row and the next. With quads = 4 the first is
        // 0, 5, 1, 6, 2, 7, 3, 8, 4, 9, which makes 8 triangles. Taking the near row first turns
        // the faces upwards (counter-clockwise from above); swapping the two pushes would turn
        // them down.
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

}  // namespace

SceneSummary generateMapScene(const std::string& folder) {
    SceneSummary s;
    s.file = "map.m3g";
    m3gw::Writer w;
    SceneBuilder b(w);
    const VertexLayout layout{.normals = false, .colors = true};

    // The image references come before the first beginSection because the writer accepts external
    // references only ahead of all other objects.
    const ObjectIndex grassImg =
        imageReference(w, folder, "map_grass.png", textureGrass(128, 3), s);
    const ObjectIndex roadImg = imageReference(w, folder, "map_road.bmp", textureRoad(64), s);
    const ObjectIndex facadeImg =
        imageReference(w, folder, "map_facade.raw", textureFacade(128, 8), s);
    const ObjectIndex roofImg = imageReference(w, folder, "map_roof.png", textureRoof(64), s);
    const ObjectIndex foliageImg =
        imageReference(w, folder, "map_foliage.png", textureFoliage(64, 4), s);
    const ObjectIndex fenceImg = imageReference(w, folder, "map_fence.png", textureFence(64), s);
    const ObjectIndex signImg = imageReference(w, folder, "map_sign.png", textureSign(64), s);
    const ObjectIndex vehicleImg =
        imageReference(w, folder, "map_vehicle.bmp", textureVehicle(64), s);
    const ObjectIndex sandImg = imageReference(w, folder, "map_sand.raw", textureSand(64, 6), s);

    // The field texture is stored in the file as an Image2D; the program reads it from
    // map_image2.png instead, so that file holds the same pixels.
    w.beginSection(m3gw::Compression::None);
    const RgbaImage fieldPixels = textureField(64);
    const std::string problem = writePng(folder + "/map_image2.png", fieldPixels);
    // A non-empty result is the error message; returning here skips finishScene.
    if (!problem.empty()) {
        s.error = problem;
        return s;
    }
    // No external reference names this file, so it is entered in the summary here. The 3 is its
    // channel count, which main prints as RGB.
    s.images.push_back({"map_image2.png", 64, 64, 3});
    const ObjectIndex fieldImg = w.addImage2D(
        {.format = m3gw::IMAGE_RGB, .width = 64, .height = 64, .pixels = fieldPixels.pixels});
    Looks look{};
    look.grass = b.texturedAppearance(grassImg);
    look.road = b.texturedAppearance(roadImg);
    look.facade = b.texturedAppearance(facadeImg);
    look.roof = b.texturedAppearance(roofImg);
    // Clamped, like the sign, so that filtering at the card's edge does not bleed in texels from
    // the opposite side.
    look.foliage = b.texturedAppearance(foliageImg, m3gw::WRAP_CLAMP);
    look.fence = b.texturedAppearance(fenceImg);
    look.sign = b.texturedAppearance(signImg, m3gw::WRAP_CLAMP);
    look.vehicle = b.texturedAppearance(vehicleImg);
    look.sand = b.texturedAppearance(sandImg);
    look.field = b.texturedAppearance(fieldImg);
    // Writes the geometry and then the mesh that refers to it, and returns the mesh's index for a
    // group's child list. Each call writes its own geometry, even for equal shapes.
    const auto put = [&](const MeshData& m, ObjectIndex appearance, m3gw::Node node = {}) {
        return b.mesh(b.geometry(m, layout), appearance, node);
    };

    // Terrain tiles, stored plainly.
    m3gw::Group terrain;
    // The tiles land in the uncompressed section opened for the field image. Only the group that
    // holds them is written later, in the zlib section; indices run on across sections.
    for (int j = 0; j < MAP_TILES; ++j) {
        for (int i = 0; i < MAP_TILES; ++i) {
            terrain.children.push_back(put(terrainTile(i, j), look.grass));
        }
    }

    // Everything else compressed.
    w.beginSection(m3gw::Compression::Zlib);
    m3gw::Group town;
    const double reach = MAP_HALF_SIZE - 4.0;
    const int pieces = 11;
    // Neighbouring pieces share an end point, so the roads have no gaps. The count is odd, so the
    // crossing at the origin falls inside the middle piece (k = 5, from -reach / 11 to reach / 11)
    // of both roads.
    for (int k = 0; k < pieces; ++k) {
        const double a = -reach + 2.0 * reach * k / pieces;
        const double c = -reach + 2.0 * reach * (k + 1) / pieces;
        town.children.push_back(put(roadStrip({a, 0, 0}, {c, 0, 0}, 6.0), look.road));
        town.children.push_back(put(roadStrip({0, 0, a}, {0, 0, c}, 6.0), look.road));
    }
    // Sides 0 and 1 run along z at x = 33 and x = -33, sides 2 and 3 along x at z = 33 and z =
    // -33. Each is cut at -11 and 11 into pieces of 22 units.
    for (int side = 0; side < 4; ++side) {
        for (int k = 0; k < 3; ++k) {
            const double a = -RING_ROAD + 2.0 * RING_ROAD * k / 3;
            const double c = -RING_ROAD + 2.0 * RING_ROAD * (k + 1) / 3;
            const double e = side % 2 == 0 ? RING_ROAD : -RING_ROAD;
            const V3 p = side < 2 ? V3{e, 0, a} : V3{a, 0, e};
            const V3 q = side < 2 ? V3{e, 0, c} : V3{c, 0, e};
            town.children.push_back(put(roadStrip(p, q, 5.0), look.road));
        }
    }
    town.children.push_back(put(groundPatch({0, 0, 0}, 14, 14, 4, 0.06, 3.0), look.sand));
    std::uint32_t seed = 100;
    // Four quadrants of 4 x 4 buildings, with centres 8, 14, 20 and 26 units from each axis. This
    // leaves the axis roads free and stays inside the ring at 33.
    for (int qx = -1; qx <= 1; qx += 2) {
        for (int qz = -1; qz <= 1; qz += 2) {
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    const double x = qx * (8.0 + 6.0 * i);
                    const double z = qz * (8.0 + 6.0 * j);
                    // Raised before use, so the buildings get seeds 101 to 164. Changing the loop
                    // order or counts reshuffles the look of the town.
                    ++seed;
                    // Falls from 1 beside the centre (i = j = 0) to 0 at the far corner (i = j =
                    // 3). If hashUnit gives 0.5, the heights there are 3.5 + 5 + 1.5 = 10 and 3.5
                    // + 0 + 1.5 = 5.
                    const double centrality = 1.0 - (i + j) / 6.0;
                    const double h = 3.5 + 10.0 * centrality * hashUnit(seed, 2) + 1.5;
                    const double yaw = hashUnit(seed, 9) > 0.5 ? PI / 2.0 : 0.0;
                    const BuildingParts parts = building(ground(x, z), 4.2, 4.0, h, yaw, seed);
                    town.children.push_back(put(parts.walls, look.facade));
                    town.children.push_back(put(parts.roof, look.roof));
                }
            }
        }
    }

    // Farms: fields with fences and farm houses along the roads out of town.
    m3gw::Group farms;
    const V3 fieldCentres[6] = {{55, 0, 16},  {-60, 0, -18}, {18, 0, -62},
                                {-20, 0, 70}, {80, 0, -45},  {-75, 0, 55}};
    for (int f = 0; f < 6; ++f) {
        const V3 c = fieldCentres[f];
        farms.children.push_back(put(groundPatch(c, 18, 14, 8, 0.08, 2.0), look.field));
        // Half of the 18 x 14 patch above, in order round the field, so that (e + 1) % 4 closes
        // the fence from the last corner to the first. A new field size must change both.
        const V3 corners[4] = {{c.x - 9, 0, c.z - 7},
                               {c.x + 9, 0, c.z - 7},
                               {c.x + 9, 0, c.z + 7},
                               {c.x - 9, 0, c.z + 7}};
        for (int e = 0; e < 4; ++e) {
            const V3 a = ground(corners[e].x, corners[e].z);
            const V3 z = ground(corners[(e + 1) % 4].x, corners[(e + 1) % 4].z);
            farms.children.push_back(put(fence(a, z, 1.2), look.fence));
        }
        // One house on either side, 13 units from the field's centre and so 4 beyond the fence at
        // 9. Seeds 500 to 511 stay apart from the town's.
        for (int h = 0; h < 2; ++h) {
            const double x = c.x + (h == 0 ? -13.0 : 13.0);
            const double z = c.z + (h == 0 ? 4.0 : -5.0);
            const BuildingParts parts =
                building(ground(x, z), 5.0, 3.6, 3.2, h * PI / 2.0, 500u + f * 2u + h);
            farms.children.push_back(put(parts.walls, look.facade));
            farms.children.push_back(put(parts.roof, look.roof));
        }
    }

    // Nature: trees, rocks, windmill towers.
    m3gw::Group nature;
    int trees = 0;
    // Counts trees placed, not tries: a rejected k is skipped and the next one drawn. The loop
    // ends only after 190 hits, so the exclusions below must leave enough open ground.
    for (std::uint32_t k = 0; trees < 190; ++k) {
        const double x = (hashUnit(k, 11) * 2.0 - 1.0) * (MAP_HALF_SIZE - 4.0);
        const double z = (hashUnit(k, 12) * 2.0 - 1.0) * (MAP_HALF_SIZE - 4.0);
        if (std::max(std::fabs(x), std::fabs(z)) < TOWN_HALF_SIZE + 4.0 || onRoad(x, z, 6.0)) {
            continue;
        }
        bool inField = false;
        for (const V3& c : fieldCentres) {
            // Wider than the field's half size of 9 x 7 so that the farm houses stay clear as
            // well: a 5-unit side centred at 13 reaches 15.5.
            inField = inField || (std::fabs(x - c.x) < 16.0 && std::fabs(z - c.z) < 10.0);
        }
        if (inField) {
            continue;
        }
        nature.children.push_back(
            put(tree(ground(x, z), 5.0 + 3.0 * hashUnit(k, 13), k), look.foliage));
        ++trees;
    }
    for (std::uint32_t k = 0; k < 30; ++k) {
        const double a = 2.0 * PI * hashUnit(k, 21);
        // Starts beyond the ring road's corners, which lie 33 x 1.414, about 46.7 units, from the
        // centre.
        const double r = 50.0 + 60.0 * hashUnit(k, 22);
        const double x = std::clamp(r * detCos(a), -115.0, 115.0);
        const double z = std::clamp(r * detSin(a), -115.0, 115.0);
        nature.children.push_back(
            put(rock(ground(x, z), 1.0 + 1.5 * hashUnit(k, 23), k + 40u), look.sand));
    }
    // The rotor loop below indexes this array too, so each rotor meets its own tower.
    const V3 mills[3] = {ground(-80, -80), ground(90, 70), ground(-95, 10)};
    for (const V3& m : mills) {
        nature.children.push_back(put(windmillTower(m, 9.0), look.facade));
    }

    // Moving things: vehicles on the ring road, turning rotors, blinking signs.
    m3gw::Group moving;
    for (std::uint32_t v = 0; v < 8; ++v) {
        // Odd vehicles drive the other way on a lane at 31.8, even ones at 34.2, which is 1.2 to
        // either side of the road's centre line.
        const bool clockwise = v % 2 == 1;
        const PathKeys drive =
            ringRoadDrive(RING_ROAD + (clockwise ? -1.2 : 1.2), v / 8.0, clockwise, FLIGHT_MS, 500);
        // The lift sits on the body's own node because the group's translation track replaces the
        // group's translation, and an offset set there would be lost.
        const ObjectIndex body = put(vehicle(v), look.vehicle, placedNode({0, 0.12, 0}));
        m3gw::Group car;
        car.node.transform.object.animationTracks = {
            b.translationTrack(drive.times, drive.positions),
            b.orientationTrack(drive.times, drive.orientations)};
        car.children = {body};
        moving.children.push_back(w.addGroup(car));
    }
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<std::uint32_t> times;
        std::vector<Q4> turns;
        for (std::uint32_t t = 0; t <= FLIGHT_MS; t += 500) {
            // The first rotor makes one turn in 4 seconds, the others run 1.2 and 1.4 times as
            // fast. Keys 500 ms apart are then 45, 54 and 63 degrees apart, well under the half
            // turn at which interpolation could go the wrong way round.
            const double angle = -2.0 * PI * t / 4000.0 * (1.0 + 0.2 * k);
            times.push_back(t);
            const Q4 q = quatAxisAngle({0, 0, 1}, angle);
            turns.push_back(turns.empty() ? q : quatNear(q, turns.back()));
        }
        const ObjectIndex track = b.orientationTrack(times, turns);
        // Near the top of the 9-unit tower and 1.4 units out along z, the axis the rotor turns
        // about.
        const V3 hub = mills[k] + V3{0, 8.6, 1.4};
        moving.children.push_back(put(windmillRotor(5.0), look.roof, placedNode(hub, 0, {track})));
    }
    const V3 signSpots[6] = {{5, 0, 5},    {-5, 0, -5}, {30, 0, 5},
                             {-30, 0, -5}, {5, 0, -30}, {-5, 0, 30}};
    for (std::uint32_t k = 0; k < 6; ++k) {
        std::vector<std::uint32_t> times;
        std::vector<bool> shown;
        // Each sign has its own step, from 500 ms for the first to 1000 ms for the last, so they
        // drift out of time with each other.
        for (std::uint32_t t = 0; t <= FLIGHT_MS; t += 500 + 100 * k) {
            times.push_back(t);
            // The size is taken after the push, so the first key shows the sign and the following
            // ones alternate.
            shown.push_back(times.size() % 2 == 1);
        }
        // Steps of 700, 800 and 900 ms miss the end: the last key at 800 is 29600. The extra key
        // closes those tracks, and all six signs end shown, as they began.
        if (times.back() != FLIGHT_MS) {
            times.push_back(FLIGHT_MS);
            shown.push_back(true);
        }
        MeshData card;
        addPanel(card, 2.0, 2.6, {}, WHITE);
        const ObjectIndex track = b.visibilityTrack(times, shown);
        moving.children.push_back(
            put(card, look.sign,
                placedNode(ground(signSpots[k].x, signSpots[k].z), 45.0 + 60.0 * k, {track})));
    }

    // The flying camera, a spare camera the World does not use, and the World.
    const PathKeys flight = mapCameraFlight(FLIGHT_MS, 1000);
    m3gw::Camera cam;
    cam.node.transform.object.animationTracks = {
        b.translationTrack(flight.times, flight.positions),
        b.orientationTrack(flight.times, flight.orientations)};
    cam.fovY = 55.0f;
    cam.aspectRatio = 4.0f / 3.0f;
    // Planes are in file units, 100 to a scene unit: this is 0.5 units, and the far plane 160.
    cam.nearPlane = 50.0f;
    cam.farPlane = 16000.0f;
    const ObjectIndex camera = w.addCamera(cam);
    m3gw::Camera spare;
    spare.node = placedNode({0, 40, 90});
    spare.nearPlane = 50.0f;
    spare.farPlane = 30000.0f;
    w.addCamera(spare);

    m3gw::World world;
    // The groups are written here, left to right, after their children and before the World that
    // refers to them. The camera is a child as well because M3G renders a World only if its active
    // camera is part of it.
    world.group.children = {w.addGroup(terrain), w.addGroup(town),   w.addGroup(farms),
                            w.addGroup(nature),  w.addGroup(moving), camera};
    world.activeCamera = camera;
    w.addWorld(world);
    finishScene(w, b, folder, s);
    return s;
}

}  // namespace brisquel::scenegen
