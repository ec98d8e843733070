#!/usr/bin/env bash
# Runs a command in which the programs of another architecture start as if
# native: user-mode QEMU is their interpreter, through a binfmt_misc of a
# user namespace of the command's own, with a cross root's libraries in
# /usr/lib, so that a program that starts another (a test starting the
# updater and the virtual radio, the updater its own helpers) needs no
# emulator on its command line. Nothing of it outlives the command or reaches another
# process of this machine.
#   ./scripts/emulated.sh ARCH ROOT COMMAND [ARG...]    (ARCH: arm64 or armhf)
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 ARCH ROOT COMMAND [ARG...]" >&2; exit 2; }
arch=$1
root=$(realpath "$2")
shift 2

if [ -z "${ZQ_EMULATED_INSIDE:-}" ]; then
    # Every user and group mapped as they are, so that ownership and root's
    # rights look as outside; the binfmt_misc mount is private to the
    # namespace. Only a process outside may write such a map: the command
    # waits on a pipe until it is written.
    [ "$(id -u)" -eq 0 ] || { echo "$0: needs root, to map every user into the namespace" >&2; exit 1; }
    gate=$(mktemp -d)
    trap 'rm -rf "$gate"' EXIT
    mkfifo "$gate/mapped"
    unshare --user --mount -- env ZQ_EMULATED_INSIDE="$gate/mapped" "$0" "$arch" "$root" "$@" &
    inside=$!
    ours=$(readlink /proc/self/ns/user)
    while [ "$(readlink "/proc/$inside/ns/user" 2>/dev/null || echo "$ours")" = "$ours" ]; do
        kill -0 "$inside" 2>/dev/null || break
        sleep 0.01
    done
    echo "0 0 4294967295" >"/proc/$inside/uid_map"
    echo "0 0 4294967295" >"/proc/$inside/gid_map"
    echo mapped >"$gate/mapped"
    status=0
    wait "$inside" || status=$?
    exit "$status"
fi
read -r _ <"$ZQ_EMULATED_INSIDE"
unset ZQ_EMULATED_INSIDE

case $arch in
    arm64) qemu=qemu-aarch64
        magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' ;;
    armhf) qemu=qemu-arm
        magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' ;;
    *) echo "$0: unknown architecture $arch" >&2; exit 2 ;;
esac
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# The one beside the root (scripts/cross-sysroot.sh) before this machine's.
if [ -x "$root/../qemu/usr/bin/$qemu" ]; then
    qemu=$(realpath "$root/../qemu/usr/bin/$qemu")
else
    qemu=$(command -v "$qemu") || { echo "$0: $qemu is missing (package qemu-user)" >&2; exit 1; }
fi
# The root's libraries and dynamic linker lie under this machine's own in
# /usr/lib (this machine's win where both have a file), so that a program of
# the target finds them where it looks on its own system and sees this
# machine's files everywhere else: no path is redirected. QEMU is a static
# program, opened once here ("F"), so a test's own mount namespace does not
# hide it.
mount -t overlay overlay -o "lowerdir=/usr/lib:$root/usr/lib" /usr/lib
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf ':zq-%s:M::%s:%s:%s:F\n' "$arch" "$magic" "$mask" "$qemu" \
    >/proc/sys/fs/binfmt_misc/register
exec "$@"
