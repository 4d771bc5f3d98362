"""The Windows end-to-end tests' shared part: a private desktop (Xvfb, a
window manager, a Wine prefix and HOME of its own) and one Corvel.exe run on
the WebView2 test double from a private copy of the install, over the
display, ports and waits of tests/e2e/harness.py."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402
import wine  # noqa: E402
from wine import windows_path  # noqa: E402,F401

BUILD = Path(os.environ["CORVEL_WIN_BUILD"])
STAGE = Path(os.environ["CORVEL_WIN_STAGE"])
DOUBLE = BUILD / "webview2-double" / "WebView2Loader.dll"
SOURCE = Path(__file__).resolve().parents[2]
SHOTS = BUILD / "e2e-screenshots"

ASSET_ORIGIN = "https://corvel.localhost"
# Wine's table of TCP listeners names no process for any socket, so the shell
# cannot tell whose ready answer it got and says so, once a backend; Windows
# names the holder, and the line is not there.
UNSEEN_HOLDER = re.compile(r"\[corvel\] cannot tell which program answers on port \d+ "
                           r"\(its process cannot be seen\): its answer is taken")
LOADING_URL = ASSET_ORIGIN + "/loading.html"
STOPPED_URL = ASSET_ORIGIN + "/backend_stopped.html"
# What the double paints for each page, so that a screenshot tells them apart.
ASSET_COLOUR = (0x33, 0x66, 0xCC)
BACKEND_COLOUR = (0x2E, 0x9E, 0x55)
TITLE = "檀集"


def who_answers(port):
    """Who answers /health on the port: the stand-in names itself (its pid and
    record); None when nothing listens there."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"GET /health HTTP/1.0\r\n\r\n")
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 4096:
                chunk = s.recv(4096)
                if not chunk:
                    break
                head += chunk
    except OSError:
        return None
    for line in head.decode("utf-8", "replace").split("\r\n"):
        if line.lower().startswith("x-velkin-backend:"):
            return line.split(":", 1)[1].strip()
    return "a program that is not the stand-in backend: " + repr(head[:80])


