"""Virtual radios as processes in one ports folder, and the terminal program run
against them, for the tests of --json and of the Ansible example."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from child_environment import child_environment, private_folders  # noqa: E402

CLI = os.environ.get("ZQ_CLI_EXECUTABLE", "")
RADIO = os.environ.get("ZQ_RADIO_EXECUTABLE", "")
SCHEMA = os.environ.get("ZQ_EVENTS_SCHEMA", "")
# The program's clock runs this many times faster, as in the other end-to-end tests.
CLOCK_SCALE = "2"
RUN_LIMIT_S = 240
START_LIMIT_S = 10


class Radios:
    """Starts radios in a fresh ports folder; stops them and removes it at exit."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zq-json-")
        self.ports = os.path.join(self.folder, "ports")
        os.mkdir(self.ports)
        self.processes = []

    def add(self, serial, port, restart_port, *options):
        """A radio whose every area is current unless `options` say otherwise."""
        log_path = os.path.join(self.folder, f"radio-{serial}.log")
        log = open(log_path, "w")
        process = subprocess.Popen(
            [RADIO, "--ports", self.ports, "--port", str(port), "--restart-port",
             str(restart_port), "--down-ms", "300", "--serial", serial, *options],
            env=child_environment(), stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.processes.append(process)
        deadline = time.monotonic() + START_LIMIT_S
        while time.monotonic() < deadline:
            with open(log_path) as text:
                if "Ctrl+C ends the radio." in text.read():
                    return
            if process.poll() is not None:
                break
            time.sleep(0.02)
        with open(log_path) as text:
            raise RuntimeError(f"the virtual radio {serial} did not start:\n{text.read()}")

    def environment(self):
        """The program's: the radios' ports folder and user folders of this
        test's own (the record is also kept under HOME)."""
        return child_environment(ZQ5310_PORTS=self.ports, ZQ5310_CLI_CLOCK_SCALE=CLOCK_SCALE,
                                 **private_folders(self.folder))

    def run_cli(self, *args):
        """The program's exit code, standard output and standard error."""
        done = subprocess.run([CLI, *args], env=self.environment(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=RUN_LIMIT_S)
        return done.returncode, done.stdout, done.stderr

    def close(self):
        for process in self.processes:
            process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=START_LIMIT_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def events_of(stdout):
    """Each line of standard output as a JSON object; a line that is not one fails."""
    return [json.loads(line) for line in stdout.splitlines()]
