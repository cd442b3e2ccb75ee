#!/usr/bin/env python3
"""A second, independent reader of M3G (JSR 184) files, for the tests.

The engine's loader reads only what it draws and trusts the rest; this reader walks every field
of every class of the format, checks it, and summarises the file, so that the tests can hold
the scene generator's files and the loader's counts against something that was not written
from the same code. It is written in another language on purpose: a shared misreading would
have to be made twice.

    m3gcheck.py [--json] FILE...

prints one summary per file (a JSON array with --json). A summary's "problems" lists every
place where the file breaks the format; "notes" lists what is legal but unusual. The exit
status is 0 when every file was read (problems or not), 1 when a file could not be opened,
2 for bad arguments.
"""

import json
import struct
import sys
import zlib

IDENTIFIER = b"\xabJSR184\xbb\r\n\x1a\n"

CLASS_NAMES = {
    0: "Header", 1: "AnimationController", 2: "AnimationTrack", 3: "Appearance",
    4: "Background", 5: "Camera", 6: "CompositingMode", 7: "Fog", 8: "PolygonMode",
    9: "Group", 10: "Image2D", 11: "TriangleStripArray", 12: "Light", 13: "Material",
    14: "Mesh", 15: "MorphingMesh", 16: "SkinnedMesh", 17: "Texture2D", 18: "Sprite3D",
    19: "KeyframeSequence", 20: "VertexArray", 21: "VertexBuffer", 22: "World",
    255: "ExternalReference",
}
NODE_CLASSES = {"Camera", "Group", "Light", "Mesh", "MorphingMesh", "SkinnedMesh", "Sprite3D",
                "World"}

INTERPOLATIONS = {176, 177, 178, 179, 180}
REPEAT_MODES = {192, 193}
LIGHT_MODES = {128, 129, 130, 131}
PROJECTIONS = {48, 49, 50}
ALIGN_TARGETS = {144, 145, 146, 147}
IMAGE_BYTES = {96: 1, 97: 1, 98: 2, 99: 3, 100: 4}
WRAPPINGS = {240, 241}
LEVEL_FILTERS = {208, 209, 210}
IMAGE_FILTERS = {209, 210}
TEXTURE_BLENDING = {224, 225, 226, 227, 228}
COMPOSITING_BLENDING = {64, 65, 66, 67, 68}
FOG_MODES = {80, 81}
BACKGROUND_MODES = {32, 33}
CULLING = {160, 161, 162}
SHADING = {164, 165}
WINDING = {168, 169}
PROPERTIES = set(range(256, 277))
STRIP_IMPLICIT = {0: "<I", 1: "<B", 2: "<H"}
STRIP_EXPLICIT = {128: "<I", 129: "<B", 130: "<H"}


class Truncated(Exception):
    pass


class Fields:
    """Reads one object's data field by field and reports what breaks the format."""

    def __init__(self, data, where, problems):
        self.data = data
        self.at = 0
        self.where = where
        self.problems = problems

    def problem(self, text):
        self.problems.append("%s: %s" % (self.where, text))

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise Truncated()
        value = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return value if len(value) > 1 else value[0]

    def byte(self):
        return self.take("<B")

    def uint16(self):
        return self.take("<H")

    def int32(self):
        return self.take("<i")

    def uint32(self):
        return self.take("<I")

    def boolean(self, name):
        value = self.byte()
        if value not in (0, 1):
            self.problem("%s is a Boolean of value %d" % (name, value))
        return value != 0

    def float32(self, name):
        bits = self.take("<I")
        exponent = (bits >> 23) & 0xFF
        if exponent == 0xFF:
            self.problem("%s is not a finite number" % name)
        elif exponent == 0 and bits != 0:
            self.problem("%s is %s, which the format does not allow"
                         % (name, "-0" if bits == 0x80000000 else "a denormal"))
        return struct.unpack("<f", struct.pack("<I", bits))[0]

    def floats(self, name, count):
        return [self.float32(name) for _ in range(count)]

    def string(self, name):
        end = self.data.find(b"\0", self.at)
        if end < 0:
            raise Truncated()
        raw = self.data[self.at:end]
        self.at = end + 1
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            self.problem("%s is not UTF-8" % name)
            return raw.decode("utf-8", "replace")

    def bytes(self, count):
        if self.at + count > len(self.data):
            raise Truncated()
        value = self.data[self.at:self.at + count]
        self.at += count
        return value

    def enum(self, name, value, allowed):
        if value not in allowed:
            self.problem("%s %d is not one of %s" % (name, value, sorted(allowed)))
        return value


