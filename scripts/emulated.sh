#!/usr/bin/env bash
# Runs a command in which the programs of another architecture start as if
# native: user-mode QEMU with a cross root's libraries is their interpreter,
# through a binfmt_misc of a user namespace of the command's own, so that a
# program that starts another (a test starting the updater and the virtual
# radio, the updater starting its own helpers) needs no emulator on its
# command line. Nothing of it outlives the command or reaches another
# process of this machine.
#   ./scripts/emulated.sh ARCH ROOT COMMAND [ARG...]    (ARCH: arm64 or armhf)
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 ARCH ROOT COMMAND [ARG...]" >&2; exit 2; }
arch=$1
root=$(realpath "$2")
shift 2

if [ -z "${ZQ_EMULATED_INSIDE:-}" ]; then
    # Every user and group mapped as they are, so that ownership and root's
    # rights look as outside; the binfmt_misc mount is private to this
    # namespace.
    exec unshare --user --map-users=0,0,65536 --map-groups=0,0,65536 --setgroups allow --mount \
        env ZQ_EMULATED_INSIDE=1 "$0" "$arch" "$root" "$@"
fi
unset ZQ_EMULATED_INSIDE

case $arch in
    arm64) qemu=qemu-aarch64
        magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' ;;
    armhf) qemu=qemu-arm
        magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' ;;
    *) echo "$0: unknown architecture $arch" >&2; exit 2 ;;
esac
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
qemu=$(command -v "$qemu") || { echo "$0: $qemu is missing (package qemu-user)" >&2; exit 1; }
# The kernel starts the interpreter with the program's path and arguments;
# a launcher beside the root adds the root's libraries. It lives in the build
# folder, not in /tmp, which a test may hide behind a private one.
launcher=$root.qemu
printf '#!/bin/sh\nexec %s -L %s "$@"\n' "$qemu" "$root" >"$launcher"
chmod 755 "$launcher"
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf ':zq-%s:M::%s:%s:%s:\n' "$arch" "$magic" "$mask" "$launcher" \
    >/proc/sys/fs/binfmt_misc/register
exec "$@"
