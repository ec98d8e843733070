#!/bin/bash
# The terminal program against a state folder that stops answering, as a hung
# network home does: a user-space folder (scripts/hung-folder-fs.py) whose
# every call blocks while a flag file exists, and the virtual radio.
#   scripts/hung-folder.sh [mid|start|term] [build folder]
# mid: the folder stops answering 2 s into the first area; start: before the
# start; term: as mid, then SIGTERM a second later. Prints the program's exit
# code and when it came, the longest pause of the program's writes to the
# radio's port while it was open, then lets the folder answer and runs the
# update again. Needs root (a mount and a network namespace of its own, so
# that the instance lock meets no other run), fuse3, python3-fusepy, strace.
set -u
mode=${1:-mid}
bin=$(cd "${2:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
hold=$work/hold
mkdir -p "$work"/back "$work"/mnt "$work"/ports "$work"/run
chmod 700 "$work"/run
cleanup() {
    rm -f "$hold"
    [ -n "${radio:-}" ] && kill "$radio" 2>/dev/null
    sleep 1
    fusermount -u "$work/mnt" 2>/dev/null || umount -l "$work/mnt"
    rm -rf "$work"
}
trap cleanup EXIT
/usr/bin/python3 -I "$here/hung-folder-fs.py" "$work/back" "$work/mnt" "$hold" &
until mountpoint -q "$work/mnt"; do sleep 0.1; done
export ZQ5310_PORTS=$work/ports XDG_RUNTIME_DIR=$work/run
export XDG_STATE_HOME=$work/mnt/state HOME=$work/mnt/home
"$bin/zq5310-radio" --ports "$ZQ5310_PORTS" --port 1 --flash blank > "$work/radio.log" 2>&1 &
radio=$!
until [ -e "$ZQ5310_PORTS/COM1" ]; do sleep 0.1; done

[ "$mode" = start ] && touch "$hold"
unshare -n strace -f -tt -e trace=openat,write,close,exit_group -o "$work/trace" \
    "$bin/zq5310-update-cli" --yes > "$work/out" 2> "$work/err" &
traced=$!
if [ "$mode" != start ]; then
    until grep -q 'MAIN CPU' "$work/out" 2>/dev/null || ! kill -0 $traced 2>/dev/null; do
        sleep 0.05
    done
    sleep 2
    touch "$hold"
fi
echo "folder stopped answering at $(date +%T.%N)"
if [ "$mode" = term ]; then
    sleep 1
    echo "SIGTERM at $(date +%T.%N)"
    kill -TERM "$(pgrep -o -f "^$bin/zq5310-update-cli --yes")"
fi
# The program's own exit, from the trace: strace also waits for the helpers
# still stuck in the folder.
main=""
for _ in $(seq 1200); do
    [ -z "$main" ] && main=$(head -1 "$work/trace" 2>/dev/null | awk '{print $1}')
    [ -n "$main" ] && grep -q "^$main .*+++ exited with" "$work/trace" && break
    sleep 0.1
done
grep "^$main .*+++ exited with" "$work/trace" || echo "no exit within 120 s"
HOME=/ /usr/bin/python3 -I - "$work/trace" <<'PY'
import re, sys
port, prev, gaps, writes = set(), None, [], 0
def seconds(ts):
    h, m, s = ts.split(':'); return int(h) * 3600 + int(m) * 60 + float(s)
for line in open(sys.argv[1]):
    m = re.match(r'(\d+)\s+(\S+)\s+(\w+)\((\d*)(.*)', line)
    if not m: continue
    _, ts, call, fd, rest = m.groups()
    if call == 'openat' and rest.split(',')[1].strip().endswith('/COM1"'):
        r = re.search(r'= (\d+)', line)
        if r: port.add(int(r.group(1))); prev = None
    elif call == 'close' and fd and int(fd) in port:
        port.discard(int(fd)); prev = None
    elif call == 'write' and fd and int(fd) in port:
        now = seconds(ts); writes += 1
        if prev is not None: gaps.append((now - prev, ts))
        prev = now
gaps.sort(reverse=True)
print('%d writes to the port; longest pauses while it was open: %s' %
      (writes, ', '.join('%.3f s before %s' % g for g in gaps[:3]) or 'none'))
PY
echo "folder calls left stuck in the folder: $(pgrep -c -f "^$bin/zq5310-folder-call")"
cat "$work/err"
rm -f "$hold"
wait $traced
echo "the folder answers again; the update once more:"
unshare -n "$bin/zq5310-update-cli" --yes > "$work/out" 2> "$work/err"
echo "exit $?: $(grep -c 'Updating the firmware in' "$work/out") areas written"
