#!/usr/bin/env python3
"""Fails when a library of src/ includes a folder above it.

Every folder of src/ is one library; each may include its own headers and those of the
libraries listed below it here, nothing else. Usage: check_layers.py SRC_DIR
"""
import os
import re
import sys

# Each area with the areas it may include, bottom first.
BELOW = {
    "platform": set(),
    "math": set(),
    "core": {"platform", "math"},
    "texture": {"platform", "math", "core"},
    "scene": {"platform", "math", "core", "texture"},
    "m3g": {"platform", "math", "core", "texture", "scene"},
    "benchmarks": {"platform", "math", "core", "texture", "scene", "m3g"},
    "upload": {"platform", "math", "core"},
    "report": {"platform", "math", "core"},
    "server": {"platform", "math", "core", "upload", "report"},
    "app": {"platform", "math", "core", "texture", "scene", "m3g", "benchmarks", "upload",
            "report"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def main():
    src = sys.argv[1]
    problems = []
    for area in sorted(os.listdir(src)):
        folder = os.path.join(src, area)
        if not os.path.isdir(folder):
            continue
        if area not in BELOW:
            problems.append(f"src/{area}/ is not a known layer; add it to {sys.argv[0]}")
            continue
        allowed = BELOW[area] | {area}
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and match.group(1) in BELOW and match.group(1) not in allowed:
                            shown = os.path.relpath(path, os.path.dirname(src))
                            problems.append(f"{shown}:{number}: {area}/ includes "
                                            f"{match.group(1)}/, which is above or beside it")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers")
        return 1
    print("every include goes down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
