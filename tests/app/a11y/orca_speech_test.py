#!/usr/bin/python3
"""What a blind owner hears: the real screen reader reads the window harness.

Runs the window harness and Orca on a private X server (a display from :40 to
:99), a private session bus with the accessibility bus, and private home and
settings folders. Orca writes every utterance to its debug log as a
"SPEECH OUTPUT:" line before any speech back end; the test reads that log,
drives the windows with real X key events (xdotool) and checks two tables:
the steps, for each screen and each area start, restart and connecting wait,
a fragment Orca must say and within how long, and that a Tab says a button's
name without replaying the message; then the checks of speech_checks.py over
all that was said (each screen once, each wait with its length, the progress
every 8 to 12 s, no role word, no symbol run, no path spelt out, the time
left heard). The rhythm is judged on the window harness's own record of what
its status line told, and the reader must have said each of those.

The "areas" scenario writes the two smallest areas, SUB CPU and DV DSP, with
the radio paced at the line's 38400 baud, and follows the restart after the
second: the pace a user meets, in a few minutes.

Orca refuses to start while another process of the same user carries its
name, and it names itself at start: it runs here from a copy of its launcher
that names itself (and looks for others) by a name private to this run.

Usage: orca_speech_test.py HARNESS [--scenario NAME] [--utterances FILE]
       orca_speech_test.py --replay UTTERANCES TRACE --scenario NAME
  --replay: only the checks, over what an earlier run said and traced
Must run inside its own session bus (dbus-run-session).
Exits 77 (skipped) with the reason when Orca cannot run here.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from child_environment import child_environment, desktop_session  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_checks  # noqa: E402

SKIP = 77
# Several engineers run these side by side, four scenarios each: room for all.
DISPLAYS = range(40, 100)
ORCA = "/usr/bin/orca"
ORCA_READY_S = 60
ORCA_SETTLE_S = 3
QUIET_S = 1.2
# Utterances that one change of screen brings together, in either order.
SAME_MOMENT = 2
ORCA_QUIET_MAX_S = 90

# What must never follow a Tab: pieces of the messages whose screens have
# buttons (the whole message is told once, when the screen comes).
MESSAGE_PIECES = ("very risky", "While holding", "Do you wish", "Please check the connection",
                  "Firmware updating is completed")

# One row a step (the steps wait for each phase by its plain words; how it is
# said, its length, rhythm and forbidden text, is the checks table's to judge,
# once): what is done first (None: nothing; "tab" to a button, which
# must not replay the message; "tab:message" to the message, which must say
# its first line once; or "keys:..." keys sent once Orca is quiet), then a
# fragment Orca must say within so many seconds of the last action.
#   (label, action, fragment, seconds)
AGREEMENT = [
    ("agreement: caution heading", None, "Warning: Caution", 60),
    ("agreement: the question", None, "Do you agree to all of the above?", 60),
    ("agreement: No has the focus", None, "No push button", 60),
]
CONNECT = [
    ("agreement: Tab to Yes", "tab", "Yes push button", 15),
    ("how to connect", "keys:space", "While holding down AUTOTUNE, XFC and DR, push POWER", 20),
    ("how to connect: warning", None, "Warning: CAUTION: When updating", 20),
    ("how to connect: Tab to OK", "tab", "OK push button", 15),
]
UPDATE = AGREEMENT + CONNECT + [
    ("plan", "keys:space", "Do you wish to start the firmware update?", 60),
    ("plan: warning", None, "Warning: DO NOT turn the ZQ 5310 power OFF until", 10),
    ("plan: Tab to Yes", "tab", "Yes push button", 15),
    ("MAIN CPU starts", "keys:space", "Writing MAIN CPU", 60),
    ("MAIN CPU: wait", None, "Please wait a while.", 10),
    ("MAIN CPU: warning", None, "Warning: DO NOT turn the ZQ 5310 power OFF.", 10),
    ("where am I while writing", "keys:KP_Enter", "Writing MAIN CPU", 10),
    ("where am I: the percentage", None, "percent", 10),
    ("restart wait", None, "MAIN CPU written. ZQ 5310 restarting", 120),
    ("connecting after the restart", None, "Connecting to the ZQ 5310", 30),
    ("completed", None, "Firmware updating is completed.", 120),
    ("completed: OK has the focus", None, "OK push button", 10),
    ("leave", "keys:space", None, 0),
]
# The caution text line by line with the review keys (7: the line above, 8:
# this line), from the buttons' row up: a line a key, never the whole text.
REVIEW = [
    ("agreement: review the line above", "keys:KP_Home", "Do you agree to all of the above?",
     10),
    ("agreement: and the one above it", "keys:KP_Home", "Warning: Before updating the firmware",
     10),
    ("agreement: review this line again", "keys:KP_Up", "Warning: Before updating the firmware",
     10),
]
ABSENT = AGREEMENT + REVIEW + CONNECT + [
    ("connecting", "keys:space", "Connecting to the ZQ 5310", 20),
    ("cannot find", None, "Cannot find the ZQ 5310.", 60),
    ("cannot find: what to do", None, "Please check the connection.", 10),
    ("cannot find: Tab to Retry", "tab", "Retry push button", 15),
    ("cannot find: Tab to Copy", "tab", "Copy the session log's path push button", 15),
    ("cannot find: Tab to the message", "tab:message", "Cannot find the ZQ 5310.", 15),
    ("cannot find: Tab to Cancel", "tab", "Cancel push button", 15),
    ("leave", "keys:space", None, 0),
]
VANISH = AGREEMENT + CONNECT + [
    ("plan", "keys:space", "Do you wish to start the firmware update?", 60),
    ("plan: Tab to Yes", "tab", "Yes push button", 15),
    ("MAIN CPU starts", "keys:space", "Writing MAIN CPU", 60),
    ("MAIN CPU: warning", None, "Warning: DO NOT turn the ZQ 5310 power OFF.", 10),
    ("failed", None, "Firmware of MAIN CPU updating failed.", 120),
    ("failed: what to do", None, "Turn the DC power supply OFF then ON", 10),
    ("failed: Tab to Copy", "tab", "Copy the session log's path push button", 15),
    ("failed: back to OK", "keys:shift+Tab", "OK push button", 15),
    ("leave", "keys:space", None, 0),
]
AREAS = AGREEMENT + CONNECT + [
    ("plan", "keys:space", "Do you wish to start the firmware update?", 60),
    ("plan: Tab to Yes", "tab", "Yes push button", 15),
    ("SUB CPU starts", "keys:space", "Writing SUB CPU", 60),
    ("SUB CPU: warning", None, "Warning: DO NOT turn the ZQ 5310 power OFF.", 10),
    ("SUB CPU: progress", None, " percent", 30),
    ("SUB CPU written", None, "SUB CPU written", 240),
    ("DV DSP starts", None, "Writing DV DSP", 60),
    # The message is read once by Tab, and where the writing stands is a Tab
    # away: nothing is told meanwhile, so that the reading is not broken off.
    ("DV DSP: Tab to the message", "tab:message", "Updating the firmware in DV DSP", 15),
    ("DV DSP: back to where it stands", "keys:shift+Tab", " percent", 15),
    ("DV DSP written, restart", None, "DV DSP written. ZQ 5310 restarting", 300),
    ("connecting after the restart", None, "Connecting to the ZQ 5310", 60),
    ("completed", None, "Firmware updating is completed.", 60),
    ("completed: OK has the focus", None, "OK push button", 10),
    ("leave", "keys:space", None, 0),
]
SCENARIOS = {"update": UPDATE, "absent": ABSENT, "failure": VANISH, "areas": AREAS}

# What the checks of speech_checks.py expect of each scenario: the words of
# screens said once (not those a step asks to hear again), the waits, the
# areas whose progress has its rhythm, and whether the time left is heard.
FIRST_SCREENS = ("Do you agree to all of the above?",
                 "While holding down AUTOTUNE, XFC and DR, push POWER")
EXPECT = {
    "update": {"once": FIRST_SCREENS + ("Do you wish to start the firmware update?",
                                        "Firmware updating is completed."),
               "waits": True, "half_time": ("ZQ 5310 still restarting",),
               "areas": ("MAIN CPU",), "time_left": True},
    # Its caution text is reviewed line by line: heard again on purpose.
    "absent": {"once": FIRST_SCREENS[1:], "waits": True, "half_time": ("Still connecting",),
               "log_phrase": ("The session log is saved in your state folder.",)},
    "failure": {"once": FIRST_SCREENS + ("Do you wish to start the firmware update?",
                                         "Firmware of MAIN CPU updating failed."),
                "log_phrase": ("The session log is saved in your state folder.",)},
    "areas": {"once": FIRST_SCREENS + ("Do you wish to start the firmware update?",
                                       "Writing SUB CPU", "Writing DV DSP", "SUB CPU written",
                                       "DV DSP written", "Firmware updating is completed."),
              "waits": True, "half_time": ("ZQ 5310 still restarting",),
              "areas": ("SUB CPU", "DV DSP"), "time_left": True},
}

STAMP = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ")
# A voice's settings may follow, alone or in a list (a review key's answer).
SPEECH = re.compile(r"^SPEECH OUTPUT: '(.*)'(\[?\{.*\}\]?)?\s*$", re.S)


def skip(reason):
    print("skipped: " + reason, flush=True)
    sys.exit(SKIP)


class Failures:
    def __init__(self):
        self.items = []

    def add(self, text):
        self.items.append(text)
        print("FAIL: " + text, flush=True)


FAILURES = Failures()


class SpeechLog:
    """The utterances of Orca's debug log, each with when it was read. An
    utterance may run over several lines; a record ends where the next
    time-stamped line begins."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = ""
        self.record = None
        self.said = []  # (time read, text)

    def poll(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                log.seek(self.offset)
                chunk = log.read()
                self.offset = log.tell()
        except FileNotFoundError:
            return
        lines = (self.partial + chunk).split("\n")
        self.partial = lines.pop()
        for line in lines:
            if STAMP.match(line):
                self.end_record()
                self.record = [line[STAMP.match(line).end():]]
            elif self.record is not None:
                self.record.append(line)

    def end_record(self):
        if self.record is None:
            return
        match = SPEECH.match(" ".join(self.record))
        self.record = None
        if match and match.group(1).strip():
            self.said.append((time.monotonic(), match.group(1)))

    def wait_for(self, fragment, start, seconds, proc=None):
        """The index of the first utterance from start on that holds fragment."""
        end = time.monotonic() + seconds
        while True:
            self.poll()
            for i in range(start, len(self.said)):
                if fragment in self.said[i][1]:
                    return i
            if time.monotonic() >= end:
                return None
            time.sleep(0.05)

    def wait_quiet(self):
        """Until Orca has said nothing for a moment (it is then ready for keys)."""
        end = time.monotonic() + ORCA_QUIET_MAX_S
        while time.monotonic() < end:
            self.poll()
            last = self.said[-1][0] if self.said else 0
            if time.monotonic() - last >= QUIET_S:
                return
            time.sleep(0.1)


def start_x(folder):
    for number in DISPLAYS:
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            env=child_environment(), stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "xvfb.log"), "w"))
        # Ours once its lock names it: another run may have taken the number.
        end = time.monotonic() + 10
        while time.monotonic() < end and server.poll() is None:
            if lock_holder(number) == server.pid and os.path.exists("/tmp/.X11-unix/X%d" % number):
                return server, ":%d" % number
            time.sleep(0.05)
        stop(server)
    skip("no free X display from :40 to :99")


