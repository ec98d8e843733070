#!/usr/bin/env bash
# The updater on the kernel's own USB serial stack: a throw-away QEMU guest
# (TCG) with Debian's kernel, a CDC-ACM gadget on dummy_hcd that shows the
# virtual radio as a real USB device, systemd-udevd with the package's udev
# rule, and the checks of tests/usb/ against the programs of a build folder.
#   ./scripts/usb-rig.sh [BUILD]    (default build/; the package is made there
#                                    with ./scripts/package.sh when missing)
# Prints one line per check and a summary; exits non-zero on a failed check.
set -euo pipefail

# Extra options of the rig's runs that reach the radio: the normal build
# carries the synthetic test images, which a real USB device gets only on request.
ZQ_RIG_UPDATE_OPTIONS="--allow-test-images"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
rig=$build/usb-rig   # the Debian pieces, kept between runs, and the initramfs
start=$SECONDS
mkdir -p "$rig"

# Unpacks Debian packages, fetched by name, into $rig/$1 with /bin, /sbin and
# /lib moved below /usr as on the host, so that they can lie over its /usr.
unpack() {
    local into=$rig/$1; shift
    [ -e "$into/.done" ] && return
    rm -rf "$into" "$rig/debs" && mkdir -p "$into" "$rig/debs"
    (cd "$rig/debs" && apt-get download "$@" >/dev/null 2>&1) ||
        (cd "$rig/debs" && apt-get download "$@")
    for deb in "$rig"/debs/*.deb; do dpkg-deb -x "$deb" "$into"; done
    for dir in bin sbin lib lib64; do
        [ -d "$into/$dir" ] && [ ! -L "$into/$dir" ] || continue
        mkdir -p "$into/usr/$dir" && cp -a "$into/$dir/." "$into/usr/$dir/" && rm -rf "${into:?}/$dir"
    done
    rm -rf "$rig/debs"
    touch "$into/.done"
}
kernel_package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
udev_version=$(apt-cache policy udev | awk '/Candidate:/ {print $2}')
unpack kernel "$kernel_package"
unpack udev "udev=$udev_version" "libsystemd-shared=$udev_version"
kver=$(basename "$(ls -d "$rig"/kernel/usr/lib/modules/*)")
[ -e "$rig/kernel/usr/lib/modules/$kver/modules.dep" ] || busybox depmod -b "$rig/kernel/usr" "$kver"

# The package that carries the udev rule (the terminal program's), as it installs.
deb=$(ls "$build"/zq5310-update-cli_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || deb=$("$repo/scripts/package.sh" "$build" | grep '/zq5310-update-cli_[^/]*\.deb$')
rm -rf "$rig/package" && mkdir -p "$rig/package" && dpkg-deb -x "$deb" "$rig/package"

# The initramfs: busybox, the modules that reach the host's folders, our init.
initramfs=$rig/initramfs
rm -rf "$initramfs" && mkdir -p "$initramfs/bin" "$initramfs/lib/modules/$kver"
cp /usr/bin/busybox "$initramfs/bin/busybox" && ln -s busybox "$initramfs/bin/sh"
cp "$repo/tests/usb/guest-init.sh" "$initramfs/init"
modules=$rig/kernel/usr/lib/modules/$kver
cp "$modules/modules.dep" "$initramfs/lib/modules/$kver/"
for module in virtio_pci 9pnet_virtio 9p overlay; do
    for file in $(grep -E "(^|/)$module\.ko:" "$modules/modules.dep" | tr -d :); do
        mkdir -p "$initramfs/lib/modules/$kver/$(dirname "$file")"
        cp "$modules/$file" "$initramfs/lib/modules/$kver/$file"
    done
done
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$rig/initramfs.cpio.gz"

cat >"$rig/guest.env" <<EOF
REPO='$repo'
BUILD='$build'
UPDATE_OPTIONS='$ZQ_RIG_UPDATE_OPTIONS'
CHECKS='${ZQ_RIG_CHECKS:-}'
VERBOSE='${ZQ_RIG_VERBOSE:-}'
EOF

share() { echo "-virtfs local,path=$1,mount_tag=$2,security_model=none,readonly=on"; }
echo "usb rig: guest with $kernel_package, udev $udev_version, $(basename "$deb")"
# shellcheck disable=SC2046
timeout 900 qemu-system-x86_64 -accel tcg -cpu max -smp 2 -m 1536 \
    -nographic -no-reboot -kernel "$rig/kernel/boot/vmlinuz-$kver" \
    -initrd "$rig/initramfs.cpio.gz" -append "console=ttyS0 quiet panic=-1" \
    $(share /usr usr) $(share /etc etc) $(share "$rig" rig) \
    $(share "$repo" repo) $(share "$build" build) </dev/null | tee "$rig/console.log" |
    sed -u 's/\r$//' | grep --line-buffered -E "^(check |    |guest: ${ZQ_RIG_VERBOSE:+|})" || true
# A guest that ran no check shows why in the end of its console.
grep -q '^check ' "$rig/console.log" || tail -n 30 "$rig/console.log"

passed=$(grep -c '^check .*: passed' "$rig/console.log" || true)
wanted=$(echo "${ZQ_RIG_CHECKS:-1 2 3 4 5 6 7}" | wc -w)
echo "usb rig: $passed of $wanted checks passed in $((SECONDS - start)) s"
[ "$passed" -eq "$wanted" ]
