#!/bin/sh
# The tests that hand a folder to a second user (nobody, under sudo or
# pkexec) and umockdev's own scratch space live under /tmp, so they need it
# as every Debian base has it: root's, sticky and open to all (1777). A
# machine where something run as root left it otherwise fails those tests
# for a reason that is not theirs; as root this puts it back and says so,
# as anyone else it says what is wrong.
set -eu
mode=$(stat -c '%a %u' /tmp)
[ "$mode" = "1777 0" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    chown 0:0 /tmp
    chmod 1777 /tmp
    echo "== /tmp was mode ${mode% *} of uid ${mode#* }; set back to 1777 of root, as on a Debian base"
    exit 0
fi
echo "/tmp is mode ${mode% *} of uid ${mode#* }, not 1777 of root: the tests need the shared /tmp of a Debian base" >&2
exit 1
