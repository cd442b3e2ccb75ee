#!/usr/bin/env bash
# Configures and builds Brisquel (Release) into build/; the program is build/brisquel with its
# data/ folder beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