class FileCheck:
    def __init__(self, path):
        self.path = path
        self.problems = []
        self.notes = []
        self.sections = []          # compression scheme of each section
        self.objects = []           # (type, data, section number)
        self.types = {}             # class name -> count
        self.references = {"total": 0, "null": 0, "forward": 0, "outOfRange": 0}
        self.triangles = 0
        self.strip_encodings = {}
        self.keyframe_sequences = {}
        self.light_modes = {}
        self.camera_projections = {}
        self.user_parameters = 0
        self.bone_references = 0
        self.external_references = []
        self.header = None
        self.vertex_counts = {}     # VertexArray index -> vertex count
        self.buffer_vertices = {}   # VertexBuffer index -> vertex count of its positions
        self.strip_extent = {}      # TriangleStripArray index -> highest index it uses
        self.parents = {}           # node index -> the index of the object that holds it

    # --- the file's framing --------------------------------------------------------------

    def read(self, blob):
        if blob[:12] != IDENTIFIER:
            self.problems.append("the file does not start with the M3G identifier")
            return False
        at = 12
        while at < len(blob):
            number = len(self.sections) + 1
            where = "section %d (byte %d)" % (number, at)
            if at + 9 > len(blob):
                self.problems.append("%s: the file ends inside the section header" % where)
                return True
            scheme, total, uncompressed = struct.unpack_from("<BII", blob, at)
            self.sections.append(scheme)
            if total < 13 or at + total > len(blob):
                self.problems.append("%s: totalSectionLength %d does not fit the file"
                                     % (where, total))
                return True
            stored = blob[at + 9:at + total - 4]
            (checksum,) = struct.unpack_from("<I", blob, at + total - 4)
            computed = zlib.adler32(blob[at:at + total - 4]) & 0xFFFFFFFF
            if checksum != computed:
                self.problems.append("%s: checksum 0x%08x, the bytes give 0x%08x"
                                     % (where, checksum, computed))
            if scheme == 0:
                data = stored
                if uncompressed != len(stored):
                    self.problems.append("%s: uncompressedLength %d, the section holds %d"
                                         % (where, uncompressed, len(stored)))
            elif scheme == 1:
                try:
                    inflater = zlib.decompressobj()
                    data = inflater.decompress(stored) + inflater.flush()
                    if not inflater.eof or inflater.unused_data:
                        self.problems.append("%s: the zlib stream does not end with the section"
                                             % where)
                except zlib.error as error:
                    self.problems.append("%s: zlib: %s" % (where, error))
                    data = b""
                if len(data) != uncompressed:
                    self.problems.append("%s: uncompressedLength %d, inflated %d"
                                         % (where, uncompressed, len(data)))
            else:
                self.problems.append("%s: compression scheme %d" % (where, scheme))
                data = b""
            self.split(data, number, where)
            at += total
        return True

    def split(self, data, section, where):
        at = 0
        while at < len(data):
            if at + 5 > len(data):
                self.problems.append("%s: %d stray bytes after its last object"
                                     % (where, len(data) - at))
                return
            kind, length = struct.unpack_from("<BI", data, at)
            if at + 5 + length > len(data):
                self.problems.append("%s: object %d runs past the section's end"
                                     % (where, len(self.objects) + 1))
                return
            self.objects.append((kind, data[at + 5:at + 5 + length], section))
            at += 5 + length
        if at == 0:
            self.notes.append("%s holds no object" % where)

    # --- the objects ---------------------------------------------------------------------

    def check_objects(self, file_size):
        for index, (kind, data, section) in enumerate(self.objects, start=1):
            name = CLASS_NAMES.get(kind)
            where = "object %d (%s)" % (index, name or "type %d" % kind)
            self.types[name or "type %d" % kind] = self.types.get(name or "type %d" % kind, 0) + 1
            if name is None:
                self.problems.append("%s: no such object type" % where)
                continue
            if (index == 1) != (kind == 0):
                self.problems.append("%s: the Header is the first object and only the first"
                                     % where)
            fields = Fields(data, where, self.problems)
            try:
                getattr(self, "read_" + name)(fields, index)
            except Truncated:
                fields.problem("the object ends inside its fields")
                continue
            if fields.at != len(data):
                fields.problem("%d bytes after its last field" % (len(data) - fields.at))
        self.check_layout(file_size)

    def check_layout(self, file_size):
        by_section = {}
        for kind, _, section in self.objects:
            by_section.setdefault(section, []).append(kind)
        if self.sections and self.sections[0] != 0:
            self.problems.append("the first section is compressed")
        if by_section.get(1, [])[:1] == [0] and len(by_section[1]) > 1:
            self.problems.append("the first section holds more than the Header")
        externals = [s for s, kinds in by_section.items() if 255 in kinds]
        if externals and (externals != [2] or set(by_section[2]) != {255}):
            self.problems.append("External References are not alone in the second section")
        if self.header is not None:
            if self.header["totalFileSize"] != file_size:
                self.problems.append("Header: TotalFileSize %d, the file has %d bytes"
                                     % (self.header["totalFileSize"], file_size))
            if self.header["hasExternalReferences"] != bool(self.external_references):
                self.problems.append("Header: hasExternalReferences is %d with %d references"
                                     % (self.header["hasExternalReferences"],
                                        len(self.external_references)))
            if (not self.external_references and
                    self.header["approximateContentSize"] != file_size):
                self.notes.append("Header: ApproximateContentSize %d, the file has %d bytes"
                                  % (self.header["approximateContentSize"], file_size))

    def reference(self, f, index, name, classes=None, required=False):
        """One ObjectIndex: must point backwards, at one of the classes given."""
        target = f.uint32()
        self.references["total"] += 1
        if target == 0:
            self.references["null"] += 1
            if required:
                f.problem("%s is null" % name)
            return 0
        if target > len(self.objects):
            self.references["outOfRange"] += 1
            f.problem("%s refers to object %d, out of range (the file has %d objects)"
                      % (name, target, len(self.objects)))
            return 0
        if target >= index:
            self.references["forward"] += 1
            f.problem("%s refers to object %d, which is not before it" % (name, target))
            return 0
        kind = self.objects[target - 1][0]
        if classes is not None and CLASS_NAMES.get(kind) not in classes:
            f.problem("%s refers to object %d, a %s, not a %s"
                      % (name, target, CLASS_NAMES.get(kind, "type %d" % kind),
                         " or ".join(sorted(classes))))
            return 0
        return target

    def adopt(self, f, child, parent):
        if child == 0:
            return
        if CLASS_NAMES[self.objects[child - 1][0]] == "World":
            f.problem("the World %d is given a parent" % child)
        elif child in self.parents and self.parents[child] != parent:
            f.problem("node %d already belongs to object %d" % (child, self.parents[child]))
        self.parents[child] = parent

    def count(self, table, key):
        table[str(key)] = table.get(str(key), 0) + 1

    # Object3D and its subclasses' shared parts, in the order the format lays them down.

    def object3d(self, f, index):
        f.uint32()  # userID
        for _ in range(f.uint32()):
            self.reference(f, index, "animation track", {"AnimationTrack"}, required=True)
        seen = set()
        for _ in range(f.uint32()):
            parameter = f.uint32()
            if parameter in seen:
                f.problem("user parameter %d given twice" % parameter)
            seen.add(parameter)
            f.bytes(f.uint32())
            self.user_parameters += 1

    def transformable(self, f, index):
        self.object3d(f, index)
        if f.boolean("hasComponentTransform"):
            f.floats("translation", 3)
            f.floats("scale", 3)
            f.float32("orientationAngle")
            f.floats("orientationAxis", 3)
        if f.boolean("hasGeneralTransform"):
            f.floats("transform", 16)

    def node(self, f, index):
        self.transformable(f, index)
        f.boolean("enableRendering")
        f.boolean("enablePicking")
        f.byte()  # alphaFactor
        f.uint32()  # scope
        if f.boolean("hasAlignment"):
            f.enum("zTarget", f.byte(), ALIGN_TARGETS)
            f.enum("yTarget", f.byte(), ALIGN_TARGETS)
            self.reference(f, index, "zReference", NODE_CLASSES)
            self.reference(f, index, "yReference", NODE_CLASSES)

    def read_Header(self, f, index):
        version = f.bytes(2)
        if version != b"\x01\x00":
            f.problem("version %d.%d, not 1.0" % (version[0], version[1]))
        self.header = {
            "version": "%d.%d" % (version[0], version[1]),
            "hasExternalReferences": int(f.boolean("hasExternalReferences")),
            "totalFileSize": f.uint32(),
            "approximateContentSize": f.uint32(),
            "authoringField": f.string("AuthoringField"),
        }

    def read_ExternalReference(self, f, index):
        uri = f.string("URI")
        if not uri:
            f.problem("an empty URI")
        self.external_references.append(uri)

    def read_AnimationController(self, f, index):
        self.object3d(f, index)
        f.float32("speed")
        f.float32("weight")
        start, end = f.int32(), f.int32()
        if start > end:
            f.problem("active interval %d to %d ends before it starts" % (start, end))
        f.float32("referenceSequenceTime")
        f.int32()  # referenceWorldTime

    def read_AnimationTrack(self, f, index):
        self.object3d(f, index)
        self.reference(f, index, "keyframeSequence", {"KeyframeSequence"}, required=True)
        self.reference(f, index, "animationController", {"AnimationController"})
        f.enum("propertyID", f.uint32(), PROPERTIES)

    def read_Appearance(self, f, index):
        self.object3d(f, index)
        f.byte()  # layer
        self.reference(f, index, "compositingMode", {"CompositingMode"})
        self.reference(f, index, "fog", {"Fog"})
        self.reference(f, index, "polygonMode", {"PolygonMode"})
        self.reference(f, index, "material", {"Material"})
        for _ in range(f.uint32()):
            self.reference(f, index, "texture", {"Texture2D"}, required=True)

    def read_Background(self, f, index):
        self.object3d(f, index)
        f.bytes(4)  # backgroundColor
        self.reference(f, index, "backgroundImage", {"Image2D"})
        f.enum("backgroundImageModeX", f.byte(), BACKGROUND_MODES)
        f.enum("backgroundImageModeY", f.byte(), BACKGROUND_MODES)
        f.take("<iiii")  # crop rectangle
        f.boolean("depthClearEnabled")
        f.boolean("colorClearEnabled")

    def read_Camera(self, f, index):
        self.node(f, index)
        projection = f.enum("projectionType", f.byte(), PROJECTIONS)
        self.count(self.camera_projections, projection)
        if projection == 48:
            f.floats("projectionMatrix", 16)
        else:
            f.floats("projection", 4)

    def read_CompositingMode(self, f, index):
        self.object3d(f, index)
        for name in ("depthTestEnabled", "depthWriteEnabled", "colorWriteEnabled",
                     "alphaWriteEnabled"):
            f.boolean(name)
        f.enum("blending", f.byte(), COMPOSITING_BLENDING)
        f.byte()  # alphaThreshold
        f.float32("depthOffsetFactor")
        f.float32("depthOffsetUnits")

    def read_Fog(self, f, index):
        self.object3d(f, index)
        f.bytes(3)  # color
        mode = f.enum("mode", f.byte(), FOG_MODES)
        if mode == 80:
            f.float32("density")
        elif mode == 81:
            f.float32("near")
            f.float32("far")

    def read_PolygonMode(self, f, index):
        self.object3d(f, index)
        f.enum("culling", f.byte(), CULLING)
        f.enum("shading", f.byte(), SHADING)
        f.enum("winding", f.byte(), WINDING)
        for name in ("twoSidedLightingEnabled", "localCameraLightingEnabled",
                     "perspectiveCorrectionEnabled"):
            f.boolean(name)

    def read_Group(self, f, index):
        self.node(f, index)
        for _ in range(f.uint32()):
            child = self.reference(f, index, "child", NODE_CLASSES, required=True)
            self.adopt(f, child, index)

    def read_World(self, f, index):
        self.read_Group(f, index)
        self.reference(f, index, "activeCamera", {"Camera"})
        self.reference(f, index, "background", {"Background"})

    def read_Image2D(self, f, index):
        self.object3d(f, index)
        fmt = f.enum("format", f.byte(), set(IMAGE_BYTES))
        mutable = f.boolean("isMutable")
        width, height = f.uint32(), f.uint32()
        if width == 0 or height == 0:
            f.problem("an image of %d x %d" % (width, height))
        if mutable:
            return
        per_pixel = IMAGE_BYTES.get(fmt, 1)
        palette = f.bytes(f.uint32())
        pixels = f.bytes(f.uint32())
        if palette:
            if len(palette) % per_pixel or len(palette) // per_pixel > 256:
                f.problem("a palette of %d bytes for %d bytes per entry"
                          % (len(palette), per_pixel))
            expected = width * height
        else:
            expected = width * height * per_pixel
        if len(pixels) != expected:
            f.problem("%d pixel bytes, %d x %d needs %d" % (len(pixels), width, height, expected))

    def read_TriangleStripArray(self, f, index):
        self.object3d(f, index)
        encoding = f.byte()
        self.count(self.strip_encodings, encoding)
        explicit = None
        start = 0
        if encoding in STRIP_IMPLICIT:
            start = f.take(STRIP_IMPLICIT[encoding])
        elif encoding in STRIP_EXPLICIT:
            explicit = [f.take(STRIP_EXPLICIT[encoding]) for _ in range(f.uint32())]
        else:
            f.problem("index encoding %d" % encoding)
            raise Truncated()
        lengths = [f.uint32() for _ in range(f.uint32())]
        if not lengths:
            f.problem("no strip")
        for length in lengths:
            if length < 3:
                f.problem("a strip of %d indices" % length)
            else:
                self.triangles += length - 2
        total = sum(lengths)
        if explicit is not None and len(explicit) != total:
            f.problem("%d indices for strips of %d" % (len(explicit), total))
        used = explicit if explicit is not None else [start, start + total - 1] if total else []
        self.strip_extent[index] = max(used) if used else -1

    def read_Light(self, f, index):
        self.node(f, index)
        f.floats("attenuation", 3)
        f.bytes(3)  # color
        mode = f.enum("mode", f.byte(), LIGHT_MODES)
        self.count(self.light_modes, mode)
        f.float32("intensity")
        angle = f.float32("spotAngle")
        if not 0 <= angle <= 90:
            f.problem("spotAngle %g is outside 0 to 90" % angle)
        if f.float32("spotExponent") < 0:
            f.problem("a negative spotExponent")

    def read_Material(self, f, index):
        self.object3d(f, index)
        f.bytes(3)  # ambientColor
        f.bytes(4)  # diffuseColor
        f.bytes(3)  # emissiveColor
        f.bytes(3)  # specularColor
        shininess = f.float32("shininess")
        if not 0 <= shininess <= 128:
            f.problem("shininess %g is outside 0 to 128" % shininess)
        f.boolean("vertexColorTrackingEnabled")

    def read_Mesh(self, f, index):
        self.node(f, index)
        buffer = self.reference(f, index, "vertexBuffer", {"VertexBuffer"}, required=True)
        vertices = self.buffer_vertices.get(buffer)
        submeshes = f.uint32()
        if submeshes == 0:
            f.problem("no submesh")
        for _ in range(submeshes):
            strips = self.reference(f, index, "indexBuffer", {"TriangleStripArray"},
                                    required=True)
            self.reference(f, index, "appearance", {"Appearance"})
            extent = self.strip_extent.get(strips, -1)
            if vertices is not None and extent >= vertices:
                f.problem("index %d of object %d is past the %d vertices of object %d"
                          % (extent, strips, vertices, buffer))
        return vertices

    def read_MorphingMesh(self, f, index):
        self.read_Mesh(f, index)
        for _ in range(f.uint32()):
            self.reference(f, index, "morphTarget", {"VertexBuffer"}, required=True)
            f.float32("initialWeight")

    def read_SkinnedMesh(self, f, index):
        vertices = self.read_Mesh(f, index)
        skeleton = self.reference(f, index, "skeleton", {"Group"}, required=True)
        self.adopt(f, skeleton, index)
        for _ in range(f.uint32()):
            self.bone_references += 1
            self.reference(f, index, "transformNode", NODE_CLASSES, required=True)
            first, count, weight = f.uint32(), f.uint32(), f.int32()
            if count == 0 or weight <= 0:
                f.problem("a bone over %d vertices with weight %d" % (count, weight))
            if vertices is not None and first + count > vertices:
                f.problem("a bone over vertices %d to %d of %d"
                          % (first, first + count - 1, vertices))

    def read_Sprite3D(self, f, index):
        self.node(f, index)
        self.reference(f, index, "image", {"Image2D"}, required=True)
        self.reference(f, index, "appearance", {"Appearance"})
        f.boolean("isScaled")
        f.take("<iiii")  # crop rectangle

    def read_Texture2D(self, f, index):
        self.transformable(f, index)
        self.reference(f, index, "image", {"Image2D", "ExternalReference"}, required=True)
        f.bytes(3)  # blendColor
        f.enum("blending", f.byte(), TEXTURE_BLENDING)
        f.enum("wrappingS", f.byte(), WRAPPINGS)
        f.enum("wrappingT", f.byte(), WRAPPINGS)
        f.enum("levelFilter", f.byte(), LEVEL_FILTERS)
        f.enum("imageFilter", f.byte(), IMAGE_FILTERS)

    def read_KeyframeSequence(self, f, index):
        self.object3d(f, index)
        interpolation = f.enum("interpolation", f.byte(), INTERPOLATIONS)
        f.enum("repeatMode", f.byte(), REPEAT_MODES)
        encoding = f.byte()
        duration = f.uint32()
        first, last = f.uint32(), f.uint32()
        components = f.uint32()
        keys = f.uint32()
        self.count(self.keyframe_sequences, "%d/%d/%d" % (interpolation, encoding, components))
        if components == 0:
            f.problem("no component")
        if keys and (first >= keys or last >= keys):
            f.problem("valid range %d to %d of %d keys" % (first, last, keys))
        if encoding == 0:
            value = None
        elif encoding in (1, 2):
            f.floats("vectorBias", components)
            f.floats("vectorScale", components)
            value = "<%d%s" % (components, "B" if encoding == 1 else "H")
        else:
            f.problem("key encoding %d" % encoding)
            raise Truncated()
        previous = 0
        for _ in range(keys):
            time = f.uint32()
            if time < previous:
                f.problem("key time %d after %d" % (time, previous))
            if duration and time > duration:
                f.problem("key time %d past the duration %d" % (time, duration))
            previous = time
            if value is None:
                f.floats("key value", components)
            else:
                f.take(value)

    def read_VertexArray(self, f, index):
        self.object3d(f, index)
        size = f.enum("componentSize", f.byte(), {1, 2})
        components = f.byte()
        if not 2 <= components <= 4:
            f.problem("%d components" % components)
        encoding = f.enum("encoding", f.byte(), {0, 1})
        vertices = f.uint16()
        if encoding == 1:
            self.notes.append("object %d: delta-encoded vertices" % index)
        f.bytes(vertices * components * (1 if size == 1 else 2))
        self.vertex_counts[index] = vertices

    def read_VertexBuffer(self, f, index):
        self.object3d(f, index)
        f.bytes(4)  # defaultColor
        arrays = []
        positions = self.reference(f, index, "positions", {"VertexArray"})
        arrays.append(positions)
        f.floats("positionBias", 3)
        f.float32("positionScale")
        arrays.append(self.reference(f, index, "normals", {"VertexArray"}))
        arrays.append(self.reference(f, index, "colors", {"VertexArray"}))
        for _ in range(f.uint32()):
            arrays.append(self.reference(f, index, "texCoords", {"VertexArray"}, required=True))
            f.floats("texCoordBias", 3)
            f.float32("texCoordScale")
        counts = {self.vertex_counts[a] for a in arrays if a in self.vertex_counts}
        if len(counts) > 1:
            f.problem("arrays of different vertex counts %s" % sorted(counts))
        if positions in self.vertex_counts:
            self.buffer_vertices[index] = self.vertex_counts[positions]

    # --- the summary ---------------------------------------------------------------------

    def summary(self):
        return {
            "file": self.path,
            "sections": len(self.sections),
            "schemes": self.sections,
            "objects": len(self.objects),
            "types": self.types,
            "header": self.header,
            "externalReferences": self.external_references,
            "references": self.references,
            "triangles": self.triangles,
            "stripEncodings": self.strip_encodings,
            "keyframeSequences": self.keyframe_sequences,
            "lightModes": self.light_modes,
            "cameraProjections": self.camera_projections,
            "userParameters": self.user_parameters,
            "boneReferences": self.bone_references,
            "problems": self.problems,
            "notes": self.notes,
        }


def check(path):
    with open(path, "rb") as file:
        blob = file.read()
    result = FileCheck(path)
    if result.read(blob):
        result.check_objects(len(blob))
    return result.summary()


def main(argv):
    args = argv[1:]
    as_json = "--json" in args
    files = [a for a in args if a != "--json"]
    if not files or any(a.startswith("-") for a in files):
        sys.stderr.write("usage: m3gcheck.py [--json] FILE...\n")
        return 2
    summaries = []
    status = 0
    for path in files:
        try:
            summaries.append(check(path))
        except OSError as error:
            sys.stderr.write("%s: %s\n" % (path, error.strerror))
            status = 1
    if as_json:
        json.dump(summaries, sys.stdout, indent=1)
        sys.stdout.write("\n")
    else:
        for s in summaries:
            print("%s: %d sections, %d objects, %d problems, %d notes"
                  % (s["file"], s["sections"], s["objects"], len(s["problems"]),
                     len(s["notes"])))
            for line in s["problems"]:
                print("  problem: " + line)
            for line in s["notes"]:
                print("  note: " + line)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
