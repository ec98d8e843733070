#!/usr/bin/env bash
# Builds the updater for a Raspberry Pi or another ARM computer from the one
# source, tests it under user-mode QEMU and makes its three packages:
#   ./scripts/cross-build.sh ARCH      ARCH: arm64 (64-bit) or armhf (32-bit)
# Installs Debian's cross toolchain and QEMU (./scripts/install-deps.sh
# cross), unpacks the target's libraries into build-ARCH/sysroot/, builds
# into build-ARCH/ with cmake/toolchains/ARCH.cmake, runs the unit tests and
# the terminal program's end-to-end tests under emulation, packages, and
# checks the packages as scripts/check-package.sh does, with a whole update
# of the packaged terminal program against the packaged virtual radio, both
# of the target. Standard output is the packages' paths, one a line;
# everything else goes to standard error. ZQ_JOBS sets the build's and the
# tests' parallelism (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
case $arch in
    arm64 | armhf) ;;
    *) echo "usage: $0 arm64|armhf" >&2; exit 2 ;;
esac
build=build-$arch
root=$PWD/$build/sysroot/root
jobs=${ZQ_JOBS:-$(nproc)}

# What cannot run under user-mode QEMU, with the reason; every other test runs.
declare -A skipped=(
    # The windows' tests drive a real X server, the accessibility bus and a
    # screen reader, all of this machine's architecture, over D-Bus; the
    # terminal program is what a Pi beside the radio runs.
    ['^app_window_a11y|^app_window_speech|^app_window_xvfb']="the windows on a real X server and AT-SPI"
)
skip_regex=$(IFS='|'; echo "${!skipped[*]}")

{
    ./scripts/install-deps.sh build package test cross
    ./scripts/cross-sysroot.sh "$arch" "$build/sysroot"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" \
            -DCMAKE_SYSROOT="$root" -DCMAKE_BUILD_TYPE=Release -DZQ_WERROR=ON
    fi
    cmake --build "$build" -j "$jobs"

    echo "== tests under emulation ($arch)"
    for pattern in "${!skipped[@]}"; do
        echo "skipped ($pattern): ${skipped[$pattern]}"
    done
    (cd "$build" && ../scripts/emulated.sh "$arch" "$root" \
        ctest -j "$jobs" --output-on-failure -E "$skip_regex")
} >&2

packages=$(./scripts/package.sh "$build")
mapfile -t debs <<<"$packages"
echo "== the packages, checked with the target's programs under emulation" >&2
./scripts/emulated.sh "$arch" "$root" ./scripts/check-package.sh "${debs[@]}" >&2
echo "$packages"