class Desktop:
    """A private Xvfb display with openbox (or no window manager), and a
    private Wine prefix and HOME."""

    def __init__(self, window_manager=True):
        self.tmp = Path(tempfile.mkdtemp(prefix="corvel-win-e2e "))
        self.home = self.tmp / "home"
        self.home.mkdir()
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        self.opened = self.tmp / "opened"
        # The desktop's browser, as Wine's winebrowser finds it: records what it
        # is asked to open, and whether the browser arguments meant for the web
        # view reached it.
        for name in ("xdg-open", "xdg-email"):
            stub = self.bin / name
            stub.write_text('#!/bin/sh\nprintf "%s %s\\n" "$1" "${WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS-unset}"'
                            f' >> "{self.opened}"\n')
            stub.chmod(0o755)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=str(self.home),
                        XDG_CONFIG_HOME=str(self.home / ".config"), XDG_DATA_HOME=str(self.home / ".local/share"),
                        XDG_CACHE_HOME=str(self.home / ".cache"), WINEPREFIX=str(self.tmp / "prefix"),
                        **wine.QUIET, PATH=f"{self.bin}:{os.environ['PATH']}")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL) if window_manager else None
        self.wine(["wineboot", "--init"], timeout=180)
        self.x = None
        harness.wait_until(self.connect, 10, what="the display")

    def connect(self):
        os.environ["DISPLAY"] = self.display
        try:
            self.x = harness.Display()
            return True
        except Exception:
            return False

    def wine(self, args, timeout=60, env=None):
        return wine.run(args, env or self.env, timeout=timeout)

    def user_folder(self, *parts):
        return self.tmp / "prefix" / "drive_c" / "users" / os.environ.get("USER", "root") / Path(*parts)

    def seed_ports(self):
        """A block of loopback ports of the caller's own, which the next shell of
        this desktop starts from (the backend's configuration names it)."""
        block = harness.ports.lease()
        config = self.user_folder(".velkin", "config.json")
        config.parent.mkdir(parents=True, exist_ok=True)
        config.write_text(json.dumps({"desktop_port": block.first}))
        return block

    def processes_in(self, folder):
        """`pid path` of each process of this desktop's prefix that runs from `folder`."""
        done = self.wine([str(wine.helper("processes_in")), windows_path(folder)], timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"processes_in failed: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode("utf-8", "replace").splitlines()

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        for process in filter(None, (self.openbox, self.xvfb)):
            harness.end_process(process)
        shutil.rmtree(self.tmp, ignore_errors=True)


class Run:
    """One Corvel.exe run on the double, from a private copy of the install."""

    def __init__(self, desktop, name, fail=None, delays=None, backend_env=None):
        self.desktop = desktop
        self.dir = desktop.tmp / name
        self.dir.mkdir()
        self.install = self.dir / "Corvel install"
        shutil.copytree(STAGE, self.install)
        shutil.copy(DOUBLE, self.install / "WebView2Loader.dll")
        self.log = self.dir / "double.jsonl"
        self.commands = self.dir / "commands.jsonl"
        self.commands.touch()
        config = {
            "log": windows_path(self.log),
            "commands": windows_path(self.commands),
            "colours": [{"prefix": ASSET_ORIGIN + "/", "rgb": "#%02x%02x%02x" % ASSET_COLOUR},
                        {"prefix": "http://127.0.0.1:", "rgb": "#%02x%02x%02x" % BACKEND_COLOUR}],
        }
        if fail:
            config["fail"] = fail
        if delays:
            config["delays_ms"] = delays
        (self.dir / "double.json").write_text(json.dumps(config))
        self.record = self.dir / "backend.json"
        self.launches = self.dir / "launches"
        self.env = dict(desktop.env, CORVEL_WV2_DOUBLE=windows_path(self.dir / "double.json"),
                        VELKIN_RECORD=windows_path(self.record), VELKIN_LAUNCH_LOG=windows_path(self.launches),
                        **(backend_env or {}))
        self.stderr_path = self.dir / "stderr"
        self.process = None
        # The backend's ports are this run's own: every prefix's shell would
        # otherwise start from 8710, beside the other tests' shells.
        self.ports = desktop.seed_ports()

    def identity(self):
        """How this run's backend names itself on /health (see who_answers)."""
        return f"{json.loads(self.record.read_text())['pid']} {windows_path(self.record)}"

    def processes(self, folder=""):
        """`pid path` of each process that runs from this run's install (or a folder in it)."""
        return self.desktop.processes_in(self.install / folder)

    def start(self, args=()):
        self.process = wine.Program([self.install / "Corvel.exe", *args], self.env, self.stderr_path, cwd=self.dir)
        return self

    def second_launch(self):
        return wine.run_program([self.install / "Corvel.exe"], self.env, timeout=90, cwd=self.dir)

    def wait_exit(self, timeout):
        return self.process.wait(timeout=timeout)

    def all_corvel_lines(self):
        return harness.lines_starting(harness.file_text(self.stderr_path), "[corvel] ")

    def corvel_lines(self):
        return [line for line in self.all_corvel_lines() if not UNSEEN_HOLDER.fullmatch(line)]

    def unseen_holder_lines(self):
        return [line for line in self.all_corvel_lines() if UNSEEN_HOLDER.fullmatch(line)]

    def entries(self):
        """The double's log so far; a line still being written is not yet one."""
        text = harness.file_text(self.log)
        complete = text[:text.rfind("\n") + 1]
        return [json.loads(line) for line in complete.splitlines() if line.strip()]

    def calls(self, name):
        return [e for e in self.entries() if e.get("call") == name]

    def wait_for(self, test, timeout, what):
        try:
            return harness.wait_until(lambda: [e for e in self.entries() if test(e)], timeout, step=0.1, what=what)
        except AssertionError as timed_out:
            raise AssertionError(f"{timed_out}\n{self.story()}") from None

    def story(self):
        """What the run has said so far, for a failure's message: its lines on
        standard error and the double's last log entries; the whole log is
        kept beside the screenshots."""
        text = harness.file_text(self.stderr_path)
        entries = harness.file_text(self.log).splitlines()
        SHOTS.mkdir(parents=True, exist_ok=True)
        kept = SHOTS / f"failed {self.dir.name}.jsonl"
        kept.write_text("\n".join(entries) + "\n", encoding="utf-8")
        return (f"standard error:\n{text[-4000:]}\nthe double's last entries (all in {kept}):\n"
                + "\n".join(line[:300] for line in entries[-40:]))

    def command(self, **command):
        """Hands the double a command for the views that show the command's
        `view` (an address prefix), whichever they are by then."""
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(json.dumps(command) + "\n")

    def command_taken(self, **command):
        """Has the double carry out a command in a view that shows `view`; the
        seq of its log line. A page counts as shown from its navigation's
        start, a moment after its window is painted: a command that found no
        view is given again until one does."""
        def taken():
            before = len(self.entries())
            self.command(**command)
            line = harness.wait_until(lambda: [e for e in self.entries()[before:] if e.get("event") == "command"
                                               and e["command"] == command], 20, step=0.05,
                                      what=f"the double to take {command}")[0]
            return line if line["views"] else None
        return harness.wait_until(taken, 20, step=0.2, what=f"a view showing {command.get('view')}")["seq"]

    def violations(self):
        return [e for e in self.entries() if e.get("event") == "violation"]

    def port(self):
        record = json.loads(self.record.read_text())
        return int(record["argv"][1])  # the backend's one argument

    def kill(self):
        if self.process:
            self.process.kill()

    def close(self):
        self.kill()
        self.ports.release()


class DesktopTest(unittest.TestCase):
    """Test cases that share one desktop, made for their class and closed
    after it; each run of Corvel.exe is closed after its case."""

    window_manager = True

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(window_manager=cls.window_manager)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def run_corvel(self, name, start=True, **kwargs):
        """A run of this case's own (see Run), started unless told otherwise."""
        run = Run(self.desktop, name, **kwargs)
        self.addCleanup(run.close)
        return run.start() if start else run

    def painted(self, window, colour, name, what, timeout=20):
        """Waits until the window, pictured as `name`, shows mostly `colour`."""
        harness.wait_until(lambda: mostly(shot(self.desktop, window, name), colour), timeout, what=f"{what} painted")

    def place_main(self, run, *action, until=None):
        """The main window's place as Win32 reports it, after an optional change; waits for `until`."""
        helper = [str(wine.helper("window_place")), TITLE]
        if action:
            done = wine.run([*helper, *action], run.env)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

        def read():
            done = wine.run(helper, run.env)
            return json.loads(done.stdout) if done.returncode == 0 and done.stdout.strip() else None
        return harness.wait_until(lambda: (p := read()) and (until is None or until(p)) and p, 20, step=0.2,
                                  what=f"the main window after {action or 'nothing'}")

    def current(self, window):
        """The window as the display has it now."""
        return next(w for w in self.desktop.x.windows() if w.id == window.id)


def window_with_title(desktop, size, timeout, what):
    def find():
        return [w for w in desktop.x.titled(TITLE) if (w.width, w.height) == size]
    return harness.wait_until(find, timeout, step=0.1, what=what)[0]


def shot(desktop, window, name):
    return harness.save(desktop.x.window_image(window), name, SHOTS)


def mostly(image, colour, share=0.9):
    """Whether at least `share` of the image's pixels are `colour`."""
    pixels = image.convert("RGB").getdata()
    hits = sum(1 for p in pixels if all(abs(a - b) <= 4 for a, b in zip(p, colour)))
    return hits >= share * len(pixels)
