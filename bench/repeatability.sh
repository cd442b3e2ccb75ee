#!/bin/sh
# Repeatability study: runs a set of tests five times each in one go and prints each test's
# coefficient of variation (spread) over the repetitions, of the value the results view shows
# and of the precise measure.
#
#   bench/repeatability.sh [--program PATH] [--tests LIST] [--repeat N] [--out FILE] [-- RUN ARGS]
#
# Everything after -- goes to 'brisquel run' (e.g. --discard-first --pin 2,3). Settings that
# bring the spread down on a shared machine are in the README ("Repeatable numbers").
set -eu

program=build/brisquel
tests=100,200,300,401,500,600,800,900,901
repeat=5
out=
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program=$2; shift 2 ;;
        --tests) tests=$2; shift 2 ;;
        --repeat) repeat=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --) shift; break ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) echo "repeatability.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
if [ ! -x "$program" ]; then
    echo "repeatability.sh: $program is not a built brisquel (use --program)" >&2
    exit 2
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
report=${out:-$folder/report.json}

"$program" run --window headless --tests "$tests" --repeat "$repeat" --json "$report" "$@" \
    > "$folder/view.txt"

python3 - "$report" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
c = report.get("conditions", {})
print("load %s -> %s, CPUs %s of %s, LP_NUM_THREADS=%s, repeat %s%s" % (
    " ".join("%.1f" % x for x in c.get("loadAverageStart", [])),
    " ".join("%.1f" % x for x in c.get("loadAverageEnd", [])),
    c.get("affinity"), c.get("processors"), c.get("environment", {}).get("LP_NUM_THREADS"),
    c.get("repeat"), ", first discarded" if c.get("discardFirst") else ""))
print("%-5s %-34s %3s %14s %8s %14s %8s" % ("test", "name", "n", "median", "CV %",
                                             "precise med.", "CV %"))
for s in report["summary"]:
    value = s.get("value") or {}
    precise = s.get("precise") or {}
    print("%-5d %-34s %3d %14.1f %8.2f %14s %8s" % (
        s["testId"], s["name"][:34], s["count"], value.get("median", 0),
        value.get("cvPercent", 0),
        "%.1f" % precise["median"] if precise else "-",
        "%.2f" % precise["cvPercent"] if precise else "-"))
PY
