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

# What cannot run under user-mode QEMU, with the reason; every other test
# runs, the windows' on their X server and accessibility bus included.
declare -A skipped=(
    ['^Elevations/ElevationEndToEnd\.']="the sudo and pkexec runs load libnss-wrapper into the programs, and it is a library of this machine's architecture"
    ['^doctor_on_']="the doctor's device trees come from umockdev's library loaded into the program, of this machine's architecture"
    ['^SecondStart\.RunsOfOneUserMeetWhateverTheirEnvironment$|^SecondStart\.TerminalNamesTheProcessThatHoldsTheLock$|^OpenFailure\.InUseNamesTheProcessThatHoldsTheDevice$']="a process's name in /proc is QEMU's under emulation, so the running updater or the port's holder is named after QEMU"
    ['^LockFolderTest\.ANameTakenByAnotherUser|^SecondStart\.AnotherUsersProgramOnEveryName']="QEMU refuses the netlink socket of the kernel's socket list (sock_diag), through which the lock sees another user's socket on its name"
    ['^OutputDescriptor\.AnotherUsersStoppedTerminal']="QEMU does not pass on the TIOCGDEV ioctl, with which the terminal program makes sure /dev/tty is the terminal it writes to"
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
        count=$(cd "$build" && ctest -N -R "$pattern" | sed -n 's/^Total Tests: //p')
        echo "skipped, $count tests ($pattern): ${skipped[$pattern]}"
    done
    (cd "$build" && ../scripts/emulated.sh "$arch" "$root" \
        ctest -j "$jobs" --output-on-failure -E "$skip_regex")
} >&2

packages=$(./scripts/package.sh "$build")
mapfile -t debs <<<"$packages"
echo "== the packages, checked with the target's programs under emulation" >&2
./scripts/emulated.sh "$arch" "$root" ./scripts/check-package.sh "${debs[@]}" >&2
echo "$packages"
