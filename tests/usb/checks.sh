# The rig's checks, sourced by guest.sh. Each one starts its own virtual radio
# on the gadget's side and runs the terminal program as an ordinary user with
# no ports folder: the radio is found through real sysfs and udev's nodes.
# A check succeeds when its last command does; `note` adds a figure to its line.

declare -a titles=(
    [1]="--check finds the radio through sysfs, exit 1 with the plan"
    [2]="a full update of the five areas follows both restarts, exit 0"
    [3]="pulled out in area 3: exit 10, the record names area 3, the next run completes"
    [4]="port held open across a restart: followed to ttyACM1, exit 0"
    [5]="udev: the package's rule tags the node uaccess and ID_MM_DEVICE_IGNORE=1"
    [6]="port closed to the user for a moment after it reappears: retried, exit 0"
    [7]="test images refused to the radio on USB without --allow-test-images, exit 8"
)
older=(--version 1=1.20-E01 --version 2=1.20-001 --version 3=1.20-E01
       --version 4=01200001 --version 5=0120)

# Waits for a line matching $2 in the growing file $1.
wait_line() { timeout 120 grep -q -m1 -e "$2" <(tail -n +1 -f "$1"); }

radio_start() {
    "$BUILD/bin/zq5310-radio" --device /dev/ttyGS0 --restart-command "$usb/gadget.sh" "$@" \
        >/tmp/radio.log 2>&1 &
    radio=$!
    if [ -n "$VERBOSE" ]; then tail -f /tmp/radio.log >/dev/console & shown=$!; fi
    wait_line /tmp/radio.log "^virtual ZQ-5310"
}
# Ends the radio; its report (areas equal to the images, violations) is in its log.
radio_stop() {
    kill -TERM "$radio" && wait "$radio"
    [ -z "$VERBOSE" ] || kill "$shown"
}
radio_says() { grep -q -e "$1" /tmp/radio.log; }

# A run that hangs is a failure, not the end of the rig.
cli() {
    timeout -s INT 300 setpriv --reuid=nobody --regid=nogroup --groups=dialout \
        "$BUILD/bin/zq5310-update-cli" "$@"
}
update() { cli --yes $UPDATE_OPTIONS; }

check_1() {
    radio_start "${older[@]}"
    cli --check $UPDATE_OPTIONS | tee /tmp/check.out
    local code=${PIPESTATUS[0]}
    radio_stop
    [ "$code" = 1 ] && grep -q "COM129" /tmp/check.out && grep -q "ZQ-5310 00000001 A" /tmp/check.out
}

# Paced at 38400 baud the five areas take over 20 minutes under TCG: the
# whole update runs at the gadget's own speed, the shorter ones paced.
check_2() {
    radio_start "${older[@]}" --unpaced
    local began=$SECONDS
    update
    local code=$?
    note="update $((SECONDS - began)) s"
    radio_stop
    [ "$code" = 0 ] && radio_says "2 restarts" && radio_says " 0 violations" &&
        [ "$(grep -c "equals the images" /tmp/radio.log)" = 5 ]
}

check_3() {
    radio_start --version 3=1.20-E01
    update & local run=$!
    wait_line /tmp/radio.log "writing begins"
    "$usb/gadget.sh" down
    wait "$run"
    local code=$?
    "$usb/gadget.sh" up && udevadm settle
    find "$HOME" -name unfinished-areas -exec cat {} + | tee /tmp/record
    update
    local again=$?
    radio_stop
    [ "$code" = 10 ] && grep -qx "3 ZQ-5310%2000000001%20A" /tmp/record && [ "$again" = 0 ] &&
        radio_says "area 3 equals the images"
}

check_4() {
    radio_start --version 4=01200001 --unpaced
    local node
    node=/dev/$(basename /sys/class/tty/ttyACM*)
    stty -F "$node" clocal && sleep infinity <"$node" & local holder=$!
    update
    local code=$?
    # The held node went with the device; the radio came back beside it.
    local nodes
    nodes=$(ls /sys/class/tty | grep ttyACM)
    echo "nodes after the restart: $nodes"
    kill "$holder"
    radio_stop
    [ "$code" = 0 ] && [ "$nodes" = ttyACM1 ] && radio_says "1 restarts"
}

check_5() {
    local node
    node=/dev/$(basename "$(ls -d /sys/class/tty/ttyACM* | head -n 1)")
    udevadm info --query=property --name="$node" | tee /tmp/properties
    grep -qx "ID_MM_DEVICE_IGNORE=1" /tmp/properties && grep -q "^TAGS=.*:uaccess:" /tmp/properties
}

# udev holds its work back, so a node comes back as the kernel makes it
# (root's alone); the access the user needs is given 1.2 s later.
check_6() {
    radio_start --version 4=01200001 --unpaced
    udevadm monitor --kernel --subsystem-match=tty >/tmp/uevents & local monitor=$!
    wait_line /tmp/uevents "monitor will print"
    udevadm control --stop-exec-queue
    update & local run=$!
    wait_line /tmp/uevents "add .*/ttyACM"
    local node=/dev/$(grep -m1 -o "add .*/tty/ttyACM[0-9]*" /tmp/uevents | sed 's|.*/||')
    local mode
    mode=$(stat -c "%a %U" "$node")
    sleep 1.2
    chgrp dialout "$node" && chmod 0660 "$node"
    wait "$run"
    local code=$?
    udevadm control --start-exec-queue && udevadm settle
    kill "$monitor"
    radio_stop
    echo "node $node came back as: $mode"
    [ "$code" = 0 ] && [ "$mode" = "600 root" ]
}

# The normal build carries the synthetic images: a radio found on a real USB
# device is refused before its port is opened, and the radio sees nothing.
check_7() {
    radio_start --version 3=1.20-E01
    cli --yes | tee /tmp/refused.out
    local code=${PIPESTATUS[0]}
    radio_stop
    [ "$code" = 8 ] && grep -q -e "--allow-test-images" /tmp/refused.out && radio_says "report: 0 bytes"
}
