#!/usr/bin/env python3
"""One-line mutants of the updater's core, each built and run against its layer's tests.

Each mutant changes one place of one source file: a comparison flipped
(< to <=, == to !=, ...), && and || swapped, an integer constant moved by one,
true and false swapped (an error return turned into success), a condition
negated, or a statement dropped (a call, an assignment, an early return).
The mutants are drawn from every such place of the files by a seed, so the
same seed, count and sources give the same mutants.

Each worker has a private copy of the tree and a build folder of its own
(kept between runs, so a later run rebuilds only what changed): a mutant is
written into that copy, only the test programs of its file's layer are
rebuilt, and they run with a time limit, so that a hang counts as killed.
A mutant is killed when a test fails, crashes or hangs, survives when every
test passes, and counts apart when it does not build.

    scripts/mutation-test.py                       # every mutant of the default files
    scripts/mutation-test.py --seed 7 --count 200  # 200 of them, drawn by seed 7
    scripts/mutation-test.py --files 'sequence/*.cpp' --list
    scripts/mutation-test.py --replay build-mutation/results.json   # the same mutants again
"""
import argparse
import bisect
import concurrent.futures
import fnmatch
import json
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import asdict, dataclass, field

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The record, the frame codec, the engine, the handshake, the exit codes and the lock.
GROUPS = [
    ("record", ["sequence/clsUnfinishedAreas.*", "sequence/RecordWorker.*",
                "platform/StateFolder.*", "platform/RecordFolders.*",
                "platform/PrivateFolder.*", "platform/LockFile.*"]),
    ("frame codec", ["link/clsPacket.*"]),
    ("engine", ["sequence/MainSeqEngine.cpp", "sequence/MainSeqWake.cpp",
                "sequence/MainSeqWrite.cpp"]),
    ("handshake", ["sequence/MainSeqHandshake.cpp"]),
    ("exit codes", ["cli/ExitCodes.*"]),
    ("lock", ["platform/InstanceLock.*", "platform/UserSocket.*"]),
]
DEFAULT_FILES = [pattern for _, patterns in GROUPS for pattern in patterns]

# The test programs that answer for a file: those of the first row that names it.
# The record's folder code is tested beside the record itself.
LAYER_TESTS = [
    (["sequence/*"], ["test_sequence_unit"]),
    (["platform/StateFolder.*", "platform/RecordFolders.*", "platform/PrivateFolder.*",
      "platform/LockFile.*", "platform/FileMode.*"], ["test_state_folder", "test_sequence_unit"]),
    (["platform/InstanceLock.*", "platform/UserSocket.*", "platform/FileHolders.*"],
     ["app_instance_test"]),
    (["platform/SerialDevice.*", "platform/OpenDiagnosis.*", "platform/LowLatency.*",
      "platform/ComPortPath.*"], ["test_serial"]),
    (["link/*"], ["test_link_core"]),
    (["cli/*"], ["cli_unit_test"]),
    (["text/*"], ["text_catalogue_test", "text_overlay_test"]),
    (["base/*"], ["test_base"]),
]

# The least time a test program gets on a mutant. Programs that start other
# programs wait for them up to a minute on a loaded machine: a time limit
# below that would count a slow start as a hang.
TIME_FLOORS = {"app_instance_test": 180}
DEFAULT_TIME_FLOOR = 30

# Variables of the caller that would change what a test sees.
CALLER_VARIABLES = re.compile(r"^(XDG_|ZQ5310_|DISPLAY$|WAYLAND_|SUDO_|PKEXEC_|DBUS_SESSION)")


@dataclass
class Mutant:
    file: str
    line: int
    col: int
    start: int
    end: int
    original: str
    replacement: str
    kind: str
    source_line: str = ""
    status: str = ""  # killed, timeout, survived, nobuild, stale
    seconds: float = 0.0
    detail: str = ""

    def key(self):
        return (self.file, self.start, self.end, self.replacement)

    def describe(self):
        def short(text):
            text = " ".join(text.split())
            return text if len(text) <= 60 else text[:57] + "..."
        if self.kind == "drop":
            return f"drop: '{short(self.original)}' removed"
        return f"{self.kind}: '{short(self.original)}' -> '{short(self.replacement)}'"


