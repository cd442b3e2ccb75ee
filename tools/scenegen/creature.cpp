// Skin rings: every bone carries five rings of 20 vertices from just before its joint to just
// past its tip, terminal bones a sixth ring closing to a point. The ring weights blend into the
// parent at the joint and into the main child near the tip; the second ring takes parent, own
// and child bone at once, so vertices carry up to three influences.
#include "creature.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brisquel::scenegen {

namespace {

constexpr int SIDES = 20;

struct BoneDef {
    int parent;
    V3 offset;  // joint relative to the parent's joint, creature frame (+X forward, +Y up)
    V3 tip;     // the bone's own extent from its joint
    double radius;
    V3 swingAxis;
    double swingDegrees;
    double phase;  // fraction of the walk cycle
};

// clang-format off
const std::array<BoneDef, CREATURE_BONES> BONES = {{
    {-1, {0, 0, 0},          {0.65, 0.12, 0},   0.62, {1, 0, 0}, 3, 0.0},     // 0 pelvis
    {0,  {0.6, 0.12, 0},     {0.6, 0.15, 0},    0.62, {0, 1, 0}, 3, 0.25},    // 1 spine
    {1,  {0.6, 0.15, 0},     {0.5, 0.2, 0},     0.56, {0, 1, 0}, 3, 0.3},     // 2
    {2,  {0.5, 0.2, 0},      {0.4, 0.35, 0},    0.46, {0, 1, 0}, 3, 0.35},    // 3
    {3,  {0.4, 0.35, 0},     {0.3, 0.35, 0},    0.32, {0, 0, 1}, 6, 0.5},     // 4 neck
    {4,  {0.3, 0.35, 0},     {0.3, 0.1, 0},     0.27, {0, 0, 1}, 6, 0.55},    // 5
    {5,  {0.3, 0.1, 0},      {0.55, -0.05, 0},  0.3,  {0, 1, 0}, 10, 0.6},    // 6 head
    {6,  {0.15, -0.14, 0},   {0.4, -0.08, 0},   0.14, {0, 0, 1}, 12, 0.1},    // 7 jaw
    {0,  {-0.55, 0, 0},      {-0.6, -0.05, 0},  0.5,  {0, 1, 0}, 6, 0.0},     // 8 tail
    {8,  {-0.6, -0.05, 0},   {-0.6, -0.05, 0},  0.38, {0, 1, 0}, 8, 0.1},     // 9
    {9,  {-0.6, -0.05, 0},   {-0.55, -0.05, 0}, 0.27, {0, 1, 0}, 10, 0.2},    // 10
    {10, {-0.55, -0.05, 0},  {-0.5, 0, 0},      0.18, {0, 1, 0}, 12, 0.3},    // 11
    {11, {-0.5, 0, 0},       {-0.5, 0, 0},      0.1,  {0, 1, 0}, 14, 0.4},    // 12
    {0,  {0.1, -0.1, 0.45},  {0.15, -0.7, 0.05}, 0.3, {0, 0, 1}, 28, 0.0},    // 13 left thigh
    {13, {0.15, -0.7, 0.05}, {-0.1, -0.6, 0},   0.2,  {0, 0, 1}, 20, 0.15},   // 14 shin
    {14, {-0.1, -0.6, 0},    {0.3, -0.1, 0},    0.14, {0, 0, 1}, 18, 0.3},    // 15 foot
    {15, {0.3, -0.1, 0},     {0.3, 0, 0},       0.09, {0, 0, 1}, 14, 0.4},    // 16 toe
    {0,  {0.1, -0.1, -0.45}, {0.15, -0.7, -0.05}, 0.3, {0, 0, 1}, 28, 0.5},   // 17 right thigh
    {17, {0.15, -0.7, -0.05}, {-0.1, -0.6, 0},  0.2,  {0, 0, 1}, 20, 0.65},   // 18
    {18, {-0.1, -0.6, 0},    {0.3, -0.1, 0},    0.14, {0, 0, 1}, 18, 0.8},    // 19
    {19, {0.3, -0.1, 0},     {0.3, 0, 0},       0.09, {0, 0, 1}, 14, 0.9},    // 20
    {3,  {0.2, -0.25, 0.35}, {0.2, -0.3, 0.05}, 0.12, {0, 0, 1}, 20, 0.5},    // 21 left arm
    {21, {0.2, -0.3, 0.05},  {0.25, -0.05, 0},  0.09, {0, 0, 1}, 15, 0.6},    // 22
    {3,  {0.2, -0.25, -0.35}, {0.2, -0.3, -0.05}, 0.12, {0, 0, 1}, 20, 0.0},  // 23 right arm
    {23, {0.2, -0.3, -0.05}, {0.25, -0.05, 0},  0.09, {0, 0, 1}, 15, 0.1},    // 24
}};
// clang-format on

constexpr double PELVIS_HEIGHT = 1.62;

// The child whose joint sits at the bone's tip, or -1.
int mainChild(int bone) {
    for (int k = 0; k < CREATURE_BONES; ++k) {
        if (BONES[k].parent == bone) {
            return k;
        }
    }
    return -1;
}

V3 rotateQ(const Q4& q, V3 v) {
    const V3 u{q[0], q[1], q[2]};
    const V3 t = cross(u, v) * 2.0;
    return v + t * q[3] + cross(u, t);
}

}  // namespace

