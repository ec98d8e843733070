#!/bin/sh
# Runs orca_speech_test.py in a session bus of its own. Exits 77 (skipped)
# with the reason when Orca or what it needs is not installed.
# Usage: run_orca_speech_test.sh HARNESS [--scenario NAME] [--utterances FILE]
set -eu
here=$(dirname "$0")
for tool in /usr/bin/orca Xvfb xdotool dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is missing (orca, xvfb, xdotool, dbus-daemon, at-spi2-core)"
        exit 77
    fi
done
exec dbus-run-session -- /usr/bin/python3 "$here/orca_speech_test.py" "$@"