def lock_holder(number):
    try:
        with open("/tmp/.X%d-lock" % number) as lock:
            return int(lock.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def private_launcher(folder):
    """A copy of Orca's launcher that names itself, and looks for other
    instances, by a name of this run's own, and writes its log line by line."""
    name = "zqorca%d" % (os.getpid() % 100000000)
    with open(ORCA, encoding="utf-8") as source:
        text = source.read()
    renamed = text.replace("setProcessName('orca')", "setProcessName(%r)" % name)
    renamed = renamed.replace("-x orca'", "-x %s'" % name)
    # Its debug log is otherwise written in blocks: line by line, each
    # utterance is read when it is said.
    buffered = "open(args.debug_file, 'w')"
    if renamed.count(name) != 2 or buffered not in renamed:
        skip("Orca's launcher no longer has the lines that name it and open its log")
    renamed = renamed.replace(buffered, "open(args.debug_file, 'w', buffering=1)")
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as copy:
        copy.write(renamed)
    os.chmod(path, 0o700)
    return path


def orca_settings(folder):
    prefs = os.path.join(folder, "orca")
    os.makedirs(prefs)
    general = {"enableSpeech": True, "enableBraille": False, "enableBrailleMonitor": False,
               "enableSpeechMonitor": False, "speakDescription": True, "enableTutorialMessages":
               False, "progressBarVerbosity": 1, "firstStart": False}
    with open(os.path.join(prefs, "user-settings.conf"), "w") as conf:
        json.dump({"general": general, "profiles": {"default": {"profile": ["Default", "default"]}},
                   "pronunciations": {}, "keybindings": {}}, conf)
    return prefs


def private_env(folder, display):
    return desktop_session(folder, display, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=20)


def send_keys(env, keys):
    # No window manager: the shown window must be given the keyboard first.
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ZQ-5310 Firm"],
                           env=env, capture_output=True, text=True, timeout=20)
    ids = found.stdout.split()
    if ids:
        xdotool(env, "windowfocus", "--sync", ids[-1])
    for key in keys:
        xdotool(env, "key", key)


