#!/usr/bin/env bash
# Each radio's outcome in the system journal, read back with journalctl: a
# journald of the test's own in a private mount and network namespace (its own
# /run, /tmp and journal folder; the updater's lock is the namespace's), so
# the machine's journal is neither read nor written. Needs root, unshare and
# systemd-journald; skipped (77) without them.
#   journal_e2e_test.sh CLI RADIO
set -uo pipefail
cli=$1 radio=$2
journald=/lib/systemd/systemd-journald
if [ "${ZQ_IN_PRIVATE_NAMESPACE:-}" != yes ]; then
    [ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for a private journald"; exit 77; }
    [ -x "$journald" ] && command -v journalctl >/dev/null && command -v unshare >/dev/null ||
        { echo "skipped: no systemd-journald, journalctl or unshare"; exit 77; }
    exec env ZQ_IN_PRIVATE_NAMESPACE=yes unshare -m -n --propagation private "$0" "$@"
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mount -t tmpfs -o mode=1777 tmpfs /tmp && mount -t tmpfs tmpfs /run || { echo "FAIL: mounts"; exit 1; }
[ -d /var/log/journal ] && mount -t tmpfs tmpfs /var/log/journal
mkdir -p /run/systemd/journal /tmp/home /tmp/state /tmp/ports /tmp/rt && chmod 700 /tmp/rt
"$journald" >/tmp/journald.log 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 100); do [ -S /run/systemd/journal/socket ] && break; sleep 0.05; done

start_radio() {  # serial port restart-port options...
    local serial=$1 port=$2 again=$3
    shift 3
    "$radio" --ports /tmp/ports --port "$port" --restart-port "$again" --down-ms 300 \
        --serial "$serial" "$@" >"/tmp/radio-$serial.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do grep -q "Ctrl+C ends the radio." "/tmp/radio-$serial.log" && return; sleep 0.05; done
    fail "radio $serial did not start"
}
run_cli() {
    env -i PATH=/usr/bin:/bin HOME=/tmp/home XDG_STATE_HOME=/tmp/state XDG_RUNTIME_DIR=/tmp/rt \
        ZQ5310_PORTS=/tmp/ports LANG=C.UTF-8 "$cli" "$@" </dev/null >/tmp/cli.out 2>&1
}
entries() {  # the entries' fields, one entry a line
    journalctl --sync 2>/dev/null
    journalctl -t zq5310-update --no-pager -o json --output-fields=ZQ5310_SERIAL,ZQ5310_AREAS,ZQ5310_RESULT,ZQ5310_EXIT_CODE,ZQ5310_LOG,MESSAGE_ID |
        python3 -c 'import json,sys
for line in sys.stdin:
    e = json.loads(line)
    print(e["ZQ5310_SERIAL"], e["ZQ5310_AREAS"], e["ZQ5310_RESULT"], e["ZQ5310_EXIT_CODE"],
          e["MESSAGE_ID"], "log" if e.get("ZQ5310_LOG", "").startswith("/tmp/state/") else "no log", sep="|")'
}
id=e7a10593297f4492863d392b8c0a12bc

start_radio 00000001 3 4 --area 3=blank --area 5=blank
run_cli --yes || fail "one radio: exit $?: $(cat /tmp/cli.out)"
got=$(entries)
[ "$got" = "00000001|3 5|completed|0|$id|log" ] || fail "one radio's entry: '$got'"

run_cli --check  # exit 1: an update would write; only its journal matters here
[ "$(entries | wc -l)" -eq 1 ] || fail "--check made an entry: $(entries)"

start_radio 00000002 5 6 --area 4=blank
run_cli --all --yes || fail "two radios: exit $?: $(cat /tmp/cli.out)"
got=$(entries | tail -n 2 | sort)
expected="00000001|-|not needed|0|$id|log
00000002|4|completed|0|$id|log"
[ "$got" = "$expected" ] || fail "two radios' entries: '$got'"

[ "$failures" -eq 0 ] && echo "journal: all checks passed"
exit $((failures > 0))
