"""Synthetic saved runs for the HTML report tests: a JSON report of every catalogue test with
frame times, and a screenshot folder of noisy pictures (the hardest case for the thumbnails'
size). Runs are made in a second, without GL."""

import json
import os
import random
import struct
import subprocess
import zlib

# Result kind and nominal length by test family, as the catalogue's tests report them.
def _kind_of(test_id):
    if test_id in (100, 200, 201, 300, 301):
        return 7, {100: 10000, 200: 30000, 201: 30000, 300: 50000, 301: 50000}[test_id]
    if test_id == 403:
        return 4, 2000
    if 400 <= test_id < 500:
        return 3, 2000
    if 500 <= test_id < 600:
        return 6, 10000
    if 600 <= test_id < 900:
        return 5, 10000
    return 8, 0


def catalogue(program):
    """The (id, name) pairs the program lists."""
    out = subprocess.run([program, "--list"], check=True, capture_output=True, text=True).stdout
    tests = []
    for line in out.splitlines():
        test_id, name = line.split("\t")[:2]
        tests.append((int(test_id), name))
    return tests


def _png(path, width, height, rng):
    # Noise: incompressible, the worst case for the thumbnails' size.
    noise = rng.randbytes(width * height * 3)
    stride = width * 3
    rows = b"".join(b"\0" + noise[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 0)))
        out.write(chunk(b"IEND", b""))


def _frame_times(rng, fps, duration_ms):
    mean_us = 1e6 / fps
    count = max(1, int(duration_ms * 1000 / mean_us))
    times = [round(mean_us * (0.9 + 0.2 * rng.random()), 1) for _ in range(count)]
    # A few stutters, as a busy machine gives them.
    for _ in range(3):
        times[rng.randrange(count)] = round(mean_us * 40, 1)
    return times


