#!/bin/sh
# A cross build's emulator (CMAKE_CROSSCOMPILING_EMULATOR):
#   run-emulated.sh QEMU ROOT LOADER PROGRAM [ARG...]
# Where the target's dynamic linker LOADER is in its place, as inside
# scripts/emulated.sh (the root's libraries over /usr/lib), the program runs
# as on a system of its own. Elsewhere (the build's generator tool, the
# tests' discovery) QEMU takes every absolute path from ROOT first, which is
# fine for listing tests but not for running them: "/" itself is then the
# root.
qemu=$1
root=$2
loader=$3
shift 3
if [ -e "$loader" ]; then
    exec "$qemu" "$@"
fi
exec "$qemu" -L "$root" "$@"
