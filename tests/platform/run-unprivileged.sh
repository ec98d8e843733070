#!/bin/sh
# Runs a command as an ordinary user: as is when it already is one, as
# nobody when CTest runs as root (as CI does).
set -eu
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env PATH="$PATH" "$@"
