#!/bin/bash
# The rig guest's life after its init: the loopback USB stack with the radio's
# gadget, systemd-udevd with the package's rule, the checks of checks.sh (one
# line each), then power-off. Runs as root; the updater runs as an ordinary
# user in the serial ports' group, with a home and XDG folders of its own.
set -u
. /.host/rig/guest.env
export PATH=/usr/sbin:/usr/bin
usb=$REPO/tests/usb
# The root is a tmpfs already: a mount over /tmp would hide a clone that
# lives under it.
chmod 1777 /tmp
export HOME=/tmp/home XDG_STATE_HOME=/tmp/home/state XDG_CONFIG_HOME=/tmp/home/config \
    XDG_DATA_HOME=/tmp/home/data XDG_CACHE_HOME=/tmp/home/cache XDG_RUNTIME_DIR=/tmp/home/run
mkdir -p "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chown -R nobody:nogroup "$HOME" && chmod -R 0700 "$HOME"
unset ZQ5310_PORTS

for module in dummy_hcd libcomposite usb_f_acm cdc_acm; do busybox modprobe "$module"; done
mount -t configfs configfs /sys/kernel/config
"$usb/gadget.sh" setup
/usr/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle

. "$usb/checks.sh"
for number in ${CHECKS:-1 2 3 4 5 6 7}; do
    if "check_$number" >"/tmp/check$number.log" 2>&1; then
        echo "check $number: passed  ${titles[$number]}${note:+ ($note)}"
    else
        echo "check $number: FAILED  ${titles[$number]}"
        sed 's/^/    /' "/tmp/check$number.log" /tmp/radio.log
    fi
    note=""
done
exec busybox poweroff -f
