#!/usr/bin/env bash
# Builds the updater, starts a virtual ZQ-5310 whose five areas are all older
# than the built-in images, and opens the updater on it, so that a whole update
# can be clicked through. Everything runs in a private ports folder; nothing
# touches a real serial port.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'TEXT'
demo: no display found ($DISPLAY and $WAYLAND_DISPLAY are unset), and the
updater is a desktop window.

Run it from a desktop session, or on a virtual display:

    xvfb-run -a -s "-screen 0 1024x768x24" ./scripts/demo.sh

and look at the screen with, for example, `import -window root shot.png`
(imagemagick) in the same display; click with `xdotool`.
TEXT
    exit 2
fi

./scripts/install-deps.sh
build=build
echo "== building the updater and the virtual radio in $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zq5310-update zq5310-radio UsbFind

ports=$(mktemp -d -t zq5310-demo-XXXXXX)
radio_log="$ports/radio.log"
radio_pid=""
cleanup() {
    if [ -n "$radio_pid" ] && kill -0 "$radio_pid" 2>/dev/null; then
        kill -INT "$radio_pid" 2>/dev/null || true
        wait "$radio_pid" 2>/dev/null || true
    fi
    if [ -s "$radio_log" ]; then
        echo "== what the virtual radio saw"
        sed -n '/^report:/,$p' "$radio_log"
    fi
    rm -rf "$ports"
}
trap cleanup EXIT

# Every area reports a version older than the images, so all five are written.
# After areas 1 and 4 the radio restarts and comes back on another port number.
"$build/bin/zq5310-radio" --ports "$ports" --port 3 --restart-port 4 \
    --version 1=1.20-E01 --version 2=1.20-001 --version 3=1.20-E01 \
    --version 4=01200001 --version 5=0120 >"$radio_log" 2>&1 &
radio_pid=$!

for _ in $(seq 1 100); do
    [ -e "$ports/COM3" ] && break
    kill -0 "$radio_pid" 2>/dev/null || { cat "$radio_log" >&2; exit 1; }
    sleep 0.05
done
[ -e "$ports/COM3" ] || { echo "demo: the virtual radio did not come up" >&2; cat "$radio_log" >&2; exit 1; }

echo "== virtual radio on COM3 (ports folder $ports); its log: $radio_log"
echo "== opening the updater: Yes, OK, Yes, then wait for the completion screen"
status=0
ZQ5310_PORTS="$ports" "$build/bin/zq5310-update" || status=$?
echo "== the updater ended with code $status"
exit "$status"
