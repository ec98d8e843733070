#!/bin/sh
# Runs a test in an environment built here, never the caller's: the system's
# PATH, a locale every machine has, the sanitizers' options of the build under
# test (its leak suppressions), a home that does not exist (a test that needs
# one makes its own), and the test's own NAME=VALUE pairs, which come last and
# so replace any of these.
# Usage: clean-environment.sh [NAME=VALUE...] COMMAND [ARG...]
exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    HOME=/nonexistent \
    ${ASAN_OPTIONS+"ASAN_OPTIONS=$ASAN_OPTIONS"} \
    ${UBSAN_OPTIONS+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    ${LSAN_OPTIONS+"LSAN_OPTIONS=$LSAN_OPTIONS"} \
    "$@"
