#!/bin/sh
# Runs a command as an ordinary user: as is when it already is one, as
# nobody when CTest runs as root (as CI does). The environment is kept, with
# the sanitizer told that umockdev's preloaded library may come before it.
set -eu
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi
exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
