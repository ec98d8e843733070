#!/bin/bash
# Pictures of the windows for a look by eye (not a test): the caution and
# connect screens, a writing screen and a restart wait, at the normal font
# and with QT_FONT_DPI=144 (1.5 times the font).
# Usage: window_shots.sh HARNESS OUTDIR [DISPLAY_NUMBER (40 to 49)]
set -euo pipefail
harness=$1 out=$2 number=${3:-44}
mkdir -p "$out"
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
trap 'kill $xserver 2>/dev/null || true' EXIT
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
sleep 1
shot() { sleep "$2"; import -window root "$out/$1.png"; echo "$out/$1.png"; }
key() {
    local id
    id=$(xdotool search --onlyvisible --name '^ZQ-5310 Firm' | tail -1)
    xdotool windowfocus --sync "$id"
    xdotool key "$@"
    sleep 0.5
}
for scale in normal large; do
    if [ $scale = large ]; then
        export QT_FONT_DPI=144 QT_ENABLE_HIGHDPI_SCALING=0
    fi
    "$harness" absent &
    app=$!
    shot "caution-$scale" 2
    key Tab space
    shot "connect-$scale" 1
    kill $app; wait $app 2>/dev/null || true
    "$harness" update --speech &
    app=$!
    sleep 2; key Tab space; sleep 1; key Tab space
    sleep 2; key Tab space
    shot "writing-$scale" 10
    # The restart wait begins where the title stops showing the percentage.
    for _ in $(seq 600); do
        xdotool search --onlyvisible --name '%' >/dev/null 2>&1 || break
        sleep 0.2
    done
    shot "restart-$scale" 2
    kill $app; wait $app 2>/dev/null || true
done