def _stats(times):
    ordered = sorted(times)
    n = len(ordered)
    rank = lambda q: ordered[max(1, -(-int(q * n * 1000) // 1000)) - 1]
    mean = sum(times) / n
    return {"count": n, "meanUs": mean, "medianUs": rank(0.5), "p90Us": rank(0.9),
            "p99Us": rank(0.99), "p999Us": rank(0.999), "minUs": ordered[0],
            "maxUs": ordered[-1], "stddevUs": 0.0, "low1PercentFps": 1e6 / ordered[-1],
            "exact": True}


def make_run(program, folder, name, seed=1, speed=1.0, renderer="llvmpipe (LLVM 15.0.6, 256 bits)",
             frames=True, screenshots=True, shot_size=(480, 640), skip=()):
    """Writes folder/name.json (and folder/name-shots/ when screenshots); returns the JSON path."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    shots = name + "-shots"
    if screenshots:
        os.makedirs(os.path.join(folder, shots), exist_ok=True)
    results = []
    for test_id, test_name in catalogue(program):
        kind, duration = _kind_of(test_id)
        entry = {"testId": test_id, "name": test_name, "kind": kind, "errorCode": 0,
                 "reserved": 0, "durationMs": duration, "value": 0, "text": "", "repetition": 1,
                 "measure": None, "frames": None}
        if test_id in skip:
            entry.update(kind=2, durationMs=0)
            results.append(entry)
            continue
        if kind in (3, 4):
            entry["value"] = 100 if kind == 3 else 1000
        elif kind == 8:
            entry["value"] = entry["durationMs"] = int(400000 * speed)
        else:
            fps = {100: 4000, 200: 60, 201: 70, 300: 40, 301: 45}.get(test_id, 300) * speed
            if kind == 7:
                entry["value"] = int(fps * duration / 1000)
            else:
                entry["value"] = int(fps * 20000)
            times = _frame_times(rng, fps, duration)
            entry["frames"] = _stats(times)
            rate = entry["value"] / (duration // 1000) if kind == 7 else entry["value"]
            entry["measure"] = {"unit": {7: "Fps", 6: "Texels/s"}.get(kind, "Triangles/s"),
                                "tick": rate, "precise": rate * 1.001, "windowMedian": None,
                                "windows": duration // 1000, "elapsedNs": duration * 10**6}
            if frames:
                entry["frameTimesUs"] = times
                entry["frameTimesTruncated"] = False
        if screenshots and kind != 8:
            _png(os.path.join(folder, shots, "%d.png" % test_id), shot_size[0], shot_size[1], rng)
        results.append(entry)

    config = {label: 0 for label in CONFIG_LABELS}
    configs = []
    for i in range(24):
        c = dict(config)
        c.update(EGL_CONFIG_ID=i + 1, EGL_BUFFER_SIZE=32 if i % 2 else 16, EGL_DEPTH_SIZE=16 * (i % 3),
                 EGL_SURFACE_TYPE=0x5)
        configs.append(c)
    # The run's record holds every result with its frame times; the top level has the results
    # the view shows, without the series.
    shown = [{k: v for k, v in r.items() if not k.startswith("frameTimes")} for r in results]
    report = {
        "format": 2,
        "program": {"name": "brisquel", "version": "0.1.0"},
        "windowSystem": "headless",
        "screen": {"width": shot_size[0], "height": shot_size[1]},
        "startedAt": "2026-12-%02dT10:00:00Z" % (10 + seed % 20),
        "device": "Test board <rev 2>, Test CPU, Debian GNU/Linux 12",
        "results": shown,
        "repetitions": [{"index": 1, "discarded": False, "results": results}],
        "conditions": {"loadAverageStart": [0.5, 0.5, 0.5], "loadAverageEnd": [0.6, 0.5, 0.5],
                       "processors": 4, "affinity": "0-3", "pinned": None, "busyAtStart": False,
                       "environment": {"LP_NUM_THREADS": None, "GALLIUM_DRIVER": None},
                       "swapInterval": 0, "kernel": "Linux 6.1.0 x86_64", "repeat": 1,
                       "discardFirst": False},
        "eglConfig": {"configId": 6, "index": 5, "requested": None,
                      "reason": "first configuration with a depth buffer of at least 16 bits"},
        "gl": {"strings": {"GL_VENDOR": "Mesa", "GL_RENDERER": renderer,
                           "GL_VERSION": "OpenGL ES-CM 1.1 Mesa 22.3.6",
                           "GL_EXTENSIONS": "GL_OES_blend_subtract GL_OES_point_size_array"},
               "integers": {label: 8 for label in INTEGER_LABELS},
               "pairs": {label: 1 for label in PAIR_LABELS}},
        "egl": {"strings": {"EGL_VENDOR": "Mesa Project", "EGL_VERSION": "1.5",
                            "EGL_EXTENSIONS": "EGL_KHR_surfaceless_context"},
                "configCount": len(configs), "selectedConfig": 5, "configs": configs},
    }
    if screenshots:
        report["screenshots"] = shots
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as out:
        json.dump(report, out)
    return path


CONFIG_LABELS = [
    "EGL_CONFIG_ID", "EGL_BUFFER_SIZE", "EGL_ALPHA_SIZE", "EGL_BLUE_SIZE", "EGL_GREEN_SIZE",
    "EGL_RED_SIZE", "EGL_DEPTH_SIZE", "EGL_STENCIL_SIZE", "EGL_CONFIG_CAVEAT", "EGL_LEVEL",
    "EGL_MAX_PBUFFER_HEIGHT", "EGL_MAX_PBUFFER_PIXELS", "EGL_MAX_PBUFFER_WIDTH",
    "EGL_NATIVE_RENDERABLE", "EGL_NATIVE_VISUAL_ID", "EGL_NATIVE_VISUAL_TYPE", "EGL_SAMPLES",
    "EGL_SAMPLE_BUFFERS", "EGL_SURFACE_TYPE", "EGL_TRANSPARENT_TYPE",
    "EGL_TRANSPARENT_BLUE_VALUE", "EGL_TRANSPARENT_GREEN_VALUE", "EGL_TRANSPARENT_RED_VALUE"]
INTEGER_LABELS = [
    "GL_ALPHA_BITS", "GL_BLUE_BITS", "GL_DEPTH_BITS", "GL_GREEN_BITS",
    "GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES", "GL_IMPLEMENTATION_COLOR_READ_TYPE_OES",
    "GL_MAX_CLIP_PLANES", "GL_MAX_LIGHTS", "GL_MAX_MODELVIEW_STACK_DEPTH",
    "GL_MAX_PALETTE_MATRICES_OES", "GL_MAX_PROJECTION_STACK_DEPTH", "GL_MAX_TEXTURE_SIZE",
    "GL_MAX_TEXTURE_STACK_DEPTH", "GL_MAX_TEXTURE_UNITS", "GL_MAX_VERTEX_UNITS_OES",
    "GL_NUM_COMPRESSED_TEXTURE_FORMATS", "GL_RED_BITS", "GL_STENCIL_BITS", "GL_SUBPIXEL_BITS"]
PAIR_LABELS = [
    "GL_ALIASED_POINT_SIZE_MIN", "GL_ALIASED_POINT_SIZE_MAX", "GL_ALIASED_LINE_WIDTH_MIN",
    "GL_ALIASED_LINE_WIDTH_MAX", "GL_SMOOTH_LINE_WIDTH_MIN", "GL_SMOOTH_LINE_WIDTH_MAX",
    "GL_SMOOTH_POINT_SIZE_MIN", "GL_SMOOTH_POINT_SIZE_MAX", "GL_MAX_VIEWPORT_WIDTH",
    "GL_MAX_VIEWPORT_HEIGHT"]
