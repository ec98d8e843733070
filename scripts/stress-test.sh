#!/usr/bin/env bash
# Runs the end-to-end tests (ctest label e2e: those that start programs and
# radios) three times in a row while stress-ng keeps two CPUs busy, and ends
# with one summary line. Not part of ./scripts/test.sh: it takes long.
#   ./scripts/stress-test.sh [build folder]     (default: build)
# The build folder must hold a build made with -DZQ_TESTS=ON, built: the
# script does not build, so that the load is the tests' alone. RUNS and
# STRESS_CPUS change the defaults.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
cpus=${STRESS_CPUS:-2}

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
stop_stress() {
    if [ -n "$stress" ]; then
        kill "$stress" 2>/dev/null || true
        wait "$stress" 2>/dev/null || true
    fi
}
trap 'stop_stress; rm -rf "$logs"' EXIT
stress-ng --cpu "$cpus" --timeout 4h --quiet &
stress=$!

load() { cut -d' ' -f1-3 /proc/loadavg; }

green=0
failed=()
tests=0
for run in $(seq 1 "$runs"); do
    echo "stress-test: run $run of $runs (load average $(load))"
    if ctest --test-dir "$build" -L e2e --output-on-failure >"$logs/run$run.log" 2>&1; then
        green=$((green + 1))
    else
        failed+=("$run")
        grep -E 'tests failed|\*\*\*Failed|\*\*\*Timeout|\(Failed\)|\(Timeout\)' "$logs/run$run.log" || true
        cp "$logs/run$run.log" "$build/stress-test-run$run.log"
        echo "stress-test: run $run's output kept in $build/stress-test-run$run.log"
    fi
    tests=$(grep -oE 'out of [0-9]+' "$logs/run$run.log" | tail -1 | grep -oE '[0-9]+' || echo 0)
    grep -E 'tests passed' "$logs/run$run.log" || true
done

summary="stress-test: $green of $runs runs green, $tests e2e tests each, under stress-ng --cpu $cpus"
summary+=", load average $(load) at the end"
[ ${#failed[@]} -gt 0 ] && summary+="; failed runs: ${failed[*]}"
echo "$summary"
[ "$green" -eq "$runs" ]
