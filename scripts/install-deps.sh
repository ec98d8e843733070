#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Does nothing when they are all present.
set -euo pipefail
# python3-dbusmock and dbus-daemon: a fake logind on a private bus for the
# sleep-inhibitor tests. dpkg-dev, lintian, desktop-file-utils and appstream:
# building and checking the Debian package.
packages=(build-essential cmake libgtest-dev libgmock-dev qt6-base-dev xvfb xauth xdotool
          python3-dbusmock dbus-daemon dpkg-dev lintian desktop-file-utils appstream)
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
packages+=(clang libclang-rt-14-dev)
# The USB rig (scripts/usb-rig.sh): a QEMU guest (TCG) with a busybox initramfs.
packages+=(qemu-system-x86 busybox-static)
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
