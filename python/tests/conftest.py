"""Fixtures: the reader simulator on a pseudo-terminal (also taking commands
and telling what it received), where the project's files are, and the
independent peers of the cross-checks.

KESTREL_LIBDIR names the directory of libkestrel; the simulator is
KESTREL_READERSIM, else kestrel-readersim in that directory or on PATH.
"""

import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path
from typing import Tuple

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
SOURCE_DIR = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))

# A TTY name that discovery probes.
TTY_NAME = "usbserial-00001234"


def under_ci() -> bool:
    return os.environ.get("CI", "") not in ("", "0", "false")


def require_peers(*programs: str) -> None:
    """Skips the test unless every named peer program is on PATH; under CI
    (CI set and not "0" or "false") fails it instead, so that a missing
    install step never passes a cross-check."""
    missing = " ".join(p for p in programs if not shutil.which(p))
    if missing:
        message = f"peer missing: {missing} (scripts/install-deps.sh peers)"
        if under_ci():
            pytest.fail(f"{message}, under CI")
        pytest.skip(message)


def simulator_program() -> str:
    given = os.environ.get("KESTREL_READERSIM")
    if given:
        return given
    found = shutil.which("kestrel-readersim", path=os.pathsep.join(
        filter(None, [os.environ.get("KESTREL_LIBDIR"), os.environ.get("PATH")])))
    if not found:
        pytest.fail("kestrel-readersim not found: set KESTREL_READERSIM or KESTREL_LIBDIR")
    return found


def _unescape(text: str) -> bytes:
    """Bytes from the simulator's escapes: \\\\ and \\xHH."""
    return re.sub(rb"\\(\\|x[0-9a-f]{2})",
                  lambda m: b"\\" if m.group(1) == b"\\" else bytes([int(m.group(1)[1:], 16)]),
                  text.encode("ascii"))


class ControlledSimulator:
    """kestrel-readersim taking commands on its standard input: its
    terminal's path, and what it received from the terminal."""

    def __init__(self, process: subprocess.Popen, path: str) -> None:
        self.process = process
        self.path = path

    def received(self) -> bytes:
        """Every byte received so far, through the command "received"."""
        self.process.stdin.write("received\n")
        self.process.stdin.flush()
        return _unescape(self.process.stdout.readline().rstrip("\n"))

    def wait_for(self, byte: bytes, count: int = 1, timeout: float = 5.0) -> bytes:
        """What was received once ``byte`` has come ``count`` times in all,
        or when ``timeout`` seconds have passed."""
        deadline = time.monotonic() + timeout
        received = self.received()
        while received.count(byte) < count and time.monotonic() < deadline:
            time.sleep(0.05)
            received = self.received()
        return received


def _start_simulator(started: list, options: tuple, control: bool = False) -> Tuple[subprocess.Popen, str]:
    process = subprocess.Popen([simulator_program(), *options, *(["--stdin-control"] if control else [])],
                               stdin=subprocess.PIPE if control else None, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    started.append(process)
    path = process.stdout.readline().strip()
    if not path:
        pytest.fail(f"kestrel-readersim printed no terminal: {process.stderr.read()}")
    return process, path


def _stop_simulators(started: list) -> None:
    for process in started:
        process.terminate()
        process.wait(timeout=30)
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()


@pytest.fixture
def simulator():
    """Starts kestrel-readersim with the given options; returns its terminal's
    path. Every simulator started is stopped after the test."""
    started = []
    yield lambda *options: _start_simulator(started, options)[1]
    _stop_simulators(started)


@pytest.fixture
def controlled_simulator():
    """Starts kestrel-readersim with the given options and --stdin-control;
    returns a :class:`ControlledSimulator`. Every simulator started is
    stopped after the test."""
    started = []

    def start(*options: str) -> ControlledSimulator:
        return ControlledSimulator(*_start_simulator(started, options, control=True))

    yield start
    _stop_simulators(started)