def check_table(scenario, said, trace):
    """The checks of speech_checks.py over what was said: one line each."""
    for name, faults in speech_checks.run_checks(said, trace, EXPECT[scenario]):
        print("%s: check %-28s %s" % (scenario, name, "ok" if not faults else "FAILED"),
              flush=True)
        for fault in faults:
            FAILURES.add("%s: %s: %s" % (scenario, name, fault))


def run_scenario(harness, scenario, env, speech, utterances, folder):
    table = SCENARIOS[scenario]
    trace = os.path.join(folder, "status-%s.txt" % scenario)
    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", ZQ_STATUS_TRACE=trace)
    app_env.pop("NO_AT_BRIDGE", None)
    speech.poll()
    first = len(speech.said)
    child = subprocess.Popen([harness, scenario, "--speech"], env=app_env)
    began = time.monotonic()
    start = first
    try:
        for label, action, fragment, seconds in table:
            sent_at = len(speech.said)
            if action is not None:
                speech.wait_quiet()
                sent_at = len(speech.said)
                send_keys(env, ["Tab"] if action.startswith("tab") else
                          action[len("keys:"):].split())
            if fragment is None:
                continue
            from_index = sent_at if action is not None else start
            found = speech.wait_for(fragment, from_index, seconds)
            if found is None:
                FAILURES.add("%s: %r not said within %d s" % (scenario, fragment, seconds))
                for _, text in speech.said[max(first, len(speech.said) - 8):]:
                    print("  said: " + text[:160], flush=True)
                return
            print("%s: %-30s after %5.1f s: %s" % (scenario, label, speech.said[found][0] - began,
                                                   speech.said[found][1][:100]), flush=True)
            if action == "tab":
                check_tab(scenario, label, speech, sent_at)
            if action == "tab:message":
                check_read_once(scenario, label, speech, sent_at, fragment)
            # The phases come in order: each fragment is looked for from about
            # the utterance that held the last one on (the same may hold several,
            # and what one screen brings may come a line either way: the button
            # and the message), never before the last action.
            start = max(found - SAME_MOMENT, sent_at if action is not None else start)
        try:
            code = child.wait(timeout=60)
            if code != 0:
                FAILURES.add("%s: the harness ended with %d" % (scenario, code))
        except subprocess.TimeoutExpired:
            FAILURES.add(scenario + ": the harness did not end after the last screen")
        speech.wait_quiet()
        check_table(scenario, [(when - began, text) for when, text in speech.said[first:]],
                    speech_checks.read_trace(trace))
    finally:
        stop(child)
        speech.wait_quiet()
        if utterances is not None:
            with open(utterances, "a", encoding="utf-8") as out:
                out.write("== %s\n" % scenario)
                for when, text in speech.said[first:]:
                    out.write("%6.1f %s\n" % (when - began, text))
            if os.path.exists(trace):
                shutil.copy(trace, utterances + ".status-" + scenario)


