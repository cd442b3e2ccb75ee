// The per-class encoders of the writer: each lays down its class's fields in file order,
// base classes first (Object3D, Transformable, Node, Group or Mesh), and collects the
// references it holds so that add() can check they point backwards.
#include <algorithm>
#include <numeric>

#include "m3g_writer.h"

namespace brisquel::m3gw {

namespace {

// The result 0 marks an unknown format; addImage2D must test for it before dividing by the result.
int bytesPerPixel(std::uint8_t format) {
    switch (format) {
        case IMAGE_ALPHA:
        case IMAGE_LUMINANCE:
            return 1;
        case IMAGE_LUMINANCE_ALPHA:
            return 2;
        case IMAGE_RGB:
            return 3;
        case IMAGE_RGBA:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Writes the block that begins every object here except an external reference. Each reference goes
// both into the bytes and into refs: a reference written without the push would escape the check
// in add(). Null tests depend on checking_; with it off, a 0 is written as it stands.
void Writer::object3d(Bytes& b, const Object3D& v, std::vector<ObjectIndex>& refs) {
    b.u32(v.userId);
    b.u32(static_cast<std::uint32_t>(v.animationTracks.size()));
    for (ObjectIndex t : v.animationTracks) {
        b.u32(t);
        refs.push_back(t);
        if (checking_ && t == 0) {
            fail("an animation track reference is null");
        }
    }
    b.u32(static_cast<std::uint32_t>(v.userParameters.size()));
    for (const UserParameter& p : v.userParameters) {
        b.u32(p.id);
        // The value is preceded by its byte length, since parameters vary in size and carry no end
        // mark.
        b.u32(static_cast<std::uint32_t>(p.value.size()));
        b.raw(p.value.data(), p.value.size());
    }
}

void Writer::transformable(Bytes& b, const Transformable& v, std::vector<ObjectIndex>& refs) {
    object3d(b, v.object, refs);
    // Each optional part is led by a presence flag, and nothing follows a false one. The component
    // and general transforms are independent, so both, one or neither may be written.
    b.boolean(v.component.has_value());
    if (v.component) {
        for (float f : v.component->translation) {
            b.f32(f);
        }
        for (float f : v.component->scale) {
            b.f32(f);
        }
        b.f32(v.component->angle);
        for (float f : v.component->axis) {
            b.f32(f);
        }
    }
    b.boolean(v.general.has_value());
    if (v.general) {
        for (float f : *v.general) {
            b.f32(f);
        }
    }
}

void Writer::node(Bytes& b, const Node& v, std::vector<ObjectIndex>& refs) {
    transformable(b, v.transform, refs);
    b.boolean(v.enableRendering);
    b.boolean(v.enablePicking);
    b.u8(v.alphaFactor);
    b.u32(v.scope);
    // Both target bytes come before both references, not target and reference in pairs. The
    // references are collected without a null test, so an alignment may leave either of them at 0.
    b.boolean(v.alignment.has_value());
    if (v.alignment) {
        b.u8(v.alignment->zTarget);
        b.u8(v.alignment->yTarget);
        b.u32(v.alignment->zReference);
        b.u32(v.alignment->yReference);
        refs.push_back(v.alignment->zReference);
        refs.push_back(v.alignment->yReference);
    }
}

void Writer::group(Bytes& b, const Group& v, std::vector<ObjectIndex>& refs) {
    node(b, v.node, refs);
    // The child count precedes the references. Children must have been added before the group, as
    // their indices have to point backwards, so a scene tree is written from the leaves up.
    b.u32(static_cast<std::uint32_t>(v.children.size()));
    for (ObjectIndex c : v.children) {
        b.u32(c);
        refs.push_back(c);
        if (checking_ && c == 0) {
            fail("a group's child reference is null");
        }
    }
}

void Writer::mesh(Bytes& b, const Mesh& v, std::vector<ObjectIndex>& refs) {
    node(b, v.node, refs);
    b.u32(v.vertexBuffer);
    refs.push_back(v.vertexBuffer);
    if (checking_ && v.vertexBuffer == 0) {
        fail("a mesh has no vertex buffer");
    }
    // At least one submesh is required. Within a submesh the index buffer must be set, while the
    // appearance may stay 0, which is why only the former is tested.
    if (checking_ && v.submeshes.empty()) {
        fail("a mesh has no submesh");
    }
    b.u32(static_cast<std::uint32_t>(v.submeshes.size()));
    for (const Submesh& s : v.submeshes) {
        b.u32(s.indexBuffer);
        b.u32(s.appearance);
        refs.push_back(s.indexBuffer);
        refs.push_back(s.appearance);
        if (checking_ && s.indexBuffer == 0) {
            fail("a submesh has no index buffer");
        }
    }
}

ObjectIndex Writer::addExternalReference(const std::string& uri) {
    Bytes b;
    // An external reference is just its URI: it has no Object3D block and passes an empty
    // reference list to add().
    b.string(uri);
    return add(TYPE_EXTERNAL_REFERENCE, std::move(b), {}, "ExternalReference");
}

ObjectIndex Writer::addImage2D(const Image2D& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.u8(v.format);
    b.boolean(v.isMutable);
    b.u32(v.width);
    b.u32(v.height);
    // A mutable image ends after its height. Any palette or pixels set in v are left out, and
    // their sizes are not checked either.
    if (!v.isMutable) {
        const int bpp = bytesPerPixel(v.format);
        // Converting the width to size_t first makes the product use that type rather than a
        // narrower one.
        const std::size_t texels = std::size_t{v.width} * v.height;
        // Without a palette the pixels hold bpp bytes per texel: 64 x 64 RGB needs 12288. With one
        // they hold a one-byte index per texel, here 4096, and the palette has at most 256 whole
        // entries, 768 bytes for RGB. The bpp == 0 test comes first because the modulo and the
        // division would otherwise divide by zero.
        if (checking_ && (bpp == 0 || (v.palette.empty() ? v.pixels.size() != texels * bpp
                                                         : v.pixels.size() != texels ||
                                                               v.palette.size() % bpp != 0 ||
                                                               v.palette.size() / bpp > 256))) {
            fail("Image2D palette or pixel bytes do not match its format and size");
        }
        // The palette length is written even when it is 0; that zero tells a reader that the
        // pixels are colours and not palette indices.
        b.u32(static_cast<std::uint32_t>(v.palette.size()));
        b.raw(v.palette.data(), v.palette.size());
        b.u32(static_cast<std::uint32_t>(v.pixels.size()));
        b.raw(v.pixels.data(), v.pixels.size());
    }
    return add(TYPE_IMAGE2D, std::move(b), refs, "Image2D");
}

ObjectIndex Writer::addTexture2D(const Texture2D& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    // A texture carries its own transform, so its bytes begin with the Transformable block and not
    // just with Object3D. It has no Node fields.
    transformable(b, v.transform, refs);
    b.u32(v.image);
    refs.push_back(v.image);
    if (checking_ && v.image == 0) {
        fail("a Texture2D has no image");
    }
    for (std::uint8_t c : v.blendColor) {
        b.u8(c);
    }
    b.u8(v.blending);
    b.u8(v.wrapS);
    b.u8(v.wrapT);
    b.u8(v.levelFilter);
    b.u8(v.imageFilter);
    return add(TYPE_TEXTURE2D, std::move(b), refs, "Texture2D");
}

ObjectIndex Writer::addMaterial(const Material& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    // Only the diffuse colour has a fourth byte, its alpha. The lengths are fixed by the format
    // and no count is written, so a wrong one would shift every later field.
    b.raw(v.ambient.data(), 3);
    b.raw(v.diffuse.data(), 4);
    b.raw(v.emissive.data(), 3);
    b.raw(v.specular.data(), 3);
    b.f32(v.shininess);
    b.boolean(v.vertexColorTracking);
    return add(TYPE_MATERIAL, std::move(b), refs, "Material");
}

ObjectIndex Writer::addCompositingMode(const CompositingMode& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.boolean(v.depthTest);
    b.boolean(v.depthWrite);
    b.boolean(v.colorWrite);
    b.boolean(v.alphaWrite);
    b.u8(v.blending);
    b.u8(v.alphaThreshold);
    b.f32(v.depthOffsetFactor);
    b.f32(v.depthOffsetUnits);
    return add(TYPE_COMPOSITING_MODE, std::move(b), refs, "CompositingMode");
}

ObjectIndex Writer::addPolygonMode(const PolygonMode& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.u8(v.culling);
    b.u8(v.shading);
    b.u8(v.winding);
    b.boolean(v.twoSidedLighting);
    b.boolean(v.localCameraLighting);
    b.boolean(v.perspectiveCorrection);
    return add(TYPE_POLYGON_MODE, std::move(b), refs, "PolygonMode");
}

ObjectIndex Writer::addAppearance(const Appearance& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.u8(v.layer);
    // The order of this list is the file order. All four are plain 32-bit indices, so a swap would
    // still yield a well-formed file with the wrong meaning. Each may be 0, as no null test is
    // made.
    for (ObjectIndex r : {v.compositingMode, v.fog, v.polygonMode, v.material}) {
        b.u32(r);
        refs.push_back(r);
    }
    b.u32(static_cast<std::uint32_t>(v.textures.size()));
    for (ObjectIndex t : v.textures) {
        b.u32(t);
        refs.push_back(t);
    }
    return add(TYPE_APPEARANCE, std::move(b), refs, "Appearance");
}

ObjectIndex Writer::addVertexArray(const VertexArray& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    const std::size_t cc = v.componentCount;
    // Only whole vertices count: 10 values of 3 components make 3 vertices. With checking_ on the
    // leftover value is reported; with it off it is not written. The test for cc == 0 avoids a
    // division by zero.
    const std::size_t vertices = cc == 0 ? 0 : v.values.size() / cc;
    if (checking_) {
        // The limit of 65535 comes from the 16-bit vertex count written below; 65536 would be
        // stored as 0.
        if (cc == 0 || v.values.size() % cc != 0 || vertices > 65535) {
            fail("VertexArray values do not make whole vertices, or more than 65535 of them");
        }
        if (v.componentSize != 1 && v.componentSize != 2) {
            fail("VertexArray componentSize must be 1 or 2");
        }
        const auto [lo, hi] = std::minmax_element(v.values.begin(), v.values.end());
        // For an empty array both iterators equal end() and must not be dereferenced. One-byte
        // components accept -128 to 255 because the same byte serves signed and unsigned readings:
        // -1 and 255 are both written as 0xFF. Two-byte components are signed only.
        if (lo != v.values.end() &&
            (v.componentSize == 1 ? (*lo < -128 || *hi > 255) : (*lo < -32768 || *hi > 32767))) {
            fail("VertexArray value out of range for its component size");
        }
    }
    b.u8(v.componentSize);
    b.u8(v.componentCount);
    b.u8(v.encoding);
    b.u16(static_cast<std::uint16_t>(vertices));
    // The encoding byte does not alter this loop: values go out exactly as given, so they must
    // already be in the form that v.encoding announces.
    for (std::size_t i = 0; i < vertices * cc; ++i) {
        if (v.componentSize == 1) {
            b.u8(static_cast<std::uint8_t>(v.values[i]));
        } else {
            b.u16(static_cast<std::uint16_t>(v.values[i]));
        }
    }
    return add(TYPE_VERTEX_ARRAY, std::move(b), refs, "VertexArray");
}

ObjectIndex Writer::addVertexBuffer(const VertexBuffer& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.raw(v.defaultColor.data(), 4);
    b.u32(v.positions);
    refs.push_back(v.positions);
    for (float f : v.positionBias) {
        b.f32(f);
    }
    b.f32(v.positionScale);
    // Bias and scale belong to the positions and follow them directly, ahead of the other arrays.
    // None of the references is tested for null, so a buffer without normals or colours simply
    // leaves them at 0.
    b.u32(v.normals);
    b.u32(v.colors);
    refs.push_back(v.normals);
    refs.push_back(v.colors);
    b.u32(static_cast<std::uint32_t>(v.texCoords.size()));
    // Each texture coordinate set has its own bias and scale, written after its array, so sets
    // with different value ranges can share one buffer.
    for (const TexCoordSet& t : v.texCoords) {
        b.u32(t.array);
        refs.push_back(t.array);
        for (float f : t.bias) {
            b.f32(f);
        }
        b.f32(t.scale);
    }
    return add(TYPE_VERTEX_BUFFER, std::move(b), refs, "VertexBuffer");
}

ObjectIndex Writer::addTriangleStripArray(const TriangleStripArray& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    // The sum starts from a 64-bit zero so that many long strips cannot wrap it and match the
    // index count by accident.
    const std::uint64_t total =
        std::accumulate(v.stripLengths.begin(), v.stripLengths.end(), std::uint64_t{0});
    const bool explicitList = !v.indices.empty();
    std::uint8_t encoding = 0;
    // An encoding set by the caller wins over the automatic choice and is verified further down.
    // Otherwise the narrowest fitting one is taken.
    if (v.encoding) {
        encoding = *v.encoding;
    } else if (explicitList) {
        const std::uint32_t top = *std::max_element(v.indices.begin(), v.indices.end());
        // The largest index decides the width: 255 gives 129 (one byte each), 300 gives 130 (two
        // bytes) and 70000 gives 128 (four bytes). max_element may be dereferenced because the
        // list is not empty in this branch.
        encoding = top < 256 ? 129 : top < 65536 ? 130 : 128;
    } else {
        encoding = v.startIndex < 256 ? 1 : v.startIndex < 65536 ? 2 : 0;
    }
    if (checking_) {
        if (std::any_of(v.stripLengths.begin(), v.stripLengths.end(),
                        [](std::uint32_t n) { return n < 3; })) {
            fail("a strip is shorter than 3 indices");
        }
        // Only the explicit encodings store an index list to compare. The others store just a
        // start: with startIndex 10 and lengths 4 and 3, the strips use vertices 10 to 13 and 14
        // to 16.
        if (encoding >= 128 && v.indices.size() != total) {
            fail("explicit indices do not match the strip lengths");
        }
    }
    b.u8(encoding);
    switch (encoding) {
        case 0:
            b.u32(v.startIndex);
            break;
        case 1:
            b.u8(static_cast<std::uint8_t>(v.startIndex));
            break;
        case 2:
            b.u16(static_cast<std::uint16_t>(v.startIndex));
            break;
        case 128:
        case 129:
        case 130:
            b.u32(static_cast<std::uint32_t>(v.indices.size()));
            for (std::uint32_t i : v.indices) {
                if (encoding == 128) {
                    b.u32(i);
                } else if (encoding == 129) {
                    b.u8(static_cast<std::uint8_t>(i));
                } else {
                    b.u16(static_cast<std::uint16_t>(i));
                }
            }
            // This can only fail for an encoding chosen by the caller, since the automatic choice
            // fits the largest index. The cast above keeps the low bits only, so 300 in one byte
            // would become 44.
            if (checking_ && encoding != 128) {
                const std::uint32_t limit = encoding == 129 ? 255 : 65535;
                if (std::any_of(v.indices.begin(), v.indices.end(),
                                [limit](std::uint32_t i) { return i > limit; })) {
                    fail("an index does not fit the chosen encoding");
                }
            }
            break;
        default:
            if (checking_) {
                fail("unknown TriangleStripArray encoding");
            }
            break;
    }
    b.u32(static_cast<std::uint32_t>(v.stripLengths.size()));
    for (std::uint32_t n : v.stripLengths) {
        b.u32(n);
    }
    return add(TYPE_TRIANGLE_STRIP_ARRAY, std::move(b), refs, "TriangleStripArray");
}

ObjectIndex Writer::addMesh(const Mesh& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    mesh(b, v, refs);
    return add(TYPE_MESH, std::move(b), refs, "Mesh");
}

ObjectIndex Writer::addSkinnedMesh(const SkinnedMesh& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    mesh(b, v.mesh, refs);
    b.u32(v.skeleton);
    refs.push_back(v.skeleton);
    if (checking_ && v.skeleton == 0) {
        fail("a SkinnedMesh has no skeleton");
    }
    // Each bone entry ties a range of vertices, from firstVertex for vertexCount, to one transform
    // node with a signed integer weight. Entries go out in the given order without merging, and
    // ranges are not compared with the vertex buffer here.
    b.u32(static_cast<std::uint32_t>(v.bones.size()));
    for (const BoneReference& r : v.bones) {
        b.u32(r.transformNode);
        refs.push_back(r.transformNode);
        b.u32(r.firstVertex);
        b.u32(r.vertexCount);
        b.i32(r.weight);
    }
    return add(TYPE_SKINNED_MESH, std::move(b), refs, "SkinnedMesh");
}

ObjectIndex Writer::addGroup(const Group& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    group(b, v, refs);
    return add(TYPE_GROUP, std::move(b), refs, "Group");
}

ObjectIndex Writer::addWorld(const World& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    group(b, v.group, refs);
    // The camera and background follow the complete group block, child list included. Neither is
    // tested for null, so a world may leave either at 0.
    b.u32(v.activeCamera);
    b.u32(v.background);
    refs.push_back(v.activeCamera);
    refs.push_back(v.background);
    return add(TYPE_WORLD, std::move(b), refs, "World");
}

ObjectIndex Writer::addCamera(const Camera& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    node(b, v.node, refs);
    b.u8(v.projection);
    // The projection byte tells a reader which fields follow: the matrix for a generic projection,
    // four floats for any other value. The fields of the form not chosen are ignored.
    if (v.projection == PROJECTION_GENERIC) {
        for (float f : v.matrix) {
            b.f32(f);
        }
    } else {
        b.f32(v.fovY);
        b.f32(v.aspectRatio);
        b.f32(v.nearPlane);
        b.f32(v.farPlane);
    }
    return add(TYPE_CAMERA, std::move(b), refs, "Camera");
}

ObjectIndex Writer::addLight(const Light& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    node(b, v.node, refs);
    b.f32(v.attenuationConstant);
    b.f32(v.attenuationLinear);
    b.f32(v.attenuationQuadratic);
    b.raw(v.color.data(), 3);
    b.u8(v.mode);
    b.f32(v.intensity);
    b.f32(v.spotAngle);
    b.f32(v.spotExponent);
    return add(TYPE_LIGHT, std::move(b), refs, "Light");
}

ObjectIndex Writer::addKeyframeSequence(const KeyframeSequence& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    const std::size_t keys = v.times.size();
    const std::size_t cc = v.componentCount;
    if (checking_) {
        // Plain floats live in values, quantised keys in quantised with one bias and one scale per
        // component. Only the set that the encoding uses is checked: 3 keys of 4 components need
        // 12 entries.
        if (v.encoding == 0 && v.values.size() != keys * cc) {
            fail("KeyframeSequence values are not keys x componentCount");
        }
        if ((v.encoding == 1 || v.encoding == 2) &&
            (v.quantised.size() != keys * cc || v.vectorBias.size() != cc ||
             v.vectorScale.size() != cc)) {
            fail("quantised KeyframeSequence fields do not match keys x componentCount");
        }
        if (v.encoding > 2) {
            fail("unknown KeyframeSequence encoding");
        }
        // Equal neighbouring times pass this test; only a step backwards fails.
        if (!std::is_sorted(v.times.begin(), v.times.end())) {
            fail("KeyframeSequence times are not in order");
        }
    }
    b.u8(v.interpolation);
    b.u8(v.repeatMode);
    b.u8(v.encoding);
    // The default duration ends just after the last key: times 0, 500, 1000 give 1001, and the
    // valid range becomes keys 0 to 2, both included. The argument of value_or is evaluated even
    // when a duration is set, so the keys == 0 test is always needed to keep back() off an empty
    // vector.
    b.u32(v.duration.value_or(keys == 0 ? 1 : v.times.back() + 1));
    b.u32(v.validRangeFirst.value_or(0));
    b.u32(v.validRangeLast.value_or(keys == 0 ? 0 : static_cast<std::uint32_t>(keys - 1)));
    b.u32(v.componentCount);
    b.u32(static_cast<std::uint32_t>(keys));
    if (v.encoding == 0) {
        for (std::size_t k = 0; k < keys; ++k) {
            b.u32(v.times[k]);
            for (std::size_t j = 0; j < cc; ++j) {
                const std::size_t i = k * cc + j;
                // Missing values become 0, so with checking_ off the object still has the length
                // that its key and component counts promise.
                b.f32(i < v.values.size() ? v.values[i] : 0.0f);
            }
        }
    } else {
        // The bias and scale vectors stand once before all keys, first every bias and then every
        // scale. They are written for a reader to apply; the quantised numbers below are not
        // changed by them.
        for (std::size_t j = 0; j < cc; ++j) {
            b.f32(j < v.vectorBias.size() ? v.vectorBias[j] : 0.0f);
        }
        for (std::size_t j = 0; j < cc; ++j) {
            b.f32(j < v.vectorScale.size() ? v.vectorScale[j] : 0.0f);
        }
        for (std::size_t k = 0; k < keys; ++k) {
            b.u32(v.times[k]);
            for (std::size_t j = 0; j < cc; ++j) {
                const std::size_t i = k * cc + j;
                const std::uint16_t q = i < v.quantised.size() ? v.quantised[i] : 0;
                // Encoding 1 keeps only the low byte, so its quantised values must lie within 0 to
                // 255. The time stays a full 32 bits in either case.
                if (v.encoding == 1) {
                    b.u8(static_cast<std::uint8_t>(q));
                } else {
                    b.u16(q);
                }
            }
        }
    }
    return add(TYPE_KEYFRAME_SEQUENCE, std::move(b), refs, "KeyframeSequence");
}

ObjectIndex Writer::addAnimationController(const AnimationController& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.f32(v.speed);
    b.f32(v.weight);
    // The interval ends and the reference world time are signed, unlike key times, so they may lie
    // before time zero. The reference sequence time between them is a float; the mixed order
    // belongs to the format.
    b.i32(v.activeIntervalStart);
    b.i32(v.activeIntervalEnd);
    b.f32(v.referenceSequenceTime);
    b.i32(v.referenceWorldTime);
    return add(TYPE_ANIMATION_CONTROLLER, std::move(b), refs, "AnimationController");
}

ObjectIndex Writer::addAnimationTrack(const AnimationTrack& v) {
    Bytes b;
    std::vector<ObjectIndex> refs;
    object3d(b, v.object, refs);
    b.u32(v.keyframeSequence);
    b.u32(v.animationController);
    refs.push_back(v.keyframeSequence);
    refs.push_back(v.animationController);
    // A track needs its sequence, but the controller may be 0. Both must be added before the
    // track, and the track before the object that lists it in animationTracks.
    if (checking_ && v.keyframeSequence == 0) {
        fail("an AnimationTrack has no KeyframeSequence");
    }
    b.u32(v.property);
    return add(TYPE_ANIMATION_TRACK, std::move(b), refs, "AnimationTrack");
}

}  // namespace brisquel::m3gw
