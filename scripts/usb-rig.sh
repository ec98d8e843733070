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

kit=$rig
. "$repo/tests/usb/guest-kit.sh"
kit_prepare

# The package that carries the udev rule (the terminal program's), as it installs.
deb=$(ls "$build"/zq5310-update-cli_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || deb=$("$repo/scripts/package.sh" "$build" | grep '/zq5310-update-cli_[^/]*\.deb$')
rm -rf "$rig/package" && mkdir -p "$rig/package" && dpkg-deb -x "$deb" "$rig/package"

cat >"$rig/guest.env" <<EOF
REPO='$repo'
BUILD='$build'
UPDATE_OPTIONS='$ZQ_RIG_UPDATE_OPTIONS'
CHECKS='${ZQ_RIG_CHECKS:-}'
VERBOSE='${ZQ_RIG_VERBOSE:-}'
EOF

echo "usb rig: guest with $kernel_package, udev $udev_version, $(basename "$deb")"
# shellcheck disable=SC2046
timeout 900 $(kit_qemu) -append "console=ttyS0 quiet panic=-1" </dev/null | tee "$rig/console.log" |
    sed -u 's/\r$//' | grep --line-buffered -E "^(check |    |guest: ${ZQ_RIG_VERBOSE:+|})" || true
# A guest that ran no check shows why in the end of its console.
grep -q '^check ' "$rig/console.log" || tail -n 30 "$rig/console.log"

passed=$(grep -c '^check .*: passed' "$rig/console.log" || true)
wanted=$(echo "${ZQ_RIG_CHECKS:-1 2 3 4 5 6 7}" | wc -w)
echo "usb rig: $passed of $wanted checks passed in $((SECONDS - start)) s"
[ "$passed" -eq "$wanted" ]
