// Object3D, Transformable, Node, Group, World, Camera, Light and the animation classes.
#include <algorithm>

#include "m3g/m3g_decoders.h"
#include "m3g/m3g_values.h"

namespace brisquel {

// Sets the cursor itself, so an object can be decoded any number of times, and leaves it at the
// first field of the derived class. With followTracks false the track references are read but not
// visited.
void readObject3D(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node,
                  bool followTracks) {
    entry.cursor = 4;  // past the userID
    const uint32_t trackCount = entryReadUInt32(entry);
    for (uint32_t i = 0; i < trackCount && entryRemaining(entry) >= 4; ++i) {
        const uint32_t reference = entryReadUInt32(entry);
        M3gObjectEntry* track = objectTableRef(table, entry, reference);
        if (followTracks && track != nullptr) {
            readAnimationTrack(*track, table, node);
        }
    }
    const uint32_t parameterCount = entryReadUInt32(entry);
    for (uint32_t i = 0; i < parameterCount && entryRemaining(entry) > 0; ++i) {
        entryReadUInt32(entry);  // parameterID
        // A parameter value is preceded by its length in bytes, so it can be passed over without
        // knowing its meaning.
        entrySkip(entry, entryReadUInt32(entry));
    }
}

// Joins a sequence and its controller into one key list on the node. The header is read without
// following tracks, so a track that refers to itself cannot recurse.
void readAnimationTrack(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node) {
    readObject3D(entry, table, node, false);
    M3gObjectEntry* sequence = objectTableRef(table, entry, entryReadUInt32(entry));
    M3gObjectEntry* controller = objectTableRef(table, entry, entryReadUInt32(entry));
    const uint32_t property = entryReadUInt32(entry);
    // Without a controller the key times are used as the sequence gives them.
    const int32_t referenceTime =
        controller != nullptr ? readAnimationController(*controller, table) : 0;
    KeyTrack track;
    switch (property) {
        case M3G_PROPERTY_TRANSLATION:
            track = TRACK_TRANSLATION;
            break;
        case M3G_PROPERTY_ORIENTATION:
            track = TRACK_ORIENTATION;
            break;
        case M3G_PROPERTY_VISIBILITY:
            track = TRACK_VISIBILITY;
            break;
        default:
            return;  // scale and the other properties are not animated
    }
    if (sequence == nullptr) {
        return;
    }
    std::vector<Keyframe> keys;
    readKeyframeSequence(*sequence, table, keys, referenceTime, property);
    transformSetKeys(node, track, std::move(keys));
    // Reached for the three supported properties and with a sequence present; otherwise the flag
    // keeps its value.
    node.animated = 1;
}

// Returns the reference world time, the last field of the controller, which the caller adds to the
// key times. Speed and weight are passed over and have no effect.
int32_t readAnimationController(M3gObjectEntry& entry, M3gObjectTable& table) {
    auto scratch = transformNew();
    readObject3D(entry, table, *scratch, false);
    entrySkip(entry, 4 + 4 + 4 + 4 + 4);  // speed, weight, active interval, sequence time
    return entryReadInt32(entry);
}

void readKeyframeSequence(M3gObjectEntry& entry, M3gObjectTable& table, std::vector<Keyframe>& keys,
                          int32_t timeOffset, uint32_t property) {
    auto scratch = transformNew();
    readObject3D(entry, table, *scratch, false);
    entryReadByte(entry);  // interpolation
    entryReadByte(entry);  // repeatMode
    const uint8_t encoding = entryReadByte(entry);
    entrySkip(entry, 4 + 4 + 4);  // duration, valid range
    const uint32_t components = entryReadUInt32(entry);
    uint64_t keyCount = entryReadUInt32(entry);
    // No more keys than the object could hold: each key has at least its 4-byte time.
    const uint64_t keyBytes = encoding == 0 ? 4 + 4 * static_cast<uint64_t>(components) : 4;
    // With three components a key takes 4 + 12 = 16 bytes, so 100 bytes left allow 6 keys.
    // keyBytes is at least 4, so the division is defined, and a huge component count brings the
    // key count to 0 before the loop.
    keyCount = std::min<uint64_t>(keyCount, entryRemaining(entry) / keyBytes);
    if (!objectTableCharge(table, keyCount * sizeof(Keyframe))) {
        return;
    }
    keys.assign(static_cast<size_t>(keyCount), Keyframe{});
    if (encoding != 0) {
        return;
    }
    for (Keyframe& key : keys) {
        // The sum is made in unsigned arithmetic, which wraps where a signed overflow would be
        // undefined.
        key.timeMs =
            static_cast<int32_t>(entryReadUInt32(entry) + static_cast<uint32_t>(timeOffset));
        for (uint32_t j = 0; j < components; ++j) {
            float value = entryReadFloat(entry);
            // A key has room for four values; further ones are read so that the next key starts at
            // its own time.
            if (j >= 4) {
                continue;
            }
            if (property == M3G_PROPERTY_TRANSLATION) {
                value *= M3G_FILE_TO_SCENE;
            }
            key.value[j] = m3gFloatToFixed(value);
        }
    }
}

// Reads the header, then two optional blocks, each behind a flag byte. A node without the first
// block keeps the translation, scale and rotation it came with, and its local matrix is built from
// those.
void readTransformable(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node) {
    readObject3D(entry, table, node);
    if (entryReadBool(entry)) {
        // One factor does both the change of units and the step to 16.16, with a single rounding:
        // 100 file units give 65536, one scene unit.
        node.translation.x = floatToFixedScaled(entryReadFloat(entry) * M3G_TRANSLATION_TO_FIXED);
        node.translation.y = floatToFixedScaled(entryReadFloat(entry) * M3G_TRANSLATION_TO_FIXED);
        node.translation.z = floatToFixedScaled(entryReadFloat(entry) * M3G_TRANSLATION_TO_FIXED);
        node.scale.x = m3gFloatToFixed(entryReadFloat(entry));
        node.scale.y = m3gFloatToFixed(entryReadFloat(entry));
        node.scale.z = m3gFloatToFixed(entryReadFloat(entry));
        node.angle = m3gFloatToFixed(entryReadFloat(entry));
        node.axis.x = m3gFloatToFixed(entryReadFloat(entry));
        node.axis.y = m3gFloatToFixed(entryReadFloat(entry));
        node.axis.z = m3gFloatToFixed(entryReadFloat(entry));
    }
    if (entryReadBool(entry)) {
        entrySkip(entry, 16 * 4);  // general transforms are not supported
    }
    // The order of the three calls is part of the result, since matrix products do not commute.
    mat4Translate(node.local, node.translation.x, node.translation.y, node.translation.z);
    mat4Rotate(node.local, node.angle, node.axis.x, node.axis.y, node.axis.z);
    mat4Scale(node.local, node.scale.x, node.scale.y, node.scale.z);
    // The node's span covers its tracks: keys from 0 to 1000 and from 500 to 2000 give 0 to 2000.
    // Just the first and last key of a list are looked at, which relies on keys in time order. The
    // flag keeps the node's earlier span out of the minimum and maximum.
    bool first = true;
    for (int track : {TRACK_TRANSLATION, TRACK_SCALE, TRACK_ORIENTATION, TRACK_VISIBILITY}) {
        const std::vector<Keyframe>& keys = node.keys[track];
        if (keys.empty()) {
            continue;
        }
        if (first) {
            node.animStartMs = keys.front().timeMs;
            node.animEndMs = keys.back().timeMs;
            first = false;
        } else {
            node.animStartMs = std::min(node.animStartMs, keys.front().timeMs);
            node.animEndMs = std::max(node.animEndMs, keys.back().timeMs);
        }
    }
}

// Keeps nothing of the node's own fields, but must step over them exactly, as the derived classes
// read on from here.
void readNode(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node) {
    readTransformable(entry, table, node);
    entrySkip(entry, 1 + 1 + 1 + 4);  // rendering, picking, alpha factor, scope
    if (entryReadBool(entry)) {
        entrySkip(entry, 1 + 1 + 4 + 4);  // alignment targets and references
    }
}

void readGroup(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node) {
    readNode(entry, table, node);
    const size_t count = std::min<size_t>(entryReadUInt32(entry), entryRemaining(entry) / 4);
    // Each child is kept as its id and, once linked, as a pointer.
    if (!objectTableCharge(table, count * (sizeof(int32_t) + sizeof(Transform*)))) {
        return;
    }
    // The ids are stored as the file has them, without a look-up in the object table.
    std::vector<int32_t> childIds(count);
    for (int32_t& id : childIds) {
        id = static_cast<int32_t>(entryReadUInt32(entry));
    }
    transformSetChildIds(node, std::move(childIds));
}

void readWorld(M3gObjectEntry& entry, M3gObjectTable& table, Transform& node,
               int32_t& activeCamera) {
    readGroup(entry, table, node);
    // Also a plain object number, not checked here.
    activeCamera = static_cast<int32_t>(entryReadUInt32(entry));
    entryReadUInt32(entry);  // background
}

void readCamera(M3gObjectEntry& entry, M3gObjectTable& table, CameraParams& camera,
                Transform& node) {
    readNode(entry, table, node);
    const uint8_t projection = entryReadByte(entry);
    // The other projection types share one layout of four floats. Near and far are distances and
    // are scaled like translations, so that they match the scene.
    if (projection == 48) {
        entrySkip(entry, 16 * 4);  // generic matrix: the values stay as they are
        return;
    }
    camera.fovY = entryReadFloat(entry);
    camera.aspect = entryReadFloat(entry);
    camera.near = entryReadFloat(entry) * M3G_FILE_TO_SCENE;
    camera.far = entryReadFloat(entry) * M3G_FILE_TO_SCENE;
}

void readLight(M3gObjectEntry& entry, M3gObjectTable& table, SceneLight& light, Transform& node) {
    readNode(entry, table, node);
    light.attenuationConstant = m3gFloatToFixed(entryReadFloat(entry));
    light.attenuationLinear = m3gFloatToFixed(entryReadFloat(entry));
    light.attenuationQuadratic = m3gFloatToFixed(entryReadFloat(entry));
    for (int i = 0; i < 3; ++i) {
        // Multiplying by 257 spreads a byte over 16 bits with both ends exact: 0 stays 0, 128
        // becomes 32896 and 255 becomes 65535.
        light.color[static_cast<size_t>(i)] = entryReadByte(entry) * 257;
    }
    light.mode = entryReadByte(entry);
    light.intensity = m3gFloatToFixed(entryReadFloat(entry));
    light.spotCutoff = m3gFloatToFixed(entryReadFloat(entry));
    light.spotExponent = m3gFloatToFixed(entryReadFloat(entry));
}

}  // namespace brisquel
