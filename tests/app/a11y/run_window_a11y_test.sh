#!/bin/sh
# Runs window_a11y_test.py in a session bus of its own. Exits 77 (skipped)
# when the accessibility packages are not installed.
# Usage: run_window_a11y_test.sh HARNESS [--shots DIR]
set -eu
here=$(dirname "$0")
# The system interpreter: the AT-SPI bindings are Debian packages.
python=/usr/bin/python3
if ! "$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' \
        2>/dev/null; then
    echo "skipped: the AT-SPI bindings are missing (gir1.2-atspi-2.0, python3-gi)"
    exit 77
fi
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is missing (xvfb, dbus-daemon, at-spi2-core)"
        exit 77
    fi
done
PATH=/usr/libexec:$PATH exec dbus-run-session -- "$python" "$here/window_a11y_test.py" "$@"
