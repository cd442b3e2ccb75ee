#!/usr/bin/env python3
"""The tests' M3G checker finds each kind of fault it claims to find, and nothing in a sound file.

The files are put together here byte by byte, apart from the engine's writer, so that the
checker and the writer do not share a mistake.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import m3gcheck  # noqa: E402

IDENTIFIER = b"\xabJSR184\xbb\r\n\x1a\n"


def obj(kind, data):
    return struct.pack("<BI", kind, len(data)) + data


def section(objects, scheme=0, uncompressed=None, checksum=None):
    data = b"".join(objects)
    stored = zlib.compress(data) if scheme == 1 else data
    length = len(data) if uncompressed is None else uncompressed
    head = struct.pack("<BII", scheme, len(stored) + 13, length) + stored
    adler = zlib.adler32(head) & 0xFFFFFFFF if checksum is None else checksum
    return head + struct.pack("<I", adler)


def header(size, external=0, approximate=None):
    return obj(0, b"\x01\x00" + bytes([external]) +
               struct.pack("<II", size, size if approximate is None else approximate) +
               b"test\0")


def object3d(tracks=()):
    return struct.pack("<I", 0) + struct.pack("<I", len(tracks)) + \
        b"".join(struct.pack("<I", t) for t in tracks) + struct.pack("<I", 0)


def node(extra=b""):
    # no transforms, rendering and picking on, alpha 255, scope -1, no alignment
    return object3d() + b"\x00\x00" + b"\x01\x01\xff" + struct.pack("<I", 0xFFFFFFFF) + b"\x00" \
        + extra


def group(children):
    return obj(9, node() + struct.pack("<I", len(children)) +
               b"".join(struct.pack("<I", c) for c in children))


def world(children, camera=0):
    return obj(22, node() + struct.pack("<I", len(children)) +
               b"".join(struct.pack("<I", c) for c in children) + struct.pack("<II", camera, 0))


def vertex_array(vertices, components=3):
    return obj(20, object3d() + bytes([1, components, 0]) + struct.pack("<H", vertices) +
               bytes(vertices * components))


def vertex_buffer(positions):
    return obj(21, object3d() + b"\xff\xff\xff\xff" + struct.pack("<I", positions) +
               struct.pack("<3ff", 0, 0, 0, 1) + struct.pack("<III", 0, 0, 0))


def strips(start, lengths):
    return obj(11, object3d() + b"\x00" + struct.pack("<I", start) +
               struct.pack("<I", len(lengths)) + b"".join(struct.pack("<I", n) for n in lengths))


def mesh(buffer, strip):
    return obj(14, node() + struct.pack("<II", buffer, 1) + struct.pack("<II", strip, 0))


def build(body_sections, **header_options):
    """A whole file: the Header section sized to the file, then the sections given."""
    rest = b"".join(body_sections)
    size = len(IDENTIFIER) + len(section([header(0, **header_options)])) + len(rest)
    return IDENTIFIER + section([header(size, **header_options)]) + rest


def patched(one_object, at, value):
    """The object with the byte at offset `at` of its data replaced."""
    data = bytearray(one_object)
    data[5 + at] = value
    return bytes(data)


def sound_objects():
    # 2 VertexArray (4 vertices), 3 VertexBuffer, 4 strips 0..3, 5 Mesh, 6 Group, 7 World
    return [vertex_array(4), vertex_buffer(2), strips(0, [4]), mesh(3, 4), group([5]),
            world([6])]


class Checker(unittest.TestCase):
    def check(self, blob):
        with tempfile.NamedTemporaryFile(suffix=".m3g", delete=False) as f:
            f.write(blob)
        try:
            return m3gcheck.check(f.name)
        finally:
            os.unlink(f.name)

    def test_a_sound_file_has_no_problem_and_its_counts(self):
        for scheme in (0, 1):
            with self.subTest(scheme=scheme):
                s = self.check(build([section(sound_objects(), scheme)]))
                self.assertEqual(s["problems"], [])
                self.assertEqual(s["notes"], [])
                self.assertEqual(s["schemes"], [0, scheme])
                self.assertEqual(s["objects"], 7)
                self.assertEqual(s["types"]["Mesh"], 1)
                self.assertEqual(s["triangles"], 2)
                self.assertEqual(s["references"], {"total": 10, "null": 5, "forward": 0,
                                                   "outOfRange": 0})

    def test_each_fault_is_found(self):
        objects = sound_objects()
        cases = [
            ("identifier", b"JSR184" + build([section(objects)])[6:], "M3G identifier"),
            ("checksum", build([section(objects, checksum=1)]), "checksum 0x00000001"),
            ("plain length", build([section(objects, uncompressed=3)]), "uncompressedLength 3,"),
            ("zlib length", build([section(objects, 1, uncompressed=3)]), "inflated"),
            ("scheme", build([section(objects, 2)]), "compression scheme 2"),
            ("cut short", build([section(objects)])[:-1], "does not fit the file"),
            ("file size", IDENTIFIER + section([header(999)]) + section(objects),
             "TotalFileSize 999"),
            ("forward reference", build([section(objects[:4] + [group([6]), world([5])])]),
             "refers to object 6, which is not before it"),
            ("out of range", build([section(objects[:4] + [group([9]), world([6])])]),
             "refers to object 9, out of range"),
            ("wrong class", build([section(objects[:4] + [group([3]), world([6])])]),
             "a VertexBuffer, not a"),
            ("two parents", build([section(objects + [world([6])])]), "already belongs"),
            ("index past vertices",
             build([section(objects[:2] + [strips(1, [4])] + objects[3:])]),
             "index 4 of object 4 is past the 4 vertices"),
            ("short strip", build([section(objects[:2] + [strips(0, [2])] + objects[3:])]),
             "a strip of 2 indices"),
            ("stray field bytes",
             build([section(objects[:5] + [obj(22, world([6])[5:] + b"\0")])]),
             "1 bytes after its last field"),
            ("truncated object", build([section(objects[:5] + [obj(22, world([6])[5:-1])])]),
             "ends inside its fields"),
            # a Group's hasComponentTransform follows its 12 bytes of Object3D
            ("boolean", build([section(objects[:4] + [patched(group([5]), 12, 2)] +
                                       objects[5:])]),
             "hasComponentTransform is a Boolean of value 2"),
            ("header flag", build([section(objects)], external=1),
             "hasExternalReferences is 1 with 0 references"),
            ("first section", IDENTIFIER + section([header(0)] + objects), "more than the Header"),
        ]
        for name, blob, expected in cases:
            with self.subTest(name):
                problems = self.check(blob)["problems"]
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_nan_and_negative_zero_are_refused(self):
        for bits, text in ((0x7FC00000, "not a finite number"), (0x80000000, "-0")):
            with self.subTest(text):
                with_angle = obj(12, node() + struct.pack("<3f", 1, 0, 0) + b"\xff\xff\xff" +
                                 b"\x81" + struct.pack("<f", 1) + struct.pack("<I", bits) +
                                 struct.pack("<f", 0))
                problems = self.check(build([section([with_angle, world([2])])]))["problems"]
                self.assertTrue(any("spotAngle" in p and text in p for p in problems), problems)

    def test_an_unusual_but_legal_content_size_is_a_note(self):
        s = self.check(build([section(sound_objects())], approximate=5))
        self.assertEqual(s["problems"], [])
        self.assertEqual(len(s["notes"]), 1)
        self.assertIn("ApproximateContentSize 5", s["notes"][0])

    def test_the_command_line(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "m3gcheck.py")
        missing = subprocess.run([sys.executable, script, "/nonexistent/x.m3g"],
                                 capture_output=True, text=True)
        self.assertEqual(missing.returncode, 1)
        self.assertIn("/nonexistent/x.m3g", missing.stderr)
        usage = subprocess.run([sys.executable, script], capture_output=True, text=True)
        self.assertEqual(usage.returncode, 2)


if __name__ == "__main__":
    unittest.main()
