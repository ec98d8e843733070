"""The Ansible example (contrib/ansible) on localhost with virtual radios:
it updates the radios that need it, changes nothing the second time, and
fails the host of a radio that cannot be updated, saying which."""

import json
import os
import re
import subprocess
import sys
import unittest

import virtual_radios
from virtual_radios import Radios

PLAYBOOK = os.environ.get("ZQ_PLAYBOOK", "")
RECAP = re.compile(r"^localhost\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=0\s+failed=(\d+)",
                   re.MULTILINE)
FAILED = re.compile(r"^fatal: \[localhost\]: FAILED! => (.*)$", re.MULTILINE)


class AnsibleExample(unittest.TestCase):
    def setUp(self):
        self.radios = Radios()

    def tearDown(self):
        self.radios.close()

    def play(self, cli=None):
        """The playbook's exit code, its recap's changed and failed counts, and its output."""
        env = self.radios.environment()
        program_env = {k: env[k] for k in ("ZQ5310_PORTS", "XDG_RUNTIME_DIR", "XDG_STATE_HOME",
                                           "HOME", "ZQ5310_CLI_CLOCK_SCALE")}
        ansible_home = os.path.join(self.radios.folder, "ansible")
        env.update({"ANSIBLE_HOME": ansible_home, "ANSIBLE_LOCAL_TEMP": ansible_home + "/tmp",
                    "ANSIBLE_REMOTE_TEMP": ansible_home + "/remote", "ANSIBLE_NOCOLOR": "1",
                    "ANSIBLE_RETRY_FILES_ENABLED": "0", "LC_ALL": "C.UTF-8"})
        extra = {"zq5310_cli": cli or virtual_radios.CLI, "zq5310_environment": program_env,
                 "ansible_python_interpreter": sys.executable}
        done = subprocess.run(
            ["ansible-playbook", "-i", "localhost,", "-c", "local", "-e", json.dumps(extra),
             PLAYBOOK], env=env, capture_output=True, text=True,
            timeout=2 * virtual_radios.RUN_LIMIT_S)
        output = done.stdout + done.stderr
        recap = RECAP.search(output)
        self.assertIsNotNone(recap, output)
        return done.returncode, int(recap.group(2)), int(recap.group(3)), output

    def test_updates_once_then_changes_nothing(self):
        for serial, port in (("00000001", 4), ("00000002", 5)):
            self.radios.add(serial, port, port + 10, "--area", "3=blank")
        code, changed, failed, output = self.play()
        self.assertEqual((code, changed, failed), (0, 1, 0), output)
        for serial in ("00000001", "00000002"):
            self.assertRegex(output, r'"serial": "%s"' % serial)
        self.assertEqual(output.count('"result": "completed"'), 2, output)

        code, changed, failed, output = self.play()
        self.assertEqual((code, changed, failed), (0, 0, 0), output)
        self.assertIn("skipping: [localhost]", output)
        self.assertEqual(output.count('"result": "not needed"'), 2, output)

    def test_a_faulty_radio_fails_its_host_and_says_which(self):
        self.radios.add("00000001", 4, 14, "--area", "3=blank")
        self.radios.add("00000002", 5, 15, "--area", "3=blank", "--vanish", "3:20")
        code, changed, failed, output = self.play()
        self.assertNotEqual(code, 0, output)
        self.assertEqual(failed, 1, output)
        fatal = FAILED.search(output)
        self.assertIsNotNone(fatal, output)
        message = json.loads(fatal.group(1))["msg"]
        self.assertEqual([o["radio"]["serial"] for o in message["failed"]], ["00000002"])
        outcome = message["failed"][0]
        self.assertEqual((outcome["event"], outcome["exit_code"]), ("outcome", 10))
        self.assertTrue(any(e.get("radio", {}).get("serial") == "00000002"
                            for e in message["errors"]), message)

    def test_a_missing_program_fails_its_host_saying_so(self):
        missing = os.path.join(self.radios.folder, "no-such-zq5310-update-cli")
        code, changed, failed, output = self.play(cli=missing)
        self.assertNotEqual(code, 0, output)
        self.assertEqual((changed, failed), (0, 1), output)
        fatal = FAILED.search(output)
        self.assertIsNotNone(fatal, output)
        message = json.loads(fatal.group(1))["msg"]
        self.assertIn(missing + " could not be run", message)
        self.assertIn("No such file", message)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
