#!/usr/bin/env bash
# Builds the Debian packages, one per role, from one build:
#   zq5310-update-cli_<version>_<arch>.deb   the terminal program, the search
#                                           library, the udev rule
#   zq5310-update_<version>_<arch>.deb       the window program (needs the first)
#   zq5310-radio_<version>_<arch>.deb        the virtual radio
#   ./scripts/package.sh            a Release build in build-package/
#   ./scripts/package.sh DIR        packages what the build in DIR holds (made
#                                   there with default options if DIR is new)
# Extra cmake options for a new build folder go in ZQ_CMAKE_OPTIONS, e.g.
#   ZQ_CMAKE_OPTIONS="-DZQ_FIRMWARE_SREC_DIR=/path/to/srec -DZQ_PACKAGE_VERSION=1.0.0+fw130"
# Standard output is the packages' paths, one a line, the terminal package
# first; everything else goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
{
    # Building and packaging only: no test or fuzz tools.
    ./scripts/install-deps.sh build package

    if [ ! -f "$build/CMakeCache.txt" ]; then
        # shellcheck disable=SC2086
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF ${ZQ_CMAKE_OPTIONS:-}
    fi
    # Only what the packages carry: the install step does not build the tests.
    cmake --build "$build" -j "$(nproc)" \
        --target zq5310-update zq5310-update-cli zq5310-folder-call UsbFind zq5310-radio \
        zq_package_docs
} >&2

rm -f "$build"/zq5310-update_*.deb "$build"/zq5310-update-cli_*.deb "$build"/zq5310-radio_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
for package in zq5310-update-cli zq5310-update zq5310-radio; do
    ls "$build/${package}"_*.deb
done
