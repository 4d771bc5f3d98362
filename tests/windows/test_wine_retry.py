"""The one retry the Windows tests allow: a program that Wine did not start at
all (it ended at once, failing, having printed nothing) is started once more
and noted; every other end, a quick silent success of a test program
included, goes back as it came. Checked for both ways the tests start Windows
programs (cmake/wine-run for CTest's test programs, wine.py for the Python
tests) against a stand-in `wine` that ends as each case needs."""

import os
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import wine

WINE_RUN = Path(__file__).resolve().parents[2] / "cmake" / "wine-run"

# What the stand-in does at its first start and at every later one.
CASES = [
    # name, first start, later starts, wanted status, wanted retries, wanted output
    ("not started once", "silent:3", "print:0", 0, 1, "ran"),
    ("not started twice", "silent:3", "silent:3", 3, 1, ""),
    ("a real failure", "print:4", "print:0", 4, 0, "ran"),
    ("a slow silent failure", "slow-silent:5", "print:0", 5, 0, ""),
    ("a success", "print:0", "print:0", 0, 0, "ran"),
]

STAND_IN = """#!/bin/sh
count="$FAKE_DIR/starts"
n=$(cat "$count" 2>/dev/null || echo 0)
echo $((n + 1)) > "$count"
if [ "$n" = 0 ]; then what=$FIRST; else what=$LATER; fi
case "$what" in
  print:*) echo ran; echo ran >&2; exit "${what#print:}" ;;
  silent:*) exit "${what#silent:}" ;;
  slow-silent:*) sleep 0.6; exit "${what#slow-silent:}" ;;
esac
"""


class WineRetryTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="corvel-wine-retry-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.dir)])
        fake = self.dir / "wine"
        fake.write_text(STAND_IN)
        fake.chmod(fake.stat().st_mode | stat.S_IXUSR)
        self.retries = self.dir / "retries.log"

    def env(self, first, later):
        return dict(os.environ, PATH=f"{self.dir}:{os.environ['PATH']}", FAKE_DIR=str(self.dir), FIRST=first,
                    LATER=later, CORVEL_WINE_RETRIES=str(self.retries), WINEPREFIX=str(self.dir / "prefix"))

    def reset(self):
        for name in ("starts", "retries.log"):
            (self.dir / name).unlink(missing_ok=True)

    def noted(self):
        return self.retries.read_text().splitlines() if self.retries.exists() else []

    def test_wine_run(self):
        for name, first, later, status, retries, output in CASES:
            with self.subTest(name):
                self.reset()
                done = subprocess.run([str(WINE_RUN), "program.exe"], env=self.env(first, later),
                                      capture_output=True, text=True, timeout=30)
                # A test program always prints: printing nothing twice is a failure of its own.
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stdout.strip(), output)
                self.assertEqual(len(self.noted()), retries, self.noted())
                for line in self.noted():
                    self.assertIn("program.exe: Wine did not start it", line)

        with self.subTest("a silent success is no success for a test program"):
            self.reset()
            done = subprocess.run([str(WINE_RUN), "program.exe"], env=self.env("silent:0", "silent:0"),
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("printed nothing", done.stderr)

    def test_wine_py_run_and_start(self):
        for name, first, later, status, retries, output in CASES:
            with self.subTest(name, how="run"):
                self.reset()
                os.environ["CORVEL_WINE_RETRIES"] = str(self.retries)
                done = wine.run(["program.exe"], self.env(first, later), timeout=30)
                self.assertEqual(done.returncode, status)
                self.assertEqual(done.stdout.decode().strip(), output)
                self.assertEqual(len(self.noted()), retries, self.noted())
                for line in self.noted():
                    self.assertIn("test_wine_retry.WineRetryTest.test_wine_py_run_and_start", line)
            with self.subTest(name, how="start"):
                self.reset()
                stderr = self.dir / "stderr"
                started = time.monotonic()
                process = wine.start(["program.exe"], self.env(first, later), stderr)
                self.assertEqual(process.wait(timeout=30), status)
                self.assertLess(time.monotonic() - started, 10)
                self.assertEqual(len(self.noted()), retries, self.noted())


if __name__ == "__main__":
    unittest.main()
