"""The checks of what a blind owner hears during an update, as one table.

Each check reads what the screen reader said (a list of (seconds, text), in
the order said) and, where it judges a rhythm, the window's own record of what
its status line told and when (a list of (milliseconds, words) on the
harness's clock, so that a slow reader or a loaded machine does not move the
bounds). Each returns a list of faults, empty when the behaviour holds.
"""

import re

# The progress is told about every ten seconds.
PROGRESS_GAP_MS = (8000, 12000)
# The time left joins it no oftener than once a minute.
TIME_LEFT_EVERY_MS = 60000

PERCENT = re.compile(r"^(\d+) percent\b")
TIME_LEFT = re.compile(r"\b\d+ percent, (about \d+ minutes? left|less than a minute left)")
WAIT = re.compile(r"restarting|connecting to the ZQ 5310", re.I)
LENGTH = re.compile(r"\babout \d+ seconds?\b")
ROLE_WORD = re.compile(r"\blabel\b", re.I)
# A sign three times over, or brackets: a synthesiser names each sign.
SYMBOL_RUN = re.compile(r"([^\w\s])\1\1|[\[\]{}<>()|\\]")
# Two slashes make a path ("and/or" is none), and so does a log's name.
PATH = re.compile(r"/[\w.~-]+/[\w.~-]|\.log\b")
# What the window's record says while the focus is away from the line.
AWAY = "(away)"
AREA_START = re.compile(r"\bWriting (MAIN CPU|CONTROLLER CPU|SUB CPU|DV DSP|IF DSP)\b")
AREA_END = re.compile(r"\b(MAIN CPU|CONTROLLER CPU|SUB CPU|DV DSP|IF DSP) written\b")


def screens_said_once(said, trace, expect):
    """Each screen's own words come once: not again on Tab, focus or restart."""
    faults = []
    for fragment in expect.get("once", ()):
        times = sum(text.count(fragment) for _, text in said)
        if times != 1:
            faults.append("%r said %d times" % (fragment, times))
    return faults


def waits_with_length(said, trace, expect):
    """Every wait says about how long, and a long one is told again at half time."""
    faults = []
    waits = [text for _, text in said if WAIT.search(text)]
    if expect.get("waits") and not waits:
        faults.append("no wait was said")
    for text in waits:
        if not LENGTH.search(text):
            faults.append("a wait without its length: %r" % text[:100])
    for fragment in expect.get("half_time", ()):
        if not any(fragment in text for text in waits):
            faults.append("no half-time reminder %r" % fragment)
    return faults


def areas_of(entries, start_of, end_of):
    """The entries of each area, from its start to its end, by the area's name."""
    areas = {}
    current = None
    for when, text in entries:
        start = AREA_START.search(text)
        if start:
            current = start.group(1)
            areas[current] = [(when, text)]
            continue
        if current is None:
            continue
        areas[current].append((when, text))
        end = AREA_END.search(text)
        if end and end.group(1) == current:
            current = None
    return areas


def progress_rhythm(said, trace, expect):
    """Within each area the progress comes every 8 to 12 s by the window's
    clock, a percentage at a time that only grows, and the reader says each."""
    faults = []
    areas = areas_of(trace, AREA_START, AREA_END)
    for area in expect.get("areas", ()):
        entries = areas.get(area)
        if not entries:
            faults.append("%s: the window never told its start" % area)
            continue
        marks = [entries[0][0]] + [when if PERCENT.match(text) else None
                                   for when, text in entries
                                   if PERCENT.match(text) or text == AWAY]
        if sum(1 for when in marks if when is not None) < 2:
            faults.append("%s: no progress told" % area)
        # While the user is away from the line (reading the message) nothing
        # is told: no gap is judged across that time.
        for before, after in zip(marks, marks[1:]):
            if before is None or after is None:
                continue
            gap = after - before
            if not PROGRESS_GAP_MS[0] <= gap <= PROGRESS_GAP_MS[1]:
                faults.append("%s: progress %.1f s after the last" % (area, gap / 1000.0))
        heard = areas_of(said, AREA_START, AREA_END).get(area, [])
        percents = [int(PERCENT.match(text).group(1)) for _, text in heard if PERCENT.match(text)]
        if any(b <= a for a, b in zip(percents, percents[1:])):
            faults.append("%s: a percentage said again: %s" % (area, percents))
        told = [text for _, text in entries if PERCENT.match(text)]
        heard_texts = [text for _, text in heard]
        for text in told:
            if not any(text in h for h in heard_texts):
                faults.append("%s: %r told but not heard" % (area, text))
    return faults


def no_role_word(said, trace, expect):
    """A status is said by its words alone. (A control a Tab reaches, the
    message among them, is said with its role, as a user who moves there asks.)"""
    statuses = {text for _, text in trace if text}
    faults = []
    for _, text in said:
        status = (any(s in text for s in statuses) or PERCENT.match(text) or WAIT.search(text)
                  or AREA_END.search(text))
        if status and ROLE_WORD.search(text):
            faults.append("the role word in %r" % text[:100])
    return faults


def no_symbol_run(said, trace, expect):
    """No rule of signs or bracket reaches the synthesiser."""
    return ["signs in %r" % text[:100] for _, text in said if SYMBOL_RUN.search(text)]


def no_path_spelled(said, trace, expect):
    """A path is said as a phrase, never sign by sign."""
    faults = ["a path in %r" % text[:100] for _, text in said if PATH.search(text)]
    for fragment in expect.get("log_phrase", ()):
        if not any(fragment in text for _, text in said):
            faults.append("the log's place never said as %r" % fragment)
    return faults


def time_left_heard(said, trace, expect):
    """The time left is said with the progress, at most once a minute."""
    if not expect.get("time_left"):
        return []
    faults = []
    if not any(TIME_LEFT.search(text) for _, text in said):
        faults.append("the time left was never said")
    told = [when for when, text in trace if TIME_LEFT.search(text)]
    for before, after in zip(told, told[1:]):
        if after - before < TIME_LEFT_EVERY_MS:
            faults.append("the time left again after %.1f s" % ((after - before) / 1000.0))
    return faults


CHECKS = [
    ("each screen said once", screens_said_once),
    ("each wait with its length", waits_with_length),
    ("progress every 8-12 s", progress_rhythm),
    ("no role word", no_role_word),
    ("no symbol run", no_symbol_run),
    ("no path spelled out", no_path_spelled),
    ("the time left heard", time_left_heard),
]


def run_checks(said, trace, expect):
    """(check name, faults) for every check of the table."""
    return [(name, check(said, trace, expect)) for name, check in CHECKS]


def read_utterances(path, scenario):
    """The utterances of one scenario from a file the speech test wrote."""
    said = []
    inside = False
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("== "):
                inside = line[3:] == scenario
                continue
            if inside and line.strip():
                when, _, text = line.strip().partition(" ")
                said.append((float(when), text))
    return said


def read_trace(path):
    """The status line's record the window harness wrote."""
    trace = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            when, _, text = line.rstrip("\n").partition(" ")
            if when.isdigit():
                trace.append((int(when), text))
    return trace