Creature writeCreature(SceneBuilder& b, const CreatureTraits& traits, ObjectIndex appearance) {
    m3gw::Writer& w = b.writer();
    const double sz = traits.size;
    // Joints in the creature frame, pelvis at the origin.
    std::array<V3, CREATURE_BONES> joint{};
    for (int k = 0; k < CREATURE_BONES; ++k) {
        joint[k] = BONES[k].parent < 0 ? V3{} : joint[BONES[k].parent] + BONES[k].offset * sz;
    }
    // Rest pose: the walk's first key.
    const Q4 heading0 = traits.walk.orientations.front();
    const V3 root0 = traits.walk.positions.front() + V3{0, PELVIS_HEIGHT * sz, 0};

    // Tracks and bones, children before their parents (higher indices first suit the table).
    const std::uint32_t end = traits.walk.times.back();
    std::array<ObjectIndex, CREATURE_BONES> node{};
    for (int k = CREATURE_BONES - 1; k >= 0; --k) {
        const BoneDef& d = BONES[k];
        m3gw::Group g;
        for (int c = k + 1; c < CREATURE_BONES; ++c) {
            if (BONES[c].parent == k) {
                g.children.push_back(node[c]);
            }
        }
        if (d.parent < 0) {
            // The pelvis walks the path, bobbing twice per cycle.
            std::vector<V3> pos;
            std::vector<Q4> heading;
            for (std::size_t i = 0; i < traits.walk.times.size(); ++i) {
                const double cycle = traits.cyclesPerSecond * traits.walk.times[i] / 1000.0;
                const double bob = 0.04 * sz * detSin(4.0 * PI * cycle);
                pos.push_back(traits.walk.positions[i] + V3{0, PELVIS_HEIGHT * sz + bob, 0});
                heading.push_back(traits.walk.orientations[i]);
            }
            const std::vector<ObjectIndex> tracks = {
                b.translationTrack(traits.walk.times, pos),
                b.orientationTrack(traits.walk.times, heading)};
            g.node = placedNode(root0, 0.0, tracks);
            V3 axis;
            double angle = 0.0;
            quatToAxisAngle(heading0, axis, angle);
            g.node.transform.component->angle = static_cast<float>(angle);
            g.node.transform.component->axis = {
                static_cast<float>(axis.x), static_cast<float>(axis.y), static_cast<float>(axis.z)};
        } else {
            std::vector<std::uint32_t> times;
            std::vector<Q4> turns;
            for (std::uint32_t t = 0; t <= end; t += 250) {
                const double cycle = traits.cyclesPerSecond * t / 1000.0 + d.phase +
                                     0.05 * hashUnit(traits.seed, static_cast<std::uint32_t>(k));
                const double angle = d.swingDegrees * PI / 180.0 * detSin(2.0 * PI * cycle);
                times.push_back(t);
                const Q4 q = quatAxisAngle(d.swingAxis, angle);
                turns.push_back(turns.empty() ? q : quatNear(q, turns.back()));
            }
            if (times.back() != end) {
                times.push_back(end);
                turns.push_back(turns.back());
            }
            std::vector<ObjectIndex> tracks = {b.orientationTrack(times, turns)};
            g.node = placedNode(d.offset * sz, 0.0, tracks);
        }
        node[k] = w.addGroup(g);
    }
    b.countBones(CREATURE_BONES);

    // Skin: rings per bone, each ring one vertex range with its bone weights.
    MeshData skin;
    std::vector<m3gw::BoneReference> refs;
    const auto toWorld = [&](V3 p) { return rotateQ(heading0, p) + root0; };
    for (int k = 0; k < CREATURE_BONES; ++k) {
        const BoneDef& d = BONES[k];
        const int child = mainChild(k);
        const V3 dir = normalize(d.tip);
        const V3 ref = std::fabs(dir.y) > 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
        const V3 e1 = normalize(cross(dir, ref));
        const V3 e2 = cross(dir, e1);
        const double ts[6] = {-0.1, 0.2, 0.5, 0.8, 1.05, 1.25};
        const int rings = child < 0 ? 6 : 5;
        const auto firstRing = static_cast<std::uint32_t>(skin.positions.size());
        for (int r = 0; r < rings; ++r) {
            const double t = ts[r];
            const bool point = r == 5;
            const double taper = child < 0 ? 1.0 - 0.45 * std::max(0.0, t) : 1.0;
            const double radius = point ? 0.0 : d.radius * sz * taper;
            const V3 centre = joint[k] + d.tip * (t * sz);
            const auto first = static_cast<std::uint32_t>(skin.positions.size());
            for (int j = 0; j <= SIDES; ++j) {
                const double a = 2.0 * PI * j / SIDES;
                const V3 radial = e1 * detCos(a) + e2 * detSin(a);
                const V3 p = centre + radial * radius;
                skin.vertex(toWorld(p), rotateQ(heading0, point ? dir : radial),
                            static_cast<double>(j) / SIDES, (k * 6 + r) / 40.0);
            }
            // Weights in 1024ths.
            std::vector<std::pair<int, std::int32_t>> weights;
            const int parent = d.parent;
            if (r == 0 && parent >= 0) {
                weights = {{parent, 512}, {k, 512}};
            } else if (r == 1 && parent >= 0 && child >= 0) {
                weights = {{parent, 154}, {k, 716}, {child, 154}};
            } else if (r == 3 && child >= 0) {
                weights = {{k, 768}, {child, 256}};
            } else if (r == 4 && child >= 0) {
                weights = {{k, 512}, {child, 512}};
            } else {
                weights = {{k, 1024}};
            }
            for (const auto& [bone, weight] : weights) {
                refs.push_back({node[bone], first, SIDES + 1, weight});
            }
        }
        const auto stride = static_cast<std::uint32_t>(SIDES + 1);
        for (int r = 0; r + 1 < rings; ++r) {
            std::vector<std::uint32_t> strip;
            for (int j = 0; j <= SIDES; ++j) {
                const std::uint32_t here = firstRing + static_cast<std::uint32_t>(r) * stride +
                                           static_cast<std::uint32_t>(j);
                strip.push_back(here + stride);
                strip.push_back(here);
            }
            skin.strips.push_back(std::move(strip));
        }
    }
    const Geometry g = b.geometry(skin, {.normals = true, .colors = false});
    Creature c;
    c.skinnedMesh = b.skinnedMesh(g, appearance, node[0], refs);
    c.triangles = g.triangles;
    return c;
}

}  // namespace brisquel::scenegen
