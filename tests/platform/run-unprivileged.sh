#!/bin/sh
# Runs a command as an ordinary user: as is when it already is one, as
# nobody when CTest runs as root (as CI does). The environment is kept, with
# the sanitizer told that umockdev's preloaded library may come before it.
# A checkout in a folder only root may enter (mktemp -d) is out of nobody's
# reach: the files named on the command line are then copied where it can
# read them.
set -eu
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
n=0
for arg in "$@"; do
    if [ -f "$arg" ] && ! as_nobody test -r "$arg" 2>/dev/null; then
        n=$((n + 1))
        mkdir "$stage/$n"
        cp -p "$arg" "$stage/$n/"
        chmod -R go+rX "$stage/$n"
        arg="$stage/$n/$(basename "$arg")"
    fi
    set -- "$@" "$arg"
    shift
done
cd "$stage"
as_nobody "$@"
