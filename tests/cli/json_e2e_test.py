"""zq5310-update-cli --json against virtual radios: standard output is JSON
Lines that the shipped schema accepts, whatever the run does."""

import json
import sys
import unittest

import jsonschema

import virtual_radios
from virtual_radios import Radios, events_of

EXIT_DONE = 0
EXIT_WOULD_WRITE = 1
EXIT_USAGE = 2
EXIT_NO_RADIO = 4
EXIT_UPDATE_FAILED = 10
CODE_RESTART = 24
CODE_FINISHED = 25

with open(virtual_radios.SCHEMA) as schema_file:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(schema_file))


def valid_events(test, stdout):
    """Every line of standard output, parsed and checked against the schema."""
    events = events_of(stdout)
    test.assertTrue(events, "no events")
    for event in events:
        errors = [e.message for e in VALIDATOR.iter_errors(event)]
        test.assertEqual(errors, [], event)
    return events


def of(events, kind):
    return [e for e in events if e["event"] == kind]


class Schema(unittest.TestCase):
    """The schema holds the program to its word, not just to JSON."""

    def test_refuses_what_the_program_must_not_print(self):
        time = "2026-12-15T21:56:25.255Z"
        radio = {"device": "ZQ-5310 00000001 A", "serial": "00000001", "port": 4}
        good = {"event": "area_result", "time": time, "radio": radio, "area": 3, "code": 9}
        self.assertTrue(VALIDATOR.is_valid(good))
        bad = [
            {"event": "area_ended", "time": time, "radio": radio, "area": 3, "code": 9},
            {"event": "area_result", "time": time, "area": 3, "code": 9},
            {**good, "area": 6},
            {**good, "time": "2026-12-15 21:56:25"},
            {**good, "radio": {**radio, "port": "COM4"}},
            {**good, "extra": 1},
            {"event": "error", "time": time, "code": None, "exit_code": 0, "message": "x"},
            {"event": "error", "time": time, "code": 20, "exit_code": 10, "message": "x"},
            {"event": "progress", "time": time, "radio": radio, "area": 1, "percent": 101,
             "done": 1, "total": 2},
            {"event": "outcome", "time": time, "radio": radio, "result": "not needed", "code": 25,
             "exit_code": 0, "areas_written": [], "seconds": 3, "check": "Up to date"},
        ]
        for event in bad:
            with self.subTest(event=event):
                self.assertFalse(VALIDATOR.is_valid(event))


