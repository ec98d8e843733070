#!/usr/bin/python3
"""Reads the updater's windows as a screen reader does, over AT-SPI.

Runs the window harness on a private X server (Xvfb) and a private
accessibility bus, walks it through an update, a search that finds no radio
and a refused write, and checks from the events what a screen reader would
say: every screen must move the focus to (or announce again) a shown, named
control whose name or description carries the screen's message.

Usage: window_a11y_test.py HARNESS [--shots DIR]
  --shots DIR  also saves pictures of the agreement and plan screens there.
Must run inside its own session bus (dbus-run-session).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from child_environment import child_environment, desktop_session  # noqa: E402

SCREEN_WAIT_S = 120
WRITING_MAIN_CPU = ("Writing MAIN CPU. Please wait a while. "
                    "Warning: DO NOT turn the ZQ 5310 power OFF.")
VALUE_EVENTS = ("object:value-changed", "object:property-change:accessible-value")
EVENTS = (
    "object:state-changed:focused",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:value-changed",
    "object:property-change:accessible-value",
)

# One row a screen: the screen, the focused control's role and name, a piece of
# the message that must be readable from it (name or description), and the
# button a user presses there (None: the screen passes by itself).
UPDATE = [
    ("agreement warns", "push button", "No", "Warning: Updating the firmware is very risky", None),
    ("agreement", "push button", "No", "Do you agree to all of the above?", "Yes"),
    ("how to connect", "push button", "Cancel", "While holding down AUTOTUNE", "OK"),
    # "Connecting" passes here in a few milliseconds, faster than the window
    # answers what it shows; it is read where no radio answers, below.
    ("plan", "push button", "No", "Warning: DO NOT turn the ZQ 5310 power OFF until", "Yes"),
    ("writing", "label", WRITING_MAIN_CPU, "Please wait a while.", None),
    ("completed", "push button", "OK", "Firmware updating is completed.", "OK"),
]
ABSENT = [
    ("agreement", "push button", "No", "Do you agree to all of the above?", "Yes"),
    ("how to connect", "push button", "Cancel", "While holding down AUTOTUNE", "OK"),
    ("connecting", "label", "Connecting to the ZQ 5310, about 10 seconds",
     "Connecting to the ZQ 5310", None),
    ("cannot find", "push button", "Cancel", "Cannot find the ZQ 5310.", "Cancel"),
]
FAILURE = [
    ("agreement", "push button", "No", "Do you agree to all of the above?", "Yes"),
    ("how to connect", "push button", "Cancel", "While holding down AUTOTUNE", "OK"),
    ("plan", "push button", "No", "Do you wish to start the firmware update?", "Yes"),
    ("writing", "label", WRITING_MAIN_CPU, "Please wait a while.", None),
    ("failed", "push button", "OK", "Firmware of MAIN CPU updating failed.", "OK"),
]
# A window's first screen is read with the window: its message is the window's
# text, not the focused button's, which a Tab must leave with its name alone.
FIRST_OF_WINDOW = ("agreement warns", "agreement", "how to connect")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def safe(call, default=""):
    try:
        return call()
    except GLib.Error:
        return default


class Recorder:
    """Every event of the harness's process, with what its source said then."""

    def __init__(self):
        self.pid = None
        self.bar = None
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in EVENTS:
            self.listener.register(kind)

    def on_event(self, event):
        source = event.source
        if self.pid is None or safe(source.get_process_id, -1) != self.pid:
            return
        states = safe(source.get_state_set, None)
        # The bindings give a name's or description's new text as the source's;
        # the text is read back from the source below instead.
        if event.type in VALUE_EVENTS:
            # Hundreds come while writing, and the busy window answers slowly:
            # only the first is asked what sent it, so that the record keeps up
            # with the screens.
            if self.bar is None and safe(source.get_role_name) == "progress bar":
                self.bar = source
            self.events.append({"type": event.type, "source": source, "detail1": 0, "data": None,
                                "role": "progress bar" if source == self.bar else "",
                                "name": "", "description": "", "showing": True})
            return
        # The bridge sends the source itself, not a new name's or description's
        # text: the text is read back from the source at once.
        data = event.any_data
        self.events.append({
            "type": event.type,
            "detail1": event.detail1,
            "data": data if isinstance(data, str) else None,
            "source": source,
            "role": safe(source.get_role_name),
            "name": safe(source.get_name),
            "description": safe(source.get_description),
            "showing": states is not None and states.contains(Atspi.StateType.SHOWING),
        })


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.005)


