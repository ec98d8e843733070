#!/usr/bin/env bash
# Makes a Debian root for another architecture in a folder of the build, from
# Debian's own packages of that architecture, without installing any of them
# on this machine:
#   ./scripts/cross-sysroot.sh ARCH DIR     (ARCH: arm64 or armhf)
# DIR/root holds the unpacked libraries and headers the build links against,
# and DIR/root/var/lib/dpkg a package database of them alone, so that
# dpkg-shlibdeps computes the packages' dependencies from their symbols files.
# Why not `apt-get install qt6-base-dev:ARCH`: a library of two architectures
# must have the same version in both, so apt would first upgrade this
# machine's own libraries to the newest ones the archive has for ARCH.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ARCH DIR" >&2; exit 2; }
arch=$1
mkdir -p "$2"
dir=$(realpath "$2")
case $arch in arm64 | armhf) ;; *) echo "$0: unknown architecture $arch" >&2; exit 2 ;; esac

# What the build needs of the target: Qt, libudev and sd-bus, the C++ runtime
# and GoogleTest for the tests.
packages=(qt6-base-dev libudev-dev libsystemd-dev libgtest-dev libgmock-dev libc6-dev libstdc++-12-dev)

root=$dir/root
stamp=$dir/packages
# A root made from the same list is kept: only a new list starts again.
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ] && [ -d "$root/var/lib/dpkg/info" ]; then
    exit 0
fi
rm -rf "$root" "$dir/debs" "$dir/state" "$stamp"
mkdir -p "$dir/debs/partial" "$dir/state" "$root/var/lib/dpkg/info"
: >"$dir/state/status"

# apt resolves the packages and their dependencies as on an empty system of
# that architecture, and only downloads them into the folder.
apt_options=(-o APT::Architecture="$arch" -o APT::Architectures::="$arch"
    -o Dir::State::status="$dir/state/status" -o Dir::Cache::archives="$dir/debs"
    -o Debug::NoLocking=1)
if ! apt-get install -y -qq --download-only --no-install-recommends "${apt_options[@]}" \
    "${packages[@]}" >"$dir/download.log" 2>&1; then
    # The lists of a newly added architecture may not be there yet.
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
    apt-get update -qq
    apt-get install -y -qq --download-only --no-install-recommends "${apt_options[@]}" \
        "${packages[@]}" >"$dir/download.log" 2>&1 || { cat "$dir/download.log" >&2; exit 1; }
fi

db=$root/var/lib/dpkg
abs_root=$(realpath "$root")
: >"$db/status"
for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$root"
    name=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && name+=":$arch"
    # The files as the build sees them: under the root, so that a search for
    # a library found there names its package.
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$' \
        | awk -v root="$abs_root" '{ print root $0 } /^\/(bin|sbin|lib)\// { print root "/usr" $0 }' \
        >"$db/info/$name.list"
    control=$(mktemp -d)
    dpkg-deb -e "$deb" "$control"
    for file in symbols shlibs; do
        [ -f "$control/$file" ] && cp "$control/$file" "$db/info/$name.$file"
    done
    rm -rf "$control"
    { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } >>"$db/status"
done
echo 1 >"$db/info/format"
: >"$db/available"
echo "$arch" >"$db/arch"

# A Debian root of today has a merged /usr: /bin, /sbin and /lib are links
# into it (Qt finds its plugins from where its library was loaded).
for top in bin sbin lib; do
    if [ -d "$root/$top" ] && [ ! -L "$root/$top" ]; then
        mkdir -p "$root/usr/$top"
        cp -a "$root/$top/." "$root/usr/$top/"
        rm -rf "${root:?}/$top"
        ln -s "usr/$top" "$root/$top"
    fi
done
# Links that name an absolute path point into this machine's own /; inside
# the root they must stay inside it.
find "$root" -type l -lname '/*' | while read -r link; do
    target=$(realpath -s -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")
    ln -sfn "$target" "$link"
done

# User-mode QEMU of bookworm (7.2) refuses clone(CLONE_PIDFD), with which Qt
# starts every process, so a test program under it could start none. The
# static build of bookworm-backports handles it; it is unpacked beside the
# root, from a package list of its own, and nothing is installed.
qemu_apt=(-o Dir::Etc::SourceList="$dir/qemu-apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$dir/qemu-apt/lists" -o Dir::Cache="$dir/qemu-apt/cache"
    -o Dir::State::status="$dir/state/status" -o Debug::NoLocking=1)
rm -rf "$dir/qemu-apt" "$dir/qemu"
mkdir -p "$dir/qemu-apt/lists/partial" "$dir/qemu-apt/cache/archives/partial"
echo "deb http://deb.debian.org/debian bookworm-backports main" >"$dir/qemu-apt/sources.list"
{
    apt-get "${qemu_apt[@]}" update -qq
    apt-get "${qemu_apt[@]}" install -y -qq --download-only --no-install-recommends qemu-user
} >"$dir/qemu-download.log" 2>&1 || { cat "$dir/qemu-download.log" >&2; exit 1; }
dpkg-deb -x "$(ls "$dir"/qemu-apt/cache/archives/qemu-user_*.deb)" "$dir/qemu"
rm -rf "$dir/qemu-apt"
echo "${packages[*]}" >"$stamp"
