#!/usr/bin/env bash
# Builds the Debian package zq5310-update_<version>_<arch>.deb.
#   ./scripts/package.sh            a Release build in build-package/
#   ./scripts/package.sh DIR        packages what the build in DIR holds (made
#                                   there with default options if DIR is new)
# Extra cmake options for a new build folder go in ZQ_CMAKE_OPTIONS, e.g.
#   ZQ_CMAKE_OPTIONS="-DZQ_FIRMWARE_SREC_DIR=/path/to/srec -DZQ_PACKAGE_VERSION=1.0.0+fw130"
# The package's path is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
# Building and packaging only: no test or fuzz tools.
./scripts/install-deps.sh build package

if [ ! -f "$build/CMakeCache.txt" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF ${ZQ_CMAKE_OPTIONS:-} >/dev/null
fi
# Only what the package carries: the install step does not build the tests.
cmake --build "$build" -j "$(nproc)" --target zq5310-update zq5310-update-cli UsbFind zq_package_docs

rm -f "$build"/zq5310-update_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$build"/zq5310-update_*.deb
