#!/usr/bin/env bash
# From a fresh clone to every test passed: installs what is missing, then builds
# and runs the tests in the normal build and in the sanitizer build, packages
# and checks the normal build, runs the USB rig on it, and runs the fuzzers.
#
# Three lanes: the normal build (build, tests, package, USB rig), the
# sanitizer build (build, tests) and the fuzzers. With 8 or more cores they
# run side by side; with fewer, one after another, since two builds or two
# test runs at once would then only slow each other. Each stage's output goes
# to build-logs/<stage>.log; the console has one line as a stage starts and
# one as it ends, and a failed stage's whole log. A failed stage ends its lane
# and, once the other lanes are done, the script with 1.
#   ZQ_TEST_LANES=serial|parallel chooses instead of the core count.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/shared-tmp.sh
jobs=$(nproc)
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"

# stage NAME COMMAND...: one stage, its output in its own log. Errexit does
# not hold inside a command that `if` or `&&` tests, so each stage's steps
# are chained with && themselves.
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name: started"
    if "$@" >"$logs/$name.log" 2>&1; then
        echo "== $name: passed in $((SECONDS - start)) s"
        echo "$name $((SECONDS - start)) s" >>"$logs/times"
        return 0
    fi
    echo "== $name: FAILED after $((SECONDS - start)) s; its log ($logs/$name.log):"
    sed "s/^/$name| /" "$logs/$name.log"
    echo "== $name: end of its log"
    echo "$name FAILED" >>"$logs/times"
    return 1
}

configure_and_build() {
    local dir=$1
    shift
    # ZQ_TESTS named: a folder the demo configured without tests gets them.
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_WERROR=ON -DZQ_TESTS=ON "$@" &&
        cmake --build "$dir" -j "$jobs"
}

run_tests() {
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300
}

package_and_check() {
    # Its paths, one a line; a failure stops here (a process substitution would hide it).
    local package_list
    package_list=$(./scripts/package.sh build) || return
    mapfile -t packages <<<"$package_list"
    ./scripts/check-package.sh "${packages[@]}"
}

sanitized() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp" "$@"
}

# The normal build is the Release build (-O3) that the package is made from.
# It builds with warnings as errors, which is stricter than a user's Release
# build with default options: that one succeeds whenever this one does.
# The package is made from it, and the USB rig (a QEMU guest with the
# package's udev rule, on the kernel's own USB serial stack) runs the package.
normal_lane() {
    stage release-build configure_and_build build -DCMAKE_BUILD_TYPE=Release &&
        stage release-tests run_tests build &&
        stage package package_and_check &&
        stage usb-rig ./scripts/usb-rig.sh build
}

# Address and undefined-behaviour sanitizers.
sanitizer_lane() {
    stage sanitizer-build sanitized configure_and_build build-asan -DZQ_SANITIZE=ON &&
        stage sanitizer-tests sanitized run_tests build-asan
}

# The fuzz targets, 20 s each from their seed corpus.
fuzz_lane() {
    stage fuzz ./scripts/fuzz.sh 20
}

lanes=${ZQ_TEST_LANES:-}
if [ -z "$lanes" ]; then
    lanes=serial
    [ "$jobs" -ge 8 ] && lanes=parallel
fi
echo "== $jobs cores: lanes run $([ "$lanes" = parallel ] && echo side by side || echo one after another); logs in $logs/"
began=$SECONDS
status=0
if [ "$lanes" = parallel ]; then
    pids=()
    normal_lane & pids+=($!)
    sanitizer_lane & pids+=($!)
    fuzz_lane & pids+=($!)
    # Lanes in the background ignore Ctrl+C: an interrupted run ends its
    # whole process group, itself included.
    trap 'trap - INT TERM; kill -TERM 0' INT TERM
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
else
    normal_lane && sanitizer_lane && fuzz_lane || status=1
fi

echo "== stages:"
sed 's/^/   /' "$logs/times"
if [ "$status" -ne 0 ]; then
    echo "== FAILED after $((SECONDS - began)) s"
    exit 1
fi
echo "== all tests passed in $((SECONDS - began)) s"