# ---------------------------------------------------------------- finding the places

def masked(text):
    """The text with comments, string and character literals and preprocessor
    lines blanked (lengths and line ends kept), so that only code is mutated."""
    out = list(text)
    n = len(text)

    def blank(a, b):
        for k in range(a, min(b, n)):
            if out[k] != "\n":
                out[k] = " "

    i = 0
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            j = i
            while True:
                end = text.find("\n", j)
                if end < 0:
                    end = n
                if end > 0 and text[end - 1] == "\\":
                    j = end + 1
                    continue
                break
            blank(i, end)
            i = end
            continue
        line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
            continue
        if c == '"' and i > 0 and text[i - 1] == "R":
            open_paren = text.find("(", i)
            delimiter = text[i + 1:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            blank(i + 1, end - 1)
            i = end
            continue
        if c == "'" and digit_separator(text, i):
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
            continue
        i += 1
    return "".join(out)


def digit_separator(text, i):
    """A ' inside a number (10'000) rather than a character literal."""
    j = i - 1
    while j >= 0 and (text[j].isalnum() or text[j] in "_'"):
        j -= 1
    return j + 1 < i and text[j + 1].isdigit()


def matching_paren(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def statement_end(code, start):
    """The ';' that ends a simple statement beginning at `start`, or -1 when a
    block or the end of an enclosing one comes first."""
    depth = 0
    for k in range(start, len(code)):
        c = code[k]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
            if depth < 0:
                return -1
        elif depth == 0 and c in "{}":
            return -1
        elif depth == 0 and c == ";":
            return k
    return -1


COMPARISONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
LVALUE = r"[A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*|\[[^\]]*\])*"
DROPPABLE = [
    re.compile(r"^" + LVALUE + r"\s*(?:<[^;()]*>)?\s*\(.*\)$", re.S),  # a call
    re.compile(r"^" + LVALUE + r"\s*(?:[-+*/%|&^]|<<|>>)?=(?!=).*$", re.S),  # an assignment
    re.compile(r"^(?:\+\+|--)" + LVALUE + r"$|^" + LVALUE + r"(?:\+\+|--)$"),
    re.compile(r"^(?:return|break|continue)$"),
]
# Dropped only as the body of a condition: elsewhere it would run off the
# function's end.
RETURN_VALUE = re.compile(r"^return\b.+$", re.S)


KEYWORD = re.compile(r"^(?:if|for|while|switch|do|else|case|default|sizeof|static_assert)\b")


def droppable(statement, guarded):
    statement = statement.strip()
    if KEYWORD.match(statement):
        return False
    if any(p.match(statement) for p in DROPPABLE):
        return not statement.startswith(("return ", "delete ", "throw ", "co_"))
    return guarded and bool(RETURN_VALUE.match(statement))


def format_number(digits, value):
    if digits.lower().startswith("0x"):
        lower = any(ch in "abcdef" for ch in digits[2:])
        return digits[:2] + format(value, f"0{len(digits) - 2}{'x' if lower else 'X'}")
    if len(digits) > 1 and digits.startswith("0"):
        return "0" + format(value, "o")
    return str(value)


def find_mutants(path, text):
    code = masked(text)
    starts = [0] + [m.end() for m in re.finditer("\n", text)]
    lines = text.split("\n")
    found = {}

    def add(start, end, replacement, kind):
        line = next_line(start)
        m = Mutant(path, line, start - starts[line - 1] + 1, start, end, text[start:end],
                   replacement, kind, lines[line - 1].strip())
        found.setdefault(m.key(), m)

    def next_line(offset):
        return bisect.bisect_right(starts, offset)

    for m in re.finditer(r"(?<= )(<=|>=|==|!=|<|>)(?= )", code):
        add(m.start(), m.end(), COMPARISONS[m.group(1)], "compare")
    for m in re.finditer(r"(?<= )(&&|\|\|)(?= )", code):
        add(m.start(), m.end(), "||" if m.group(1) == "&&" else "&&", "logic")
    for m in re.finditer(r"(?<![\w.'])(0[xX][0-9A-Fa-f']+|[0-9][0-9']*)(?=[uUlLzZ]*(?![\w.']))", code):
        digits = m.group(1)
        clean = digits.replace("'", "")
        if clean.lower().startswith("0x"):
            value = int(clean, 16)
        elif len(clean) > 1 and clean.startswith("0"):
            value = int(clean, 8)
        else:
            value = int(clean)
        for moved in (value + 1, value - 1):
            if moved >= 0:
                add(m.start(), m.end(), format_number(clean, moved), "constant")
    for m in re.finditer(r"\b(true|false)\b", code):
        add(m.start(), m.end(), "false" if m.group(1) == "true" else "true", "bool")
    for m in re.finditer(r"\b(if|while)\s*\(", code):
        open_at = m.end() - 1
        close = matching_paren(code, open_at)
        if close < 0:
            continue
        cond = open_at + 1
        # After an init-statement only the condition itself is negated.
        depth = 0
        for k in range(open_at + 1, close):
            if code[k] in "([{":
                depth += 1
            elif code[k] in ")]}":
                depth -= 1
            elif code[k] == ";" and depth == 0:
                cond = k + 1
        while code[cond] == " ":
            cond += 1
        add(cond, close, "!(" + text[cond:close] + ")", "negate")
        # A body on the same line, without braces: dropped.
        body = close + 1
        while code[body] == " ":
            body += 1
        if m.group(1) == "if" and code[body] not in "{\n":
            end = statement_end(code, body)
            if end > 0 and "\n" not in code[body:end] and droppable(code[body:end], True):
                add(body, end + 1, "{}", "drop")
    # Statements that begin a line.
    for index, start in enumerate(starts):
        first = start
        while first < len(code) and code[first] in " \t":
            first += 1
        if first >= len(code) or code[first] == "\n":
            continue
        before = code[:first].rstrip()
        guarded = before.endswith(")") or before.endswith("else")
        if not (before == "" or before[-1] in ";{}" or guarded or
                (before.endswith(":") and not before.endswith("::"))):
            continue
        end = statement_end(code, first)
        if end < 0 or not droppable(code[first:end], guarded):
            continue
        add(first, end + 1, "{}", "drop")
    return sorted(found.values(), key=lambda m: (m.start, m.end, m.replacement))


# ---------------------------------------------------------------- the tree

def tracked_files():
    listing = subprocess.run(
        ["git", "-C", REPO, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout.decode()
    return sorted(f for f in listing.split("\0") if f and os.path.lexists(os.path.join(REPO, f)))


def select_files(patterns, tracked):
    chosen = [f for f in tracked if f.endswith((".cpp", ".h")) and
              any(fnmatch.fnmatch(f, p) for p in patterns)]
    return chosen


def tests_for(path, override):
    if override:
        return override
    for patterns, tests in LAYER_TESTS:
        if any(fnmatch.fnmatch(path, p) for p in patterns):
            return tests
    return None


def sync_copy(tracked, dest):
    """Makes `dest` hold the tree's files; files already equal keep their
    times, so the build folder beside it rebuilds only what changed."""
    for rel in tracked:
        src = os.path.join(REPO, rel)
        dst = os.path.join(dest, rel)
        if os.path.islink(src):
            if os.path.islink(dst) and os.readlink(dst) == os.readlink(src):
                continue
            if os.path.lexists(dst):
                os.remove(dst)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            os.symlink(os.readlink(src), dst)
            continue
        with open(src, "rb") as f:
            data = f.read()
        if os.path.isfile(dst) and not os.path.islink(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        write_file(dst, data)
        shutil.copymode(src, dst)


def write_file(path, data):
    if isinstance(data, str):
        data = data.encode()
    with open(path, "wb") as f:
        f.write(data)
    # Newer than anything built before, whatever the file system's granularity.
    now = time.time_ns()
    os.utime(path, ns=(now, now))


# ---------------------------------------------------------------- running

def private_tmp(command, cwd):
    """A mutant of the folder code, run as root, may change the modes of the
    folders its tests were given, /tmp's included; each run as root gets a
    /tmp of its own, unless the copies live under /tmp, which it would hide."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return command
    if os.path.realpath(cwd).startswith("/tmp/"):
        return command
    mount = 'mount -t tmpfs -o mode=1777 mutant-tmp /tmp && exec "$@"'
    return ["unshare", "--mount", "--propagation", "private", "--",
            "sh", "-c", mount, "sh"] + list(command)


def run_group(command, cwd, env, limit, log):
    """Runs `command` in a process group of its own; (exit code or None on
    time-out, seconds)."""
    command = private_tmp(command, cwd)
    began = time.monotonic()
    with open(log, "wb") as out:
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            code = None
    return code, time.monotonic() - began


class Worker:
    def __init__(self, number, work, build_jobs):
        self.number = number
        self.src = os.path.join(work, f"src-{number}")
        self.build = os.path.join(work, f"build-{number}")
        self.scratch = os.path.join(work, f"scratch-{number}")
        self.build_jobs = build_jobs
        self.limits = {}

    def prepare(self, tracked):
        sync_copy(tracked, self.src)
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            code, _ = run_group(
                ["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DZQ_TESTS=ON",
                 # The test lists are read when the tests run, not at every link.
                 "-DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST"],
                REPO, os.environ.copy(), 600, self.build + ".configure.log")
            if code != 0:
                raise SystemExit(f"cannot configure {self.build}: see {self.build}.configure.log")

    def build_targets(self, targets, limit=1800):
        os.makedirs(self.scratch, exist_ok=True)
        code, _ = run_group(["ninja", "-C", self.build, f"-j{self.build_jobs}", *targets],
                           REPO, os.environ.copy(), limit,
                           os.path.join(self.scratch, "build.log"))
        return code == 0

    def environment(self):
        home = os.path.join(self.scratch, "home")
        runtime = os.path.join(self.scratch, "runtime")
        for folder in (home, runtime):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder, mode=0o700)
        env = {k: v for k, v in os.environ.items() if not CALLER_VARIABLES.match(k)}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                   TMPDIR=self.scratch)
        return env

    def run_test(self, target, limit):
        command = [os.path.join(self.src, "tests/support/own-host.sh"),
                   os.path.join(self.build, "bin", target), "--gtest_brief=1",
                   "--gtest_fail_fast"]
        return run_group(command, self.build, self.environment(), limit,
                        os.path.join(self.scratch, f"{target}.log"))

    def baseline(self, targets, fixed_limit, factor, floor):
        """Builds and runs the tests on the unmutated tree; the reason when it
        fails twice (a test that starts programs may fail once on a loaded
        machine), else ""."""
        if not self.build_targets(targets):
            return f"the unmutated tree does not build: {self.scratch}/build.log"
        for target in targets:
            code, seconds = self.run_test(target, 900)
            if code != 0:
                code, seconds = self.run_test(target, 900)
            if code != 0:
                return f"{target} fails on the unmutated tree: {self.scratch}/{target}.log"
            self.limits[target] = fixed_limit or max(TIME_FLOORS.get(target, floor),
                                                     factor * seconds)
        return ""

    def run(self, mutants, tests, report, stop):
        path = os.path.join(self.src, mutants[0].file)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        try:
            for m in mutants:
                if stop.is_set():
                    return
                began = time.monotonic()
                if original[m.start:m.end] != m.original:
                    m.status = "stale"
                    report(m)
                    continue
                write_file(path, original[:m.start] + m.replacement + original[m.end:])
                if not self.build_targets(tests):
                    m.status = "nobuild"
                else:
                    m.status = "survived"
                    for target in tests:
                        code, _ = self.run_test(target, self.limits[target])
                        # A program that starts programs may fail once on a
                        # loaded machine: its failure counts when it repeats.
                        if code is not None and code != 0 and target in TIME_FLOORS:
                            code, _ = self.run_test(target, self.limits[target])
                        if code is None:
                            m.status, m.detail = "timeout", target
                            break
                        if code != 0:
                            m.status, m.detail = "killed", target
                            break
                m.seconds = round(time.monotonic() - began, 1)
                report(m)
        finally:
            write_file(path, original)


# ---------------------------------------------------------------- counting

def score(mutants):
    killed = sum(m.status in ("killed", "timeout") for m in mutants)
    survived = sum(m.status == "survived" for m in mutants)
    nobuild = sum(m.status == "nobuild" for m in mutants)
    built = killed + survived
    percent = 100.0 * killed / built if built else 0.0
    return (f"{killed} killed of {built} built ({survived} survived, {nobuild} did not build), "
            f"{percent:.1f} %")


def summary(mutants):
    lines = [f"mutation: {score(mutants)}"]
    timeouts = sum(m.status == "timeout" for m in mutants)
    if timeouts:
        lines.append(f"  ({timeouts} of the killed by the time limit: a hang)")
    parts = []
    for folder in sorted({m.file.split("/")[0] for m in mutants}):
        parts.append((folder + "/", [m for m in mutants if m.file.startswith(folder + "/")]))
    for name, patterns in GROUPS:
        chosen = [m for m in mutants if any(fnmatch.fnmatch(m.file, p) for p in patterns)]
        if chosen:
            parts.append((name, chosen))
    for name, chosen in parts:
        lines.append(f"  {name + ':':<14} {score(chosen)}")
    survivors = sorted((m for m in mutants if m.status == "survived"),
                       key=lambda m: (m.file, m.line, m.col))
    if survivors:
        lines.append(f"survivors ({len(survivors)}):")
        for m in survivors:
            lines.append(f"  {m.file}:{m.line}:{m.col}  {m.describe()}    | {m.source_line}")
    stale = [m for m in mutants if m.status == "stale"]
    if stale:
        lines.append(f"not run, their line no longer found: {len(stale)}")
    notrun = [m for m in mutants if m.status == "notrun"]
    if notrun:
        lines.append(f"not run (stopped before them): {len(notrun)}")
    return "\n".join(lines)


def relocate(old, texts, found):
    """Finds a mutant of an earlier run in today's source: the same line text,
    nearest to where it was."""
    if old["file"] not in texts:
        return None
    if old["file"] not in found:
        found[old["file"]] = find_mutants(old["file"], texts[old["file"]])
    candidates = [m for m in found[old["file"]]
                  if m.source_line == old["source_line"] and m.kind == old["kind"] and
                  m.original == old["original"] and m.replacement == old["replacement"]]
    if not candidates:
        return None
    same_column = [m for m in candidates if m.col == old["col"]] or candidates
    return min(same_column, key=lambda m: abs(m.line - old["line"]))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--seed", type=int, default=1, help="draws the mutants (default 1)")
    parser.add_argument("--count", type=int, default=0,
                        help="how many mutants to draw; 0 (the default) runs every one")
    parser.add_argument("--files", action="append",
                        help="a file pattern under the tree (repeatable; default: the record, "
                             "the frame codec, the engine, the handshake, the exit codes, the lock)")
    parser.add_argument("--kinds", help="only these kinds, comma-separated "
                        "(compare, logic, constant, bool, negate, drop)")
    parser.add_argument("--tests", help="test programs for every file, comma-separated, "
                        "in place of each layer's own")
    parser.add_argument("--jobs", type=int, default=4,
                        help="mutants built and tested at once (default 4)")
    parser.add_argument("--build-jobs", type=int, default=2,
                        help="compilers each of them runs (default 2)")
    parser.add_argument("--timeout", type=float, default=0,
                        help="seconds a test program may take on a mutant (default: ten times "
                             "its time on the unmutated tree, at least 30, or 180 for one "
                             "that starts the programs)")
    parser.add_argument("--work", default=os.path.join(REPO, "build-mutation"),
                        help="the workers' copies and builds (default build-mutation/)")
    parser.add_argument("--replay", help="runs the mutants of an earlier results file again")
    parser.add_argument("--out", help="results file (default WORK/results.json)")
    parser.add_argument("--list", action="store_true", help="lists the mutants, runs nothing")
    args = parser.parse_args()

    tracked = tracked_files()
    override = args.tests.split(",") if args.tests else None
    texts = {}
    if args.replay:
        with open(args.replay, encoding="utf-8") as f:
            earlier = json.load(f)["mutants"]
        for rel in {m["file"] for m in earlier}:
            if os.path.isfile(os.path.join(REPO, rel)):
                with open(os.path.join(REPO, rel), encoding="utf-8") as f:
                    texts[rel] = f.read()
        selected = []
        places = {}
        for old in earlier:
            found = relocate(old, texts, places)
            if found is None:
                found = Mutant(**{k: old[k] for k in ("file", "line", "col", "start", "end",
                                                      "original", "replacement", "kind",
                                                      "source_line")})
                found.status = "stale"
            selected.append(found)
    else:
        files = select_files(args.files or DEFAULT_FILES, tracked)
        if not files:
            raise SystemExit("no file matches")
        every = []
        for rel in files:
            with open(os.path.join(REPO, rel), encoding="utf-8") as f:
                texts[rel] = f.read()
            every.extend(find_mutants(rel, texts[rel]))
        if args.kinds:
            kinds = set(args.kinds.split(","))
            every = [m for m in every if m.kind in kinds]
        if 0 < args.count < len(every):
            picked = sorted(random.Random(args.seed).sample(range(len(every)), args.count))
            selected = [every[k] for k in picked]
        else:
            selected = every
    untested = sorted({m.file for m in selected if tests_for(m.file, override) is None})
    if untested:
        raise SystemExit("no layer tests known for: " + ", ".join(untested) + " (use --tests)")

    if args.list:
        for m in selected:
            print(f"{m.file}:{m.line}:{m.col}  {m.describe()}")
        print(f"{len(selected)} mutants")
        return 0

    os.makedirs(args.work, exist_ok=True)
    runnable = [m for m in selected if m.status != "stale"]
    targets = sorted({t for m in runnable for t in tests_for(m.file, override)})
    # Mutants of one file in chunks, so a worker rebuilds a restored file seldom;
    # headers first, since each of their mutants rebuilds the most.
    chunks = queue.Queue()
    by_file = {}
    for m in runnable:
        by_file.setdefault(m.file, []).append(m)
    for rel in sorted(by_file, key=lambda f: (not f.endswith(".h"), f)):
        batch = by_file[rel]
        for k in range(0, len(batch), 8):
            chunks.put(batch[k:k + 8])

    workers = [Worker(n, args.work, args.build_jobs)
               for n in range(max(1, min(args.jobs, chunks.qsize())))]
    print(f"mutation: {len(runnable)} mutants of {len(by_file)} files, seed {args.seed}, "
          f"{len(workers)} workers, tests: {' '.join(targets)}", flush=True)
    began = time.monotonic()
    done = []
    lock = threading.Lock()

    def report(m):
        with lock:
            done.append(m)
            print(f"[{len(done)}/{len(runnable)}] {m.status:<8} {m.file}:{m.line} "
                  f"{m.describe()} ({m.seconds:.0f} s)", flush=True)

    stop = threading.Event()

    problems = []

    def serve(worker):
        worker.prepare(tracked)
        problem = worker.baseline(targets, args.timeout, 10, DEFAULT_TIME_FLOOR)
        if problem:
            # The other workers take its mutants.
            with lock:
                problems.append(problem)
                print(f"worker {worker.number} left out: {problem}", flush=True)
            return
        while not stop.is_set():
            try:
                chunk = chunks.get_nowait()
            except queue.Empty:
                return
            worker.run(chunk, tests_for(chunk[0].file, override), report, stop)

    interrupted = False
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        futures = [pool.submit(serve, w) for w in workers]
        try:
            for future in futures:
                future.result()
        except KeyboardInterrupt:
            # Each worker ends its current mutant and restores its copy.
            stop.set()
            interrupted = True

    for m in selected:
        if not m.status:
            m.status = "notrun"
    results = sorted(selected, key=lambda m: (m.file, m.start, m.replacement))
    out = args.out or os.path.join(args.work, "results.json")
    with open(out, "w", encoding="utf-8") as f:
        head = subprocess.run(["git", "-C", REPO, "describe", "--always", "--dirty"],
                              capture_output=True, text=True).stdout.strip()
        json.dump({"tree": head, "seed": args.seed, "count": args.count, "files": args.files or DEFAULT_FILES,
                   "seconds": round(time.monotonic() - began),
                   "mutants": [asdict(m) for m in results]}, f, indent=1)
    print(summary(results))
    print(f"results: {out} ({time.monotonic() - began:.0f} s)")
    if len(problems) == len(workers):
        print(f"no worker could run: {problems[0]}")
        return 1
    return 130 if interrupted else 0


if __name__ == "__main__":
    sys.exit(main())
