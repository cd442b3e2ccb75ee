#!/usr/bin/env bash
# Configures and builds Brisquel (Release) into build/: the program is build/brisquel with its
# data/ folder beside it. Tests and benchmarks are left out (scripts/test.sh builds them);
# extra CMake arguments are passed on, e.g. -DBRISQUEL_TESTS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBRISQUEL_TESTS=OFF -DBRISQUEL_BENCH=OFF \
    "$@" >/dev/null
cmake --build "$build_dir" -j "${BRISQUEL_JOBS:-$(nproc)}"