class JsonEvents(unittest.TestCase):
    def setUp(self):
        self.radios = Radios()

    def tearDown(self):
        self.radios.close()

    def test_a_whole_update_with_a_restart(self):
        # Only the DV DSP is older: one area, then the restart that follows it.
        self.radios.add("00000001", 4, 14, "--version", "4=01200001")
        code, out, err = self.radios.run_cli("--yes", "--json")
        self.assertEqual(code, EXIT_DONE, err)
        events = valid_events(self, out)
        self.assertEqual(
            [e["event"] for e in events if e["event"] != "progress"],
            ["radio_found", "identification", "plan", "area_started", "area_result",
             "radio_restarting", "radio_back", "outcome"])
        radio = {"device": "ZQ-5310 00000001 A", "serial": "00000001", "port": 4}
        self.assertEqual(events[0]["radio"], radio)
        areas = of(events, "identification")[0]["areas"]
        self.assertEqual([a["action"] for a in areas],
                         ["nothing", "nothing", "nothing", "write", "nothing"])
        self.assertEqual((areas[3]["name"], areas[3]["running"], areas[3]["built_in"]),
                         ("DV DSP", "1.20-0001", "1.30-0001"))
        plan = of(events, "plan")[0]
        self.assertEqual((plan["areas"], plan["downgrade"]), ([4], False))
        self.assertGreater(plan["minutes"], 0)
        self.assertEqual(of(events, "area_result")[0]["code"], CODE_RESTART)
        self.assertEqual(of(events, "radio_back")[0]["radio"]["port"], 14)

        progress = of(events, "progress")
        self.assertTrue(progress)
        self.assertTrue(all(p["area"] == 4 for p in progress))
        percents = [p["percent"] for p in progress]
        self.assertEqual(percents, sorted(set(percents)), "rising, never repeated")
        self.assertEqual(percents[-1], 100, "the area's end is its whole")
        self.assertEqual(progress[-1]["done"], progress[-1]["total"])
        # Their spacing is the throttle's, checked on a manual clock in cli_unit_test.

        outcome = events[-1]
        self.assertEqual(outcome["radio"]["port"], 14)
        self.assertEqual((outcome["result"], outcome["code"], outcome["exit_code"],
                          outcome["areas_written"]),
                         ("completed", CODE_FINISHED, EXIT_DONE, [4]))
        self.assertNotIn("check", outcome, "only a look has a check value")
        self.assertIn("Found 1 radio", err)
        # What every run shows the user, on standard error beside the events.
        self.assertIn("CAUTION: When updating the firmware", err)
        self.assertIn("push [POWER] to turn power ON.", err)
        self.assertIn("synthetic test images", err)
        self.assertEqual(err.count("CAUTION: When updating the firmware"), 1)

    def test_a_radio_that_vanishes_mid_area_ends_with_an_error(self):
        self.radios.add("00000001", 4, 14, "--area", "3=blank", "--vanish", "3:20")
        code, out, err = self.radios.run_cli("--yes", "--json", "--port", "4")
        self.assertEqual(code, EXIT_UPDATE_FAILED, err)
        events = valid_events(self, out)
        self.assertEqual([e["event"] for e in events[-3:]], ["outcome", "error", "error"])
        outcome, radio_error, run_error = events[-3:]
        self.assertEqual((outcome["exit_code"], outcome["areas_written"]), (code, []))
        self.assertEqual(radio_error["radio"], outcome["radio"])
        self.assertEqual(radio_error["exit_code"], code)
        self.assertGreaterEqual(radio_error["code"], 3)
        self.assertLessEqual(radio_error["code"], 16)
        self.assertTrue(radio_error["message"])
        self.assertEqual(of(events, "area_result")[0]["code"], radio_error["code"])
        # The run's own error comes last and carries the process's exit code.
        self.assertNotIn("radio", run_error)
        self.assertEqual((run_error["exit_code"], run_error["code"]), (code, None))
        self.assertIn("Session log:", err)

    def test_with_two_radios_every_event_names_its_radio(self):
        for serial, port in (("00000001", 4), ("00000002", 5)):
            self.radios.add(serial, port, port + 10, "--area", "3=blank")
        code, out, err = self.radios.run_cli("--all", "--yes", "--json")
        self.assertEqual(code, EXIT_DONE, err)
        events = valid_events(self, out)
        serials = {"00000001", "00000002"}
        for event in events:
            self.assertIn(event["radio"]["serial"], serials, event)
        for serial in serials:
            mine = [e["event"] for e in events if e["radio"]["serial"] == serial]
            self.assertEqual([e for e in mine if e != "progress"],
                             ["radio_found", "identification", "plan", "area_started",
                              "area_result", "outcome"], serial)
        self.assertEqual({o["exit_code"] for o in of(events, "outcome")}, {EXIT_DONE})
        # Once per run, however many radios.
        self.assertEqual(err.count("CAUTION: When updating the firmware"), 1, err)
        self.assertEqual(err.count("synthetic test images"), 1, err)

    def test_check_reads_and_writes_nothing(self):
        self.radios.add("00000001", 4, 14, "--version", "1=1.20-E01")
        self.radios.add("00000002", 5, 15)
        code, out, err = self.radios.run_cli("--check", "--json", "--all")
        self.assertEqual(code, EXIT_WOULD_WRITE, err)
        events = valid_events(self, out)
        self.assertFalse(of(events, "area_started"))
        outcomes = {o["radio"]["serial"]: o for o in of(events, "outcome")}
        self.assertEqual(outcomes["00000001"]["exit_code"], EXIT_WOULD_WRITE)
        self.assertEqual(outcomes["00000002"]["exit_code"], EXIT_DONE)
        self.assertEqual(outcomes["00000002"]["result"], "not needed")
        self.assertEqual(outcomes["00000001"]["check"], "update_needed")
        self.assertEqual(outcomes["00000002"]["check"], "up_to_date")
        self.assertEqual(len(of(events, "identification")), 2)
        self.assertFalse(of(events, "error"))
        self.assertIn("MAIN CPU        1.20-E01", err)

    def test_doctor_prints_its_findings_as_events(self):
        code, out, err = self.radios.run_cli("--doctor", "--json")
        events = valid_events(self, out)
        self.assertTrue(events, err)
        self.assertEqual({e["event"] for e in events}, {"finding"})
        blocked = any(e["weight"] == "problem" for e in events)
        self.assertEqual(code, 1 if blocked else 0, out)

    def test_list_names_each_radio_with_the_path_of_its_port(self):
        code, out, err = self.radios.run_cli("--list")
        self.assertEqual((code, out), (EXIT_NO_RADIO, "No radio is connected.\n"), err)
        self.radios.add("00000001", 4, 14)
        self.radios.add("00000002", 129, 130)
        code, out, err = self.radios.run_cli("--list")
        self.assertEqual(code, EXIT_DONE, err)
        ports = self.radios.ports
        self.assertEqual(out.splitlines(), [f"COM4    00000001  {ports}/COM4",
                                            f"COM129  00000002  {ports}/COM129"])
        code, out, err = self.radios.run_cli("--list", "--json")
        self.assertEqual(code, EXIT_DONE, err)
        listed = valid_events(self, out)
        self.assertEqual([(e["event"], e["radio"]["serial"], e["radio"]["port"], e["path"])
                          for e in listed],
                         [("radio_listed", "00000001", 4, f"{ports}/COM4"),
                          ("radio_listed", "00000002", 129, f"{ports}/COM129")])

    def test_a_run_that_finds_nothing_still_says_why(self):
        cases = [
            (("--yes", "--json"), EXIT_NO_RADIO, None),
            (("--json", "--all"), EXIT_USAGE, None),
            (("--json", "--yes", "--bogus"), EXIT_USAGE, None),
            (("--check", "--json", "--serial", "00000009"), EXIT_NO_RADIO, "00000009"),
            (("--list", "--json"), EXIT_NO_RADIO, None),
        ]
        for args, expected, serial in cases:
            with self.subTest(args=args):
                code, out, err = self.radios.run_cli(*args)
                self.assertEqual(code, expected, err)
                events = valid_events(self, out)
                self.assertEqual({e["event"] for e in events}, {"error"})
                self.assertEqual(events[-1]["exit_code"], code)
                self.assertNotIn("radio", events[-1])
                self.assertTrue(events[-1]["message"])
                if serial:
                    self.assertEqual(events[0]["radio"]["serial"], serial)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
