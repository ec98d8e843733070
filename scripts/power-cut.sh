#!/usr/bin/env bash
# The record of unfinished areas against power cuts of the computer, in the
# USB rig's throw-away QEMU guest (TCG; Debian's kernel, busybox, the host's
# /usr) with the updater's home on ext4:
#  1. replay: the disk sits on the kernel's write log; a run that fails
#     part-way and one that completes are logged, then the log is replayed up
#     to every write and flush (tests/powercut/replay-points.py) and the
#     updater's own reading of the record is checked against what the radio
#     had been sent by then;
#  2. kills: the guest itself is cut off (QEMU killed) at a random instant
#     while a radio on the host is written through the guest's serial port,
#     booted again on the same disk, and its next run must repair the radio.
#   ./scripts/power-cut.sh [BUILD]     (default build/, configured with tests)
# ZQ_POWER_CUT_KILLS (default 3) sets the kills, ZQ_POWER_CUT_SEED their instants.
# Ends with one line: power cut: N points replayed, U records unreadable,
# L areas lost, K guest kills repaired; non-zero when an area was lost, a kill
# was not repaired or a phase did not run through.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
rig=$build/power-cut
kit=$build/usb-rig   # the Debian pieces, shared with the USB rig
kills=${ZQ_POWER_CUT_KILLS:-3}
seed=${ZQ_POWER_CUT_SEED:-$((RANDOM * 32768 + RANDOM))}
radio_text="ZQ-5310 VR000001 A"
start=$SECONDS
for program in zq5310-update-cli zq5310-radio zq5310-log-replay zq5310-record-names; do
    [ -x "$build/bin/$program" ] || { echo "power cut: $build/bin/$program is missing (build with tests)"; exit 1; }
done
rm -rf "$rig" && mkdir -p "$rig"
. "$repo/tests/usb/guest-kit.sh"
kit_prepare

# A fresh ext4 file system, as a user's home would have it.
new_disk() { rm -f "$1" && truncate -s 16M "$1" && mkfs.ext4 -q -F "$1"; }
guest_env() {
    cat >"$rig/guest.env" <<ENV
REPO='$repo'
BUILD='$build'
GUEST_LIFE='tests/powercut/guest.sh'
PHASE='$1'
ENV
}
# boot LIMIT CONSOLE QEMU-OPTIONS...: one guest's life, bounded.
# shellcheck disable=SC2046
boot() {
    local limit=$1 console=$2; shift 2
    timeout "$limit" $(kit_qemu) -append "$append" "$@" </dev/null >"$console" 2>&1
}
append="console=ttyS0 quiet panic=-1"

echo "power cut: guest with $kernel_package; kills drawn from seed $seed"
# 1. The write log, replayed.
new_disk "$rig/log-disk.img"
truncate -s 1G "$rig/write-log.img"
guest_env log
boot 3600 "$rig/console-log.txt" -drive "file=$rig/log-disk.img,format=raw,if=virtio" \
    -drive "file=$rig/write-log.img,format=raw,if=virtio" || true
sed 's/\r$//' "$rig/console-log.txt" | grep '^guest: ' | grep -v 'points replayed' || true
summary=$(sed 's/\r$//' "$rig/console-log.txt" | grep -o 'replay: [0-9]* points replayed, [0-9]* records unreadable, [0-9]* areas lost.*' | tail -n 1 || true)
[ -n "$summary" ] || { tail -n 30 "$rig/console-log.txt"; summary="replay: 0 points replayed, 0 records unreadable, 0 areas lost, did not run"; }
echo "power cut: $summary"
read -r points unreadable lost <<<"$(echo "$summary" | sed 's/[^0-9 ]//g' | awk '{print $1, $2, $3}')"
status=0
case $summary in *"did not run"* | *"do not mount"*) status=1 ;; esac
grep -q '^guest: the runs did not go' "$rig/console-log.txt" && status=1

# 2. The guest cut off while it writes a radio on the host, then the next run.
RANDOM=$seed
killed=0
repaired=0
for ((round = 1; round <= kills; round++)); do
    new_disk "$rig/kill-disk.img"
    rm -rf "$rig/ports" && mkdir -p "$rig/ports"
    "$build/bin/zq5310-radio" --ports "$rig/ports" --port 1 --name "$radio_text" \
        --version 3=1.20-E01 --version 5=0120 >"$rig/radio-$round.txt" 2>&1 &
    radio=$!
    timeout 30 grep -q -m1 '^virtual ZQ-5310' <(tail -n +1 -f "$rig/radio-$round.txt")
    slave=$(readlink "$rig/ports/COM1")
    serial=(-serial mon:stdio -chardev "tty,id=radio,path=$slave" -serial chardev:radio
            -drive "file=$rig/kill-disk.img,format=raw,if=virtio")
    guest_env run
    # QEMU itself in the background, so that the kill reaches it.
    # shellcheck disable=SC2046
    $(kit_qemu) -append "$append" "${serial[@]}" </dev/null >"$rig/console-kill-$round.txt" 2>&1 &
    guest=$!
    # A random instant of the writing: areas 3 and 5 take about 22 s through
    # the guest's serial port, so a draw past them finds the run ended.
    timeout 600 grep -q -m1 'writing begins' <(tail -n +1 -f "$rig/radio-$round.txt") || true
    delay_ms=$((RANDOM % 24000))
    sleep "$((delay_ms / 1000)).$(printf %03d $((delay_ms % 1000)))"
    # Only a cut before the radio heard the update's last byte counts.
    if ! grep -q 'final byte' "$rig/radio-$round.txt" && kill -KILL "$guest" 2>/dev/null; then
        killed=$((killed + 1))
        what="cut off $delay_ms ms into the writing, in $(grep -o 'area [0-9] selected' "$rig/radio-$round.txt" | tail -n 1 | cut -d' ' -f1-2)"
    else
        what="ended by itself before the cut"
    fi
    { wait "$guest" || true; } 2>/dev/null
    boot 900 "$rig/console-repair-$round.txt" "${serial[@]}" || true
    kill -TERM "$radio" && wait "$radio" || true
    equal=$(grep -c "equals the images" "$rig/radio-$round.txt" || true)
    code=$(sed 's/\r$//' "$rig/console-repair-$round.txt" | grep -o 'guest: the run ended with [0-9]*' | grep -o '[0-9]*$' || echo none)
    if [ "$equal" = 5 ] && [ "$code" = 0 ]; then
        [ "$what" = "ended by itself before the cut" ] || repaired=$((repaired + 1))
        echo "power cut: kill $round: $what; the next run ended with 0, the radio equals the images"
    else
        echo "power cut: kill $round: $what; the next run ended with $code, $equal of 5 areas equal the images"
        status=1
    fi
done
[ "$lost" = 0 ] && [ "$repaired" = "$killed" ] || status=1
echo "power cut: took $((SECONDS - start)) s"
echo "power cut: $points points replayed, $unreadable records unreadable, $lost areas lost, $repaired guest kills repaired"
exit "$status"
