#!/usr/bin/python3
"""The speech test's checks, each against what it must catch.

A short run as the reader said it and the window traced it passes every
check; each break below spoils one behaviour the way a fault of the window
would, and must fail its own check and no other.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_checks  # noqa: E402

SAID = [
    (0.1, "Please refer to the homepage and/or the manual. Do you agree to all of the above?"),
    (2.0, "While holding down AUTOTUNE, XFC and DR, push POWER to turn power ON."),
    (4.0, "Do you wish to start the firmware update?"),
    (5.0, "Writing SUB CPU. Please wait a while. Warning: DO NOT turn the ZQ 5310 power OFF."),
    (15.0, "9 percent, about 2 minutes left"),
    (25.1, "18 percent"),
    (35.0, "27 percent"),
    (38.0, "SUB CPU written"),
    (40.0, "Writing DV DSP. Please wait a while."),
    (50.0, "12 percent"),
    (60.0, "30 percent"),
    (70.0, "DV DSP written. ZQ 5310 restarting, about 10 seconds"),
    (75.0, "ZQ 5310 still restarting, about 5 seconds left"),
    (80.0, "Connecting to the ZQ 5310, about 10 seconds"),
    (84.0, "Firmware updating is completed."),
    (84.1, "OK push button."),
]
TRACE = [
    (5000, "Writing SUB CPU. Please wait a while."),
    (15000, "9 percent, about 2 minutes left"),
    (25100, "18 percent"),
    (35000, "27 percent"),
    (38000, "SUB CPU written"),
    (40000, "Writing DV DSP. Please wait a while."),
    (50000, "12 percent"),
    (60000, "30 percent"),
    (70000, "DV DSP written. ZQ 5310 restarting, about 10 seconds"),
    (75000, "ZQ 5310 still restarting, about 5 seconds left"),
    (80000, "Connecting to the ZQ 5310, about 10 seconds"),
]
EXPECT = {
    "once": ("Do you agree to all of the above?", "Do you wish to start the firmware update?",
             "Writing SUB CPU", "Firmware updating is completed."),
    "waits": True,
    "half_time": ("ZQ 5310 still restarting",),
    "areas": ("SUB CPU", "DV DSP"),
    "time_left": True,
    "log_phrase": (),
}


def replaced(entries, old, new):
    return [(when, new if text == old else text) for when, text in entries]


def retimed(entries, text, when):
    return sorted((when if t == text else w, t) for w, t in entries)


def inserted(entries, when, text):
    return sorted(entries + [(when, text)])


# (name, the check that must fail or None for a run that holds, said, trace)
BREAKS = [
    ("a Tab replays the plan", "each screen said once",
     inserted(SAID, 4.5, "Do you wish to start the firmware update?"), TRACE),
    ("the completion never comes", "each screen said once",
     [e for e in SAID if "completed" not in e[1]], TRACE),
    ("the restart without its length", "each wait with its length",
     replaced(SAID, "DV DSP written. ZQ 5310 restarting, about 10 seconds",
              "DV DSP written. ZQ 5310 restarting"), TRACE),
    ("no reminder at half time", "each wait with its length",
     [e for e in SAID if "still" not in e[1]], TRACE),
    ("no gap is judged while the user reads the message", None,
     retimed(SAID, "30 percent", 66.0),
     inserted(retimed(TRACE, "30 percent", 66000), 52000, "(away)")),
    ("progress every 20 s", "progress every 8-12 s",
     [e for e in SAID if e[1] != "18 percent"], [e for e in TRACE if e[1] != "18 percent"]),
    ("progress every 5 s", "progress every 8-12 s",
     inserted(SAID, 20.0, "13 percent"), inserted(TRACE, 20000, "13 percent")),
    ("0 percent twice at the start", "progress every 8-12 s",
     inserted(inserted(SAID, 6.0, "0 percent"), 6.5, "0 percent"), TRACE),
    ("told but never heard", "progress every 8-12 s",
     [e for e in SAID if e[1] != "27 percent"], TRACE),
    ("the role word", "no role word",
     replaced(SAID, "SUB CPU written", "SUB CPU written label"), TRACE),
    ("a rule of signs", "no symbol run",
     replaced(SAID, SAID[0][1], "=== " + SAID[0][1]), TRACE),
    ("the title's brackets", "no symbol run",
     inserted(SAID, 0.0, "ZQ 5310 Firm Update (Release E2) dialog"), TRACE),
    ("a path spelt out", "no path spelled out",
     inserted(SAID, 84.05, "Session log: /home/u/.local/state/zq5310-update/logs/x.log"), TRACE),
    ("the time left never said", "the time left heard",
     replaced(SAID, "9 percent, about 2 minutes left", "9 percent"),
     replaced(TRACE, "9 percent, about 2 minutes left", "9 percent")),
    ("the time left with each area, not once a minute", "the time left heard",
     replaced(SAID, "12 percent", "12 percent, about 1 minute left"),
     replaced(TRACE, "12 percent", "12 percent, about 1 minute left")),
]


class SpeechChecksTest(unittest.TestCase):
    def test_a_good_run_passes_every_check(self):
        for name, faults in speech_checks.run_checks(SAID, TRACE, EXPECT):
            self.assertEqual(faults, [], name)

    def test_each_break_fails_its_own_check_only(self):
        for label, check, said, trace in BREAKS:
            with self.subTest(label):
                results = dict(speech_checks.run_checks(said, trace, EXPECT))
                if check is not None:
                    self.assertNotEqual(results[check], [], "%s: not caught" % label)
                others = {n: f for n, f in results.items() if n != check and f}
                self.assertEqual(others, {}, label)

    def test_the_files_a_run_writes_read_back(self):
        folder = os.environ.get("TMPDIR", "/tmp")
        path = os.path.join(folder, "zq-speech-checks-%d.txt" % os.getpid())
        try:
            with open(path, "w", encoding="utf-8") as out:
                out.write("== other\n   1.0 not this one\n== areas\n")
                for when, text in SAID[:3]:
                    out.write("%6.1f %s\n" % (when, text))
            self.assertEqual(speech_checks.read_utterances(path, "areas"), SAID[:3])
            with open(path, "w", encoding="utf-8") as out:
                out.write("".join("%d %s\n" % entry for entry in TRACE[:2]))
            self.assertEqual(speech_checks.read_trace(path), TRACE[:2])
        finally:
            os.unlink(path)


if __name__ == "__main__":
    unittest.main()