def wait_for(condition, seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        if condition():
            return True
        time.sleep(0.01)
    return False


def start_x():
    """A private X server on a free display."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), env=child_environment(), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        raise RuntimeError("Xvfb gave no display")
    return server, ":" + display


def a11y_bus_ready():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    try:
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                      GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NO_AUTO_START, 500, None)
        return True
    except GLib.Error:
        return False


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(safe(desktop.get_child_count, 0)):
        app = safe(lambda: desktop.get_child_at_index(i), None)
        if app is not None and safe(app.get_process_id, -1) == pid:
            return app
    return None


def descendants(node, depth=0):
    yield node, depth
    for i in range(safe(node.get_child_count, 0)):
        child = safe(lambda: node.get_child_at_index(i), None)
        if child is not None:
            yield from descendants(child, depth + 1)


def press(app, name):
    for node, _ in descendants(app):
        states = safe(node.get_state_set, None)
        if (safe(node.get_role_name) == "push button" and safe(node.get_name) == name
                and states is not None and states.contains(Atspi.StateType.SHOWING)
                and states.contains(Atspi.StateType.ENABLED)):
            node.do_action(0)
            return True
    return False


def spoken(event, window_text=False):
    """What a reader has of an event's source: its name and description, as
    they were when the event came, or as the event itself carries them; with
    window_text, also the static text of the source's window."""
    said = [t for t in (event["name"], event["description"], event["data"]) if t]
    if window_text:
        said.extend(static_texts(event["source"]))
    return " ".join(said)


def static_texts(node):
    window = node
    while window is not None and safe(window.get_role_name) not in ("dialog", "frame"):
        window = safe(window.get_parent, None)
    if window is None:
        return []
    return [safe(part.get_name) for part, _ in descendants(window)
            if safe(part.get_role_name) in ("label", "static")]


def announced(recorder, start, row):
    """The index of the event that announces the screen of row, from start on:
    a focus on the expected control, or a name or description change of the
    control that has the focus, carrying the message."""
    label, role, name, fragment, _ = row
    focused = None
    for i, e in enumerate(recorder.events):
        focus_in = e["type"] == "object:state-changed:focused" and e["detail1"] == 1
        if focus_in:
            focused = e["source"]
        if i < start:
            continue
        told = focus_in or (e["type"].startswith("object:property-change:")
                            and e["source"] == focused)
        if told and e["role"] == role and e["name"] == name and \
                fragment in spoken(e, label in FIRST_OF_WINDOW):
            return i
    return None


def initial_focus(app, recorder, row):
    """The first screen, read from the focused control when no event told it:
    adds it to the record as a focus event."""
    _, role, name, fragment, _ = row
    for node, _ in descendants(app):
        states = safe(node.get_state_set, None)
        if states is None or not states.contains(Atspi.StateType.FOCUSED):
            continue
        said = {"type": "object:state-changed:focused", "detail1": 1, "data": None,
                "source": node, "role": safe(node.get_role_name), "name": safe(node.get_name),
                "description": safe(node.get_description),
                "showing": states.contains(Atspi.StateType.SHOWING)}
        if said["role"] == role and said["name"] == name and \
                fragment in spoken(said, row[0] in FIRST_OF_WINDOW):
            recorder.events.append(said)
            return True
    return False


def shoot(folder, label, display):
    if folder is None:
        return
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, label + ".png")
    pump(1.0)  # let the screen be drawn
    subprocess.run(["import", "-display", display, "-window", "root", path],
                   env=child_environment(), check=True)
    print("picture: " + path, flush=True)


def check_windows(app, scenario):
    """The windows are dialogs; every part of the shown one has a name, and no
    decoration (background picture, empty frame) is listed."""
    for i in range(safe(app.get_child_count, 0)):
        window = safe(lambda: app.get_child_at_index(i), None)
        if window is None:
            continue
        role = safe(window.get_role_name)
        if role != "dialog":
            fail("%s: window %r has the role %r" % (scenario, safe(window.get_name), role))
        states = safe(window.get_state_set, None)
        if states is None or not states.contains(Atspi.StateType.SHOWING):
            continue
        for j in range(safe(window.get_child_count, 0)):
            part = safe(lambda: window.get_child_at_index(j), None)
            if part is not None and not safe(part.get_name):
                fail("%s: an unnamed %s in %r" %
                     (scenario, safe(part.get_role_name), safe(window.get_name)))


