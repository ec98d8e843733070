#!/bin/bash
# The power-cut guest's life after its init (tests/usb/guest-init.sh), as root.
# The updater's home is on an ext4 file system of the first disk, /dev/vda.
#   PHASE=log: the disk behind the kernel's write log (on /dev/vdb); a run
#     that fails part-way and one that completes, against a virtual radio in
#     the guest whose events mark the log; then every point of the log
#     replayed and checked (replay-points.py).
#   PHASE=run: one update against the radio on the host, reached through the
#     guest's second serial port; the host may cut the guest off meanwhile.
set -u
. /.host/rig/guest.env
export PATH=/usr/sbin:/usr/bin DM_DISABLE_UDEV=1
cut=$REPO/tests/powercut
radio_text="ZQ-5310 VR000001 A"
for module in virtio_blk dm_mod dm_log_writes crc32c_generic ext4 loop; do busybox modprobe "$module"; done
mkdir -p /mnt /tmp/ports /dev/pts
# The virtual radio in the guest lives on a pseudo-terminal.
mount -t devpts -o ptmxmode=0666 devpts /dev/pts && ln -sf pts/ptmx /dev/ptmx

# The updater as a user runs it, with an environment of its own.
cli() {
    env -i PATH=/usr/bin LANG=C.UTF-8 HOME=/mnt/home ZQ5310_PORTS=/tmp/ports \
        timeout -s INT 900 "$BUILD/bin/zq5310-update-cli" --yes "$@"
}
wait_line() { timeout 120 grep -q -m1 -e "$2" <(tail -n +1 -f "$1"); }
radio_start() {
    "$BUILD/bin/zq5310-radio" --ports /tmp/ports --port 1 --name "$radio_text" \
        --event-command "$cut/mark.sh" "$@" >>/tmp/radio.log 2>&1 &
    radio=$!
    wait_line /tmp/radio.log "^virtual ZQ-5310"
}
radio_stop() { kill -TERM "$radio" && wait "$radio"; }

case $PHASE in
log)
    dd if=/dev/vda of=/tmp/base.img bs=1M status=none
    dmsetup create zqlog --table "0 $(blockdev --getsz /dev/vda) log-writes /dev/vda /dev/vdb"
    mount -t ext4 /dev/mapper/zqlog /mnt && mkdir -p /mnt/home
    # Area 3 completes, area 5 falls silent part-way; then another radio of
    # the same name has area 4 (which restarts) older too: the retry writes
    # 4 for its version and 5 for the record.
    radio_start --version 3=1.20-E01 --version 5=0120 --silent 5:40
    cli; first=$?
    radio_stop
    radio_start --version 4=01200001
    cli; second=$?
    radio_stop
    umount /mnt && dmsetup remove zqlog && sync
    echo "guest: the runs ended with $first and $second"
    equal=$(grep -c "equals the images" /tmp/radio.log)
    [ "$first" != 0 ] && [ "$second" = 0 ] && [ "$equal" -ge 5 ] || {
        echo "guest: the runs did not go as planned"; sed 's/^/    /' /tmp/radio.log; }
    python3 "$cut/replay-points.py" "$BUILD" /dev/vdb /tmp/base.img "$radio_text" | sed 's/^/guest: /'
    ;;
run)
    mount -t ext4 /dev/vda /mnt && mkdir -p /mnt/home
    ln -s /dev/ttyS1 /tmp/ports/COM1 && echo "$radio_text" >/tmp/ports/COM1.name
    stty -F /dev/ttyS1 clocal
    cli --allow-test-images
    echo "guest: the run ended with $?"
    umount /mnt
    ;;
esac
exec busybox poweroff -f
