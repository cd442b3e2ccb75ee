#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test:
#   1. the Release build (g++): unit, GL and end-to-end tests;
#   2. a clang build with AddressSanitizer and UndefinedBehaviorSanitizer: unit and GL tests;
#   3. the fuzz targets (libFuzzer, in the same clang tree), each for FUZZ_SECONDS (default 60).
# Stages can be chosen: scripts/test.sh release sanitize fuzz (default: all three).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=${BRISQUEL_JOBS:-$(nproc)}
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release sanitize fuzz)
fuzz_seconds=${FUZZ_SECONDS:-60}

run_release() {
    echo "== release build (g++)"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRISQUEL_TESTS=ON -DBRISQUEL_BENCH=ON >/dev/null
    cmake --build build -j "$jobs"
    (cd build && ctest --output-on-failure -j "$jobs")
}

# One clang tree serves the sanitizer tests and the fuzz targets: the libraries are built once,
# with ASan, UBSan and the fuzzer's coverage instrumentation.
configure_sanitize() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=None \
        "-DCMAKE_C_FLAGS=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DBRISQUEL_SANITIZE=ON -DBRISQUEL_FUZZ=ON -DBRISQUEL_BENCH=OFF >/dev/null
}

run_sanitize() {
    echo "== sanitizer build (clang, ASan + UBSan)"
    configure_sanitize
    cmake --build build-sanitize -j "$jobs"
    (cd build-sanitize &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j "$jobs" -L 'unit|gl')
}

run_fuzz() {
    echo "== fuzz targets (${fuzz_seconds} s each)"
    configure_sanitize
    cmake --build build-sanitize -j "$jobs" --target fuzz_all
    shopt -s nullglob
    local targets=(build-sanitize/fuzz/fuzz_*)
    if [ ${#targets[@]} -eq 0 ]; then
        echo "no fuzz targets"
        return 0
    fi
    local pids=() failed=0
    for target in "${targets[@]}"; do
        local name corpus
        name=$(basename "$target")
        corpus="build-sanitize/corpus/$name"
        mkdir -p "$corpus"
        seeds="fuzz/seeds/${name#fuzz_}"
        [ -d "$seeds" ] || seeds=""
        "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
            -artifact_prefix="build-sanitize/$name-" "$corpus" $seeds \
            >"build-sanitize/$name.log" 2>&1 &
        pids+=("$!:$name")
    done
    for entry in "${pids[@]}"; do
        if ! wait "${entry%%:*}"; then
            echo "fuzz target ${entry#*:} found a fault:"
            tail -n 40 "build-sanitize/${entry#*:}.log"
            failed=1
        else
            grep -E '^(Done|#[0-9]+ +DONE)' "build-sanitize/${entry#*:}.log" | tail -n 1 |
                sed "s/^/${entry#*:}: /" || true
        fi
    done
    return $failed
}

for stage in "${stages[@]}"; do
    case "$stage" in
        release) run_release ;;
        sanitize) run_sanitize ;;
        fuzz) run_fuzz ;;
        *) echo "unknown stage '$stage' (release, sanitize, fuzz)" >&2; exit 2 ;;
    esac
done
echo "== all stages passed: ${stages[*]}"
