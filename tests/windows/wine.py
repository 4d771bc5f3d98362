"""Windows programs started under Wine by the tests.

Now and then Wine does not start a program at all: it ends within a few
hundredths of a second, with a failing status, having printed nothing. That
case, and only that one, is started once more, and the retry is noted in the
file that CORVEL_WINE_RETRIES names (scripts/test lists them at the end of
its run, as cmake/wine-run does for the test programs). Any other failure is
the program's own: the test helpers (tests/windows/helpers/) say why on
standard error whenever they fail, so a silent failure is never theirs."""

import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

# The longest a program may take and still count as never started.
SILENT_START = 0.25


def _current_test():
    """The id of the test case whose code is starting the program, if any."""
    frame = sys._getframe(1)
    while frame:
        case = frame.f_locals.get("self")
        if isinstance(case, unittest.TestCase):
            return case.id()
        frame = frame.f_back
    return "(outside a test case)"


def _note(args, status, elapsed):
    note = (f"{_current_test()}: {Path(str(args[0])).name}: Wine did not start it (status {status}, "
            f"no output, {elapsed * 1000:.0f} ms); started again")
    print("wine.py: " + note, flush=True)
    if os.environ.get("CORVEL_WINE_RETRIES"):
        with open(os.environ["CORVEL_WINE_RETRIES"], "a", encoding="utf-8") as f:
            f.write(note + "\n")


def run(args, env, timeout=60, cwd=None):
    """`wine args...` to its end, output captured (subprocess.run's result)."""
    for attempt in (1, 2):
        started = time.monotonic()
        done = subprocess.run(["wine", *map(str, args)], env=env, cwd=cwd, capture_output=True, timeout=timeout)
        elapsed = time.monotonic() - started
        if (attempt == 1 and done.returncode != 0 and not done.stdout and not done.stderr
                and elapsed < SILENT_START):
            _note(args, done.returncode, elapsed)
            continue
        return done


def start(args, env, stderr_path, cwd=None):
    """`wine args...` in the background, its standard error appended to
    `stderr_path`: a Popen whose start has been seen to take."""
    for attempt in (1, 2):
        before = stderr_path.stat().st_size if stderr_path.exists() else 0
        started = time.monotonic()
        with open(stderr_path, "ab") as stderr:
            process = subprocess.Popen(["wine", *map(str, args)], env=env, cwd=cwd,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            status = process.wait(timeout=SILENT_START)
        except subprocess.TimeoutExpired:
            return process
        elapsed = time.monotonic() - started
        if attempt == 1 and status != 0 and stderr_path.stat().st_size == before:
            _note(args, status, elapsed)
            continue
        return process
