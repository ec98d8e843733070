#!/usr/bin/env bash
# From a fresh clone to every test passed: installs what is missing, then builds
# and runs the tests in the normal build and in the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

run_build() {
    local dir=$1; shift
    # ZQ_TESTS named: a folder the demo configured without tests gets them.
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_WERROR=ON -DZQ_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

# The normal build is the Release build (-O3) that the package is made from.
# It builds with warnings as errors, which is stricter than a user's Release
# build with default options: that one succeeds whenever this one does.
echo "== normal build (Release)"
run_build build -DCMAKE_BUILD_TYPE=Release
echo "== Debian packages from the normal build"
# Its paths, one a line; a failure stops here (a process substitution would hide it).
package_list=$(./scripts/package.sh build)
mapfile -t packages <<<"$package_list"
./scripts/check-package.sh "${packages[@]}"
echo "== the kernel's USB serial stack: a QEMU guest with the package's udev rule"
./scripts/usb-rig.sh build
echo "== sanitizer build (address, undefined behaviour)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp" \
    run_build build-asan -DZQ_SANITIZE=ON
echo "== fuzz targets, 20 s each from their seed corpus"
./scripts/fuzz.sh 20
echo "== all tests passed"
