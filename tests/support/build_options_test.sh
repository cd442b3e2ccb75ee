#!/usr/bin/env bash
# The build options combine freely: CMake configures the tree with tests or benchmarks or both
# off (every brisquel_* library a target links must then exist; CMakeLists.txt checks that).
# Both on is the build this test runs in. Configures only, into a temporary folder of its own.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for tests in ON OFF; do
    for bench in ON OFF; do
        [ "$tests-$bench" != ON-ON ] || continue
        if ! cmake -S "$source_dir" -B "$work/$tests-$bench" -DBRISQUEL_TESTS=$tests \
            -DBRISQUEL_BENCH=$bench >"$work/$tests-$bench.log" 2>&1; then
            echo "BRISQUEL_TESTS=$tests BRISQUEL_BENCH=$bench does not configure:"
            cat "$work/$tests-$bench.log"
            status=1
        fi
    done
done
exit $status
