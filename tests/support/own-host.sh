#!/bin/sh
# Runs a test as if on a host of its own (its own network namespace). The
# updater's single-instance lock is one per user and host, so tests that start
# the programs side by side under `ctest -j` would otherwise meet each other's
# lock, or a real updater's. Where no namespace can be made the test runs as
# it is.
if [ "$(id -u)" -eq 0 ]; then
    if unshare --net true 2>/dev/null; then exec unshare --net -- "$@"; fi
elif unshare --map-current-user --net true 2>/dev/null; then
    exec unshare --map-current-user --net -- "$@"
fi
exec "$@"
