#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and both sanitizers in
# build-fuzz/, then runs each for the given seconds (default 60) from its seed
# corpus, and prints its executions, the coverage it reached and any crash
# file. Exits with 1 when a target crashed.
#
#   scripts/fuzz.sh [seconds] [target...]    targets: sequence radio srecord overlay search replaylog
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(sequence radio srecord overlay search replaylog)

./scripts/install-deps.sh build fuzz
cmake -S . -B build-fuzz -DZQ_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    work=build-fuzz/runs/$target
    rm -rf "$work/crashes"
    mkdir -p "$work/corpus" "$work/crashes"
    # New inputs go to the working corpus; the repository's seeds are only read.
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/crashes/" \
        "$work/corpus" "tests/fuzz/corpus/$target" >"$work/log" 2>&1; then
        status=1
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    last=$(grep -E '^#[0-9]+.* cov: ' "$work/log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    crashes=$(find "$work/crashes" -type f | sort)
    count=$(find "$work/crashes" -type f | wc -l)
    printf '%-9s %ss: executions %s, cov %s, ft %s, crash files %s\n' "$target" "$seconds" \
        "${executions:-?}" "${cov:-?}" "${ft:-?}" "$count"
    if [ "$count" -gt 0 ]; then
        status=1
        sed 's/^/    /' <<<"$crashes"
        grep -E 'ERROR|runtime error|violation|SUMMARY' "$work/log" | head -5 | sed 's/^/    /'
    fi
done
exit $status
