#!/usr/bin/env bash
# Builds the updater, starts a virtual ZQ-5310 whose five areas are all older
# than the built-in images, and runs a whole update on it: in the window when
# there is a display, otherwise (or with --terminal) in the terminal front end.
# Everything runs in a private ports folder; nothing touches a real serial port.
#   ./scripts/demo.sh [--terminal] [--yes]
# --yes answers Yes and OK to every question of the terminal front end, so the
# update runs unattended; it implies --terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

terminal=no
cli_args=()
for arg in "$@"; do
    case $arg in
        --terminal) terminal=yes ;;
        --yes) terminal=yes; cli_args+=(--yes) ;;
        *) echo "usage: $0 [--terminal] [--yes]" >&2; exit 2 ;;
    esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    terminal=yes
fi

./scripts/install-deps.sh build
build=build
echo "== building the updater and the virtual radio in $build/"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target zq5310-update zq5310-update-cli zq5310-radio UsbFind

ports=$(mktemp -d -t zq5310-demo-XXXXXX)
radio_log="$ports/radio.log"
radio_pid=""
cleanup() {
    if [ -n "$radio_pid" ] && kill -0 "$radio_pid" 2>/dev/null; then
        # TERM, not INT: a background job of a script ignores SIGINT.
        kill -TERM "$radio_pid" 2>/dev/null || true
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
    [ -e "$ports/COM3.name" ] && break
    kill -0 "$radio_pid" 2>/dev/null || { cat "$radio_log" >&2; exit 1; }
    sleep 0.05
done
[ -e "$ports/COM3.name" ] || { echo "demo: the virtual radio did not come up" >&2; cat "$radio_log" >&2; exit 1; }

echo "== virtual radio on COM3 (ports folder $ports); its log: $radio_log"
status=0
if [ "$terminal" = yes ]; then
    if [ ${#cli_args[@]} -eq 0 ]; then
        echo "== the terminal updater: answer y, o, y, then wait for the completion"
    fi
    ZQ5310_PORTS="$ports" "$build/bin/zq5310-update-cli" "${cli_args[@]}" || status=$?
else
    echo "== opening the updater: Yes, OK, Yes, then wait for the completion screen"
    echo "   (on a display-less machine the same runs in the terminal: $0 --terminal)"
    ZQ5310_PORTS="$ports" "$build/bin/zq5310-update" || status=$?
fi
echo "== the updater ended with code $status"
exit "$status"
