#!/usr/bin/env python3
"""The power-cut rig's replay, in its guest as root: the disk's write log
replayed onto a copy of the disk as logging found it, up to every write and
flush in turn (each a state a power cut can leave), the file system mounted
(its journal replayed as at boot) and the record read by the updater's own
code, against what the radio had been told by then.

    replay-points.py BUILD LOG BASE RADIO

An area is owed from the radio's mark of its select byte to its mark of the
area whole: at every point in between the record must name it, or be one the
updater cannot read (which protects every area). Prints one line per fault
and ends with "replay: N points replayed, U records unreadable, L areas lost".
"""
import os
import shutil
import subprocess
import sys

build, log, base, radio = sys.argv[1:5]
replay = os.path.join(build, "bin", "zq5310-log-replay")
reader = os.path.join(build, "bin", "zq5310-record-names")
work, point, mount = "/tmp/replay-work.img", "/tmp/replay-point.img", "/tmp/replay-point"


def entries():
    out = subprocess.run([replay, "list", log], check=True, stdout=subprocess.PIPE, text=True).stdout
    return [line.split(" ", 1)[1] for line in out.splitlines()]


def mark_of(entry):
    """('select'|'whole', area) for the radio's marks, else None."""
    if not entry.startswith("mark "):
        return None
    kind, _, area = entry[5:].partition("-")
    return (kind, int(area)) if kind in ("select", "whole") and area.isdigit() else None


def step(owed, entry):
    mark = mark_of(entry)
    if mark:
        (owed.add if mark[0] == "select" else owed.discard)(mark[1])


def names_at(prefix):
    """What the updater reads from the disk after `prefix` entries: (unreadable, areas)."""
    shutil.copyfile(work, point)
    os.makedirs(mount, exist_ok=True)
    if subprocess.run(["mount", "-t", "ext4", "-o", "loop", point, mount]).returncode != 0:
        return None
    try:
        env = {"PATH": "/usr/sbin:/usr/bin", "LANG": "C.UTF-8", "HOME": mount + "/home"}
        out = subprocess.run([reader, radio], env=env, capture_output=True, text=True).stdout
    finally:
        subprocess.run(["umount", mount], check=True)
    lines = out.splitlines()
    areas = {int(a) for line in lines if line.startswith("areas:") for a in line.split()[1:]}
    return "unreadable" in lines, areas


def main():
    log_entries = entries()
    if not log_entries or log_entries[-1] != "mark dm-log-writes-end":
        print("replay: the log does not end with the target's own end mark: logging stopped early")
        return 1
    selects = sum(1 for e in log_entries if (mark_of(e) or ("",))[0] == "select")
    if selects == 0:
        print("replay: the radio marked no select byte in the log")
        return 1
    marks = [e[5:] for e in log_entries if mark_of(e)]
    print(f"replay: {len(log_entries)} entries, the radio's marks in order: {' '.join(marks)}")
    shutil.copyfile(base, work)
    owed, applied = set(), 0
    points = unreadable = lost = failed = 0
    # Points: the disk before the first entry and after each write or flush.
    for prefix in range(len(log_entries) + 1):
        if prefix > 0:
            step(owed, log_entries[prefix - 1])
            if log_entries[prefix - 1].startswith("mark "):
                continue
        # The disk stays as it is through the marks that follow: it owes
        # every area owed at any of them.
        due, ahead = set(owed), set(owed)
        for entry in log_entries[prefix:]:
            if not entry.startswith("mark "):
                break
            step(ahead, entry)
            due |= ahead
        subprocess.run([replay, "apply", log, work, str(applied), str(prefix)], check=True)
        applied = prefix
        points += 1
        read = names_at(prefix)
        where = f"point {points} (after entry {prefix - 1}: {log_entries[prefix - 1] if prefix else 'none'})"
        if read is None:
            print(f"{where}: the file system does not mount")
            failed += 1
            continue
        is_unreadable, named = read
        unreadable += is_unreadable
        for area in sorted(due - named):
            print(f"{where}: area {area} lost: its select byte was out, the record does not name it")
            lost += 1
    print(f"replay: {points} points replayed, {unreadable} records unreadable, {lost} areas lost"
          f"{f', {failed} file systems that do not mount' if failed else ''}")
    return 1 if lost or failed else 0


sys.exit(main())