def check_tab(scenario, label, speech, sent_at):
    """What a Tab made Orca say, until it was quiet again: the button, and no
    piece of the message."""
    speech.wait_quiet()
    for _, text in speech.said[sent_at:]:
        for piece in MESSAGE_PIECES:
            if piece in text:
                FAILURES.add("%s: %s replays the message: %r" % (scenario, label, text[:120]))
                return


def check_read_once(scenario, label, speech, sent_at, line):
    """The message field, reached by Tab, says each of its lines once."""
    speech.wait_quiet()
    times = sum(text.count(line) for _, text in speech.said[sent_at:])
    if times != 1:
        FAILURES.add("%s: %s says %r %d times" % (scenario, label, line, times))


def replay(args):
    """The checks alone, over the files of an earlier run."""
    if len(args) != 5 or args[3] != "--scenario" or args[4] not in SCENARIOS:
        print(__doc__)
        return 2
    scenario = args[4]
    check_table(scenario, speech_checks.read_utterances(args[1], scenario),
                speech_checks.read_trace(args[2]))
    return 1 if FAILURES.items else 0


def main():
    args = sys.argv[1:]
    if args and args[0] == "--replay":
        return replay(args)
    scenarios = list(SCENARIOS)
    utterances = None
    while len(args) > 1 and args[-2] in ("--scenario", "--utterances"):
        if args[-2] == "--scenario":
            scenarios = [args[-1]]
        else:
            utterances = args[-1]
        del args[-2:]
    if len(args) != 1 or any(s not in SCENARIOS for s in scenarios):
        print(__doc__)
        return 2
    harness = os.path.abspath(args[0])
    for tool in ("Xvfb", "xdotool", ORCA):
        if shutil.which(tool) is None:
            skip("%s is missing (xvfb, xdotool, orca)" % tool)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a session bus: run under dbus-run-session")
        return 2
    folder = tempfile.mkdtemp(prefix="zq-orca-")
    server = launcher = orca = None
    try:
        server, display = start_x(folder)
        env = private_env(folder, display)
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                     "--a11y=1", "--screen-reader=1"], env=env,
                                    stderr=subprocess.DEVNULL)
        log = os.path.join(folder, "orca-debug.log")
        orca = subprocess.Popen([private_launcher(folder), "-u", orca_settings(folder),
                                 "--debug-file", log], env=env,
                                stdout=open(os.path.join(folder, "orca.out"), "w"),
                                stderr=open(os.path.join(folder, "orca.err"), "w"))
        speech = SpeechLog(log)
        if speech.wait_for("Screen reader on", 0, ORCA_READY_S) is None:
            if orca.poll() is not None:
                # Its launcher gives its reasons on standard output.
                said = ""
                for name in ("orca.out", "orca.err"):
                    with open(os.path.join(folder, name)) as output:
                        said += output.read().strip() + "\n"
                said = said.strip()
                print("Orca ended with %d: %s" % (orca.returncode, said[-600:]), flush=True)
                if "Traceback" not in said:
                    skip("Orca cannot run here")
            FAILURES.add("Orca started but never said it is on")
            return 1
        # Orca says it is on before its event loop runs: a window that comes
        # sooner may pass unheard.
        speech.wait_quiet()
        time.sleep(ORCA_SETTLE_S)
        for scenario in scenarios:
            run_scenario(harness, scenario, env, speech, utterances, folder)
    finally:
        stop(orca)
        stop(launcher)
        stop(server)
        if not FAILURES.items:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("Orca's files kept in " + folder)
    if FAILURES.items:
        print("%d failures" % len(FAILURES.items))
        return 1
    print("Orca said every fragment in time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
