#!/usr/bin/env bash
# Installs the Debian packages that a task needs, by group; no group: all of them.
#   ./scripts/install-deps.sh [build] [package] [test] [fuzz] [cross]
# No group installs all but cross, which only the ARM builds need.
# Does nothing when they are all present.
set -euo pipefail

# One array per group: a new need is one word in its group's line.
# build: the programs, the search library and the virtual radio.
build=(build-essential cmake qt6-base-dev)
# libudev-dev, libsystemd-dev (through pkg-config): the doctor's devices and seat.
build+=(pkg-config libudev-dev libsystemd-dev)
# package: making the Debian package (dpkg-shlibdeps) and checking it.
package=(dpkg-dev lintian desktop-file-utils appstream)
# test: GoogleTest; Xvfb and xdotool for the window on a real X server;
# python3-dbusmock and dbus-daemon for a fake logind on a private bus.
test=(libgtest-dev libgmock-dev xvfb xauth xdotool python3-dbusmock dbus-daemon)
# bash-completion runs the packaged completion as bash does.
test+=(bash-completion)
# groff-base sets the manual pages as man does, to check them at 80 columns.
test+=(groff-base)
# python3-jsonschema checks the --json events against their schema; ansible-core
# plays the Ansible example (the programs never need Ansible).
test+=(python3-jsonschema ansible-core)
# at-spi2-core, gir1.2-atspi-2.0, python3-pyatspi: the windows read over AT-SPI
# as a screen reader reads them (with the system /usr/bin/python3).
test+=(at-spi2-core gir1.2-atspi-2.0 python3-pyatspi)
# orca: the real screen reader whose debug log the speech test reads.
test+=(orca)
# The USB rig (scripts/usb-rig.sh): a QEMU guest (TCG) with a busybox initramfs.
test+=(qemu-system-x86 busybox-static)
# The power-cut rig (scripts/power-cut.sh), in the same guest: dmsetup for the
# write-logging target, mkfs.ext4 for its disks.
test+=(dmsetup e2fsprogs)
# umockdev: the device trees the doctor is tested on.
test+=(umockdev)
# libnss-wrapper: a second real user for the sudo and pkexec retries.
test+=(libnss-wrapper)
# stress-ng keeps the machine busy for scripts/stress-test.sh.
test+=(stress-ng)
# fuzz: clang with its libFuzzer and sanitizer runtimes.
fuzz=(clang libclang-rt-14-dev)
# cross: Debian's cross toolchains and user-mode QEMU for the ARM builds
# (scripts/cross-build.sh); the target's libraries are not installed here
# but unpacked into the build (scripts/cross-sysroot.sh).
cross=(crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build package test fuzz)
packages=()
for group in "${groups[@]}"; do
    case $group in
        build) packages+=("${build[@]}") ;;
        package) packages+=("${package[@]}") ;;
        test) packages+=("${test[@]}") ;;
        fuzz) packages+=("${fuzz[@]}") ;;
        cross) packages+=("${cross[@]}") ;;
        *) echo "usage: $0 [build] [package] [test] [fuzz] [cross]" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
