#!/usr/bin/env bash
# Runs the end-to-end tests (ctest label e2e: those that start programs and
# radios) three times in a row while stress-ng keeps two CPUs busy, then the
# whole suite at -j$(nproc) while stress-ng keeps every CPU busy, and ends
# with one summary line. Not part of ./scripts/test.sh: it takes long.
#   ./scripts/stress-test.sh [build folder]     (default: build)
# The build folder must hold a build made with -DZQ_TESTS=ON, built: the
# script does not build, so that the load is the tests' alone. RUNS and
# STRESS_CPUS change the e2e runs' defaults, SUITE_RUNS the whole suite's
# (1; 0 leaves it out).
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
cpus=${STRESS_CPUS:-2}
suite_runs=${SUITE_RUNS:-1}
all=$(nproc)

if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "stress-test: no test build in '$build' (configure it with -DZQ_TESTS=ON)" >&2
    exit 2
fi
if ! command -v stress-ng >/dev/null; then
    echo "stress-test: stress-ng is missing: ./scripts/install-deps.sh test" >&2
    exit 2
fi

logs=$(mktemp -d)
stress=""
# A stress window for one run: it ends with the run, or by its own time-out
# should this script be killed.
start_stress() {
    stress-ng --cpu "$1" --timeout 2h --quiet &
    stress=$!
}
stop_stress() {
    if [ -n "$stress" ]; then
        kill "$stress" 2>/dev/null || true
        wait "$stress" 2>/dev/null || true
        stress=""
    fi
}
trap 'stop_stress; rm -rf "$logs"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }

# run NAME CTEST-ARGS...: one ctest run; its output kept in the build folder when it fails.
run() {
    local name=$1
    shift
    if ctest --test-dir "$build" --output-on-failure "$@" >"$logs/$name.log" 2>&1; then
        grep -E 'tests passed' "$logs/$name.log" || true
        return 0
    fi
    grep -E 'tests failed|\*\*\*Failed|\*\*\*Timeout|\(Failed\)|\(Timeout\)' "$logs/$name.log" || true
    cp "$logs/$name.log" "$build/stress-test-$name.log"
    echo "stress-test: $name's output kept in $build/stress-test-$name.log"
    return 1
}
count() { grep -oE 'out of [0-9]+' "$logs/$1.log" | tail -1 | grep -oE '[0-9]+' || echo 0; }

green=0
failed=()
tests=0
start_stress "$cpus"
for r in $(seq 1 "$runs"); do
    echo "stress-test: e2e run $r of $runs (load average $(load))"
    if run "run$r" -L e2e; then green=$((green + 1)); else failed+=("e2e run $r"); fi
    tests=$(count "run$r")
done
stop_stress

suite_green=0
suite_tests=0
if [ "$suite_runs" -gt 0 ]; then
    start_stress "$all"
    for r in $(seq 1 "$suite_runs"); do
        echo "stress-test: whole suite at -j$all, run $r of $suite_runs (load average $(load))"
        if run "suite$r" -j "$all" --timeout 300; then
            suite_green=$((suite_green + 1))
        else
            failed+=("suite run $r")
        fi
        suite_tests=$(count "suite$r")
    done
    stop_stress
fi

summary="stress-test: $green of $runs e2e runs green ($tests tests each, under stress-ng --cpu $cpus)"
if [ "$suite_runs" -gt 0 ]; then
    summary+=", $suite_green of $suite_runs whole-suite runs green ($suite_tests tests at -j$all"
    summary+=", under stress-ng --cpu $all)"
fi
summary+=", load average $(load) at the end"
if [ ${#failed[@]} -gt 0 ]; then
    summary+="; failed: ${failed[0]}"
    for f in "${failed[@]:1}"; do summary+=", $f"; done
fi
echo "$summary"
[ "$green" -eq "$runs" ] && [ "$suite_green" -eq "$suite_runs" ]