def run(harness, scenario, table, session, shots):
    recorder = Recorder()
    env = dict(session, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    display = session["DISPLAY"]
    child = subprocess.Popen([harness, scenario], env=env)
    recorder.pid = child.pid
    app = None
    try:
        if not wait_for(lambda: find_app(child.pid) is not None, SCREEN_WAIT_S):
            fail(scenario + ": the harness never appeared on the accessibility bus")
            return
        app = find_app(child.pid)
        start = 0
        began = time.monotonic()
        for row in table:
            label = row[0]
            found = [None]

            def shown():
                found[0] = announced(recorder, start, row)
                return found[0] is not None

            if row is table[0]:
                # The first window may take the focus before the bridge sends
                # events; a reader meets it as the window comes up.
                wait_for(lambda: shown() or initial_focus(app, recorder, row), SCREEN_WAIT_S)
            if found[0] is None and not wait_for(shown, SCREEN_WAIT_S):
                fail("%s: screen %r never announced as %s %r with %r" %
                     (scenario, label, row[1], row[2], row[3]))
                told = [e for e in recorder.events[start:] if e["type"] not in VALUE_EVENTS]
                for e in told[-12:]:
                    print("  then: %s on %s %r: %r" % (e["type"], e["role"], e["name"],
                                                       e["data"] or e["description"]))
                return
            start = found[0]
            print("%s: %-16s announced by %s after %.1f s" %
                  (scenario, label, recorder.events[start]["type"], time.monotonic() - began),
                  flush=True)
            if label == "agreement":
                check_windows(app, scenario)
                shoot(shots, "agreement", display)
            if label == "plan":
                shoot(shots, "plan", display)
            if row[4] is not None:
                # The button must be there for the user to press.
                if not wait_for(lambda: press(app, row[4]), 10):
                    fail("%s: no %r to press on %r" % (scenario, row[4], label))
                    return
                start += 1
        try:
            code = child.wait(timeout=SCREEN_WAIT_S)
            # A sanitizer's report ends the harness with a code of its own.
            if code != 0:
                fail("%s: the harness ended with %d" % (scenario, code))
        except subprocess.TimeoutExpired:
            fail(scenario + ": the harness did not end after the last screen")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        pump(0.2)
        for kind in EVENTS:
            recorder.listener.deregister(kind)
    check_focus_events(recorder, scenario)
    if scenario == "update":
        check_progress(recorder)


def check_focus_events(recorder, scenario):
    """No focus ever lands on a hidden or unnamed control."""
    moves = [e for e in recorder.events
             if e["type"] == "object:state-changed:focused" and e["detail1"] == 1]
    if not moves:
        fail(scenario + ": no focus events at all")
    for e in moves:
        if not e["showing"] or not e["name"]:
            fail("%s: focus on a %s control %r (%s)" %
                 (scenario, "hidden" if not e["showing"] else "unnamed", e["name"], e["role"]))


def check_progress(recorder):
    bar = [e for e in recorder.events if e["role"] == "progress bar"]
    values = [e for e in bar if e["type"] in VALUE_EVENTS]
    print("update: the progress bar's names in turn: " +
          " / ".join(e["name"] for e in bar if e["type"].endswith("accessible-name")), flush=True)
    names = [e["data"] or e["name"] for e in bar
             if e["type"] == "object:property-change:accessible-name"]
    print("update: %d value events of the progress bar; its names: %s" %
          (len(values), " / ".join(dict.fromkeys(n or "" for n in names))), flush=True)
    # The main CPU takes 255 steps of the bar; a reader that hears a few dozen
    # of them can follow.
    if len(values) < 25:
        fail("update: only %d value events of the progress bar" % len(values))
    # What the status line tells is a move of the focus to it.
    told = [e["name"] for e in recorder.events
            if e["type"] == "object:state-changed:focused" and e["detail1"] == 1
            and e["role"] == "label"]
    print("update: the status line told: " + " / ".join(told), flush=True)
    if WRITING_MAIN_CPU not in told:
        fail("update: the area's start was never told as %r" % WRITING_MAIN_CPU)
    if not any("ZQ 5310 restarting, about" in name for name in told):
        fail("update: the restart was never told with its length by a focus move")


def main():
    args = sys.argv[1:]
    shots = None
    if "--shots" in args:
        at = args.index("--shots")
        shots = args[at + 1]
        del args[at:at + 2]
    if len(args) != 1:
        print(__doc__)
        return 2
    harness = args[0]
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a session bus: run under dbus-run-session")
        return 2
    folder = tempfile.mkdtemp(prefix="zq-a11y-")
    server, display = start_x()
    session = desktop_session(folder, display)
    launcher = subprocess.Popen([shutil.which("at-spi-bus-launcher")
                                 or "/usr/libexec/at-spi-bus-launcher",
                                 "--launch-immediately", "--a11y=1"],
                                env=session)
    try:
        if not wait_for(a11y_bus_ready, 30):
            print("FAIL: the accessibility bus did not start")
            return 1
        Atspi.init()
        scenarios = [("update", UPDATE), ("absent", ABSENT), ("failure", FAILURE)]
        if shots is not None:
            scenarios = scenarios[:1]
        for scenario, table in scenarios:
            run(harness, scenario, table, session, shots)
    finally:
        launcher.terminate()
        launcher.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all screens announced")
    return 0


if __name__ == "__main__":
    sys.exit(main())
