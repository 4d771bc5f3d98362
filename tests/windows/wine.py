"""Windows programs started under Wine by the tests.

Now and then Wine does not start a program at all: it ends within a few
hundredths of a second, with a failing status, having printed nothing. That
case, and only that one, is started once more, and the retry is noted in the
file that CORVEL_WINE_RETRIES names (scripts/test lists them at the end of
its run, as cmake/wine-run does for the test programs). Any other failure is
the program's own: the test helpers (tests/windows/helpers/) say why on
standard error whenever they fail, so a silent failure is never theirs."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

# The longest a program may take and still count as never started.
SILENT_START = 0.25
# What every Wine of the tests is given: no debug channels, and no offer to
# install Mono or Gecko when a prefix is made.
QUIET = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
VK_RETURN = 0x0D


def _build():
    return Path(os.environ["CORVEL_WIN_BUILD"])


def helper(name):
    """A program of tests/windows/helpers/, as the build made it."""
    return _build() / f"{name}.exe"


def build_prefix_env():
    """Our environment on the build's own prefix, as the test programs have it
    (cmake/wine-run); what our environment sets of QUIET stays."""
    return dict(os.environ, WINEPREFIX=os.environ.get("WINEPREFIX", str(_build() / "wineprefix")),
                **{name: os.environ.get(name, value) for name, value in QUIET.items()})


def windows_path(path):
    """A Unix path as Wine's drive Z: names it; a Windows path as it is."""
    path = str(path)
    return "Z:" + path.replace("/", "\\") if path.startswith("/") else path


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


def start(args, env, stderr_path, cwd=None, own_group=False):
    """`wine args...` in the background, its standard error appended to
    `stderr_path`: a Popen whose start has been seen to take; with
    `own_group`, the leader of a process group of its own."""
    for attempt in (1, 2):
        before = stderr_path.stat().st_size if stderr_path.exists() else 0
        started = time.monotonic()
        with open(stderr_path, "ab") as stderr:
            process = subprocess.Popen(["wine", *map(str, args)], env=env, cwd=cwd,
                                       stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=own_group)
        try:
            status = process.wait(timeout=SILENT_START)
        except subprocess.TimeoutExpired:
            return process
        elapsed = time.monotonic() - started
        if attempt == 1 and status != 0 and stderr_path.stat().st_size == before:
            _note(args, status, elapsed)
            continue
        return process


class Program:
    """A Windows program started through exit_code_of (tests/windows/helpers),
    whose exit code is the one Windows reports: under Wine the Unix status can
    differ from it (the helper says when), and it is the code a Windows parent
    is given that the tests check. The helper leads a process group of its
    own, with the program in it, so that kill() ends the program too."""

    def __init__(self, args, env, stderr_path, cwd=None):
        self._code = Path(tempfile.mkdtemp(prefix="corvel exit code ")) / "code"
        self._status = None
        self.popen = start([_exit_code_of(), windows_path(self._code), windows_path(args[0]), *args[1:]], env,
                           Path(stderr_path), cwd=cwd, own_group=True)

    def poll(self):
        return None if self.popen.poll() is None else self.wait()

    def wait(self, timeout=None):
        """The program's exit code once it has ended; the Unix status of the
        run when no code was written (it was killed, or never started)."""
        if self._status is None:
            status = self.popen.wait(timeout=timeout)
            self._status = _written_code(self._code, status)
        return self._status

    def kill(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:  # it ended meanwhile
                pass
        self.wait()


def _exit_code_of():
    return helper("exit_code_of")


def _written_code(path, status):
    """The code exit_code_of wrote to `path` (the folder is removed), else `status`."""
    text = path.read_text().strip() if path.exists() else ""
    shutil.rmtree(path.parent, ignore_errors=True)
    return int(text) if text else status


def run_program(args, env, timeout=60, cwd=None):
    """`run`, the program's exit code in returncode as Windows reports it (see Program)."""
    code = Path(tempfile.mkdtemp(prefix="corvel exit code ")) / "code"
    done = run([_exit_code_of(), windows_path(code), windows_path(args[0]), *args[1:]], env, timeout=timeout, cwd=cwd)
    done.returncode = _written_code(code, done.returncode)
    return done


def window_texts(title, env, timeout=20):
    """The title and controls of the window titled `title`, as the window_texts
    helper reads them through Win32; None while there is none."""
    try:
        done = run([helper("window_texts"), title], env, timeout=timeout)
    except subprocess.TimeoutExpired:
        # Now and then Wine does not start a program while another one is
        # making the first window of the session; the next try gets through.
        return None
    return json.loads(done.stdout) if done.returncode == 0 else None


def press(title, key, env, timeout=60):
    """Types the virtual key `key` into the window titled `title` through the
    system's input queue, as the keyboard would (subprocess.run's result)."""
    return run([helper("window_texts"), title, "--press", str(key)], env, timeout=timeout)
