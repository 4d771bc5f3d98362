"""The shell on a Wayland session: weston, started here for each case by its pid on a socket of
its own in the session's private runtime folder, headless (with and without Xwayland) or, where a
case needs a seat (keyboard and pointer), inside this file's X display. What the compositor shows is
read back with its own screenshot tool."""

import json
import os
import re
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from PIL import Image

from harness import BACKEND_PAGE, ShellTest, bounds, end_process, pixels_near, save, wait_until

SCREEN = (1920, 1080)
STATE_FILE = ".config/org.quandor.corvel/.window-state.json"
# The main window's smallest client area (its definition's minimum size).
MIN_INNER = (480, 560)


def record(width, height, x, y, prev_x=0, prev_y=0, maximized=False):
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": prev_x, "prev_y": prev_y,
            "maximized": maximized, "visible": True, "decorated": True, "fullscreen": False}


class Weston:
    """One compositor for one session. `backend` "headless" has no seat; "x11" runs in this file's
    X display and has the display's keyboard and pointer."""

    count = 0

    def __init__(self, test, session, backend="headless", xwayland=False):
        Weston.count += 1
        self.session = session
        self.socket = f"corvel-wl-{os.getpid()}-{Weston.count}"
        self.runtime = session.root / "runtime"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(session.home),
                    "XDG_RUNTIME_DIR": str(self.runtime), "LANG": "C.UTF-8"}
        if backend == "x11":
            self.env["DISPLAY"] = os.environ["DISPLAY"]
        command = ["weston", f"--backend={backend}-backend.so", f"--socket={self.socket}",
                   f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", "--use-pixman", "--no-config",
                   "--idle-time=0",
                   "--debug"]  # lets weston-screenshooter read the output
        if xwayland:
            command.append("--xwayland")
        self.log = session.root / f"{self.socket}.log"
        self.shots = Path(tempfile.mkdtemp(dir=session.root, prefix="shots-"))
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log, cwd=str(session.root))
        test.addCleanup(self.stop)
        wait_until(lambda: self.process.poll() is not None or (self.runtime / self.socket).exists(), 20,
                   what="weston's socket")
        if self.process.poll() is not None:
            raise AssertionError(f"weston ended at once:\n{self.log_text()}")
        self.x_display = None
        if xwayland:
            found = wait_until(lambda: re.search(r"xserver listening on display (:\d+)", self.log_text()), 20,
                               what="weston's Xwayland display")
            self.x_display = found.group(1)

    def log_text(self):
        return self.log.read_text("utf-8", "replace")

    def client_env(self):
        """What a Wayland client of this compositor needs; DISPLAY is Xwayland's, if any."""
        env = {"WAYLAND_DISPLAY": self.socket}
        if self.x_display:
            env["DISPLAY"] = self.x_display
        return env

    def screenshot(self, name=None):
        """The compositor's output, as weston itself draws it; saved under e2e-screenshots when named."""
        for old in self.shots.iterdir():
            old.unlink()
        subprocess.run(["weston-screenshooter"], env={**self.env, "WAYLAND_DISPLAY": self.socket},
                       cwd=str(self.shots), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=20, check=True)
        shot = next(self.shots.glob("wayland-screenshot-*.png"))
        image = Image.open(shot).convert("RGB")
        if name:
            save(image, name)
        return image

    def stop(self):
        # The shell goes first: a client whose compositor is gone ends with an error of its own.
        process = self.session.process
        if process and process.poll() is None:
            process.kill()
            process.wait()
        end_process(self.process)


class WaylandTest(ShellTest):
    # -- helpers ----------------------------------------------------------------
    def wayland_session(self, backend="headless", xwayland=False, **kwargs):
        session = self.session(**kwargs)
        session.launch_log = session.root / "backend-launches.txt"
        session.env["VELKIN_LAUNCH_LOG"] = str(session.launch_log)
        weston = Weston(self, session, backend, xwayland)
        del session.env["DISPLAY"]
        session.env.update(weston.client_env())
        return session, weston

    def write_state(self, session, table):
        path = session.home / STATE_FILE
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(table, indent=2))

    def saved(self, session):
        return json.loads((session.home / STATE_FILE).read_text())

    def page_area(self, weston, shot):
        """Left, top, width and height of the backend's page on the compositor's output, once it shows."""
        def shown():
            image = weston.screenshot()
            points = pixels_near(image, BACKEND_PAGE, tolerance=3)
            if len(points) < 100 * 100:
                return None
            left, top, right, bottom = bounds(points)
            # The page fills a rectangle: its corners are the page's own colour.
            data = image.load()
            if not all(abs(a - b) <= 3 for corner in ((left, top), (right - 1, top), (left, bottom - 1),
                                                      (right - 1, bottom - 1))
                       for a, b in zip(data[corner], BACKEND_PAGE)):
                return None
            save(image, shot)
            return left, top, right - left, bottom - top
        return wait_until(shown, 60, step=0.3, what="the backend page on the compositor's output")

    def second_launch(self, session, env):
        """Another launch by the same user, with the desktop's variables in `env`; it must hand over."""
        out = session.root / f"launch-{time.monotonic_ns()}.txt"
        with open(out, "wb") as f:
            process = subprocess.Popen([str(session.install / "Corvel")], env={**session.env, **env},
                                       cwd=str(session.root), stdin=subprocess.DEVNULL, stdout=f, stderr=f)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        try:
            status = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError("the second launch still runs after 30 s")
        self.assertEqual(status, 0, out.read_text("utf-8", "replace"))
        self.assertEqual(len(session.launch_log.read_text().split()), 1, "a second backend started")

    def end(self, session):
        """Ends the shell as the desktop does at log-out; the run ends through its exit event."""
        os.kill(session.process.pid, signal.SIGTERM)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

    def toolkit_complaints(self, session):
        """GLib's warning and critical lines, from GTK, GDK, GLib or WebKit alike."""
        return [line for line in session.stderr_lines() if re.search(r"-(CRITICAL|WARNING) \*\*", line)]

    # -- cases ----------------------------------------------------------------
    def test_on_wayland_size_is_restored_and_saved_and_the_place_in_the_file_is_kept(self):
        session, weston = self.wayland_session()
        session.env["GDK_BACKEND"] = "wayland"
        # A size below the window's minimum: the one saved must be the live window's, not the file's.
        self.write_state(session, {"main": record(700, 500, 150, 90, 120, 60),
                                   "other": record(640, 480, -5, -5, 1, 1, True)})
        session.start()
        _, _, width, height = self.page_area(weston, "wayland-main.png")
        self.assertEqual((width, height), (700, MIN_INNER[1]))
        self.second_launch(session, {"XDG_ACTIVATION_TOKEN": "weston-e2e-token"})
        self.end(session)
        self.assertEqual(self.saved(session), {"main": record(700, MIN_INNER[1], 150, 90, 120, 60),
                                               "other": record(640, 480, -5, -5, 1, 1, True)})

    def test_with_a_seat_a_run_and_a_second_launch_draw_no_toolkit_complaints(self):
        session, weston = self.wayland_session(backend="x11")
        session.start()
        self.page_area(weston, "wayland-seat-main.png")
        self.second_launch(session, {"XDG_ACTIVATION_TOKEN": "weston-e2e-token"})
        self.end(session)
        self.assertEqual(self.toolkit_complaints(session), [], session.stderr_text())
        saved = self.saved(session)["main"]
        # A first run on Wayland: the window's own size, no place.
        self.assertEqual((saved["x"], saved["y"], saved["prev_x"], saved["prev_y"]), (0, 0, 0, 0))
        self.assertEqual((saved["width"], saved["height"]), (1360, 880))

    def test_beside_xwayland_the_shell_stays_on_wayland_and_shows_its_page(self):
        session, weston = self.wayland_session(xwayland=True)
        session.start()
        self.page_area(weston, "wayland-beside-xwayland-main.png")
        self.assertEqual(x_windows(weston.x_display, session.process.pid), [],
                         "the shell's windows went to Xwayland")
        self.end(session)

    def test_on_xwayland_a_second_launch_hands_its_token_to_the_main_window(self):
        session, weston = self.wayland_session(xwayland=True)
        del session.env["WAYLAND_DISPLAY"]  # an X11 program of the Wayland session
        session.start()
        self.page_area(weston, "xwayland-main.png")
        x = weston.x_display
        main = wait_until(lambda: next((w for w in x_windows(x, session.process.pid)
                                        if x_size(x, w)[0] > 420), None), 30, what="the main window on Xwayland")
        # A Wayland token is preferred to an X11 startup id when the launch has both.
        self.second_launch(session, {"XDG_ACTIVATION_TOKEN": "corvel-e2e-token_TIME4242",
                                     "DESKTOP_STARTUP_ID": "corvel-e2e-startup-id_TIME17"})
        wait_until(lambda: x_text_property(x, main, "_NET_STARTUP_ID") == "corvel-e2e-token_TIME4242", 10,
                   what="the launch's token on the main window")
        self.second_launch(session, {"DESKTOP_STARTUP_ID": "corvel-e2e-startup-id_TIME17"})
        wait_until(lambda: x_text_property(x, main, "_NET_STARTUP_ID") == "corvel-e2e-startup-id_TIME17", 10,
                   what="the next launch's startup id on the main window")
        self.end(session)


# Xwayland is read with the command-line tools: python-xlib keeps what it learns of a server's
# extensions for the whole process, and a second server with other extensions breaks it.
def x_tool(display, *args):
    done = subprocess.run(list(args), env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display},
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
    return done.stdout


def x_windows(display, pid):
    """The X windows that name `pid` as their owner."""
    return x_tool(display, "xdotool", "search", "--pid", str(pid)).split()


def x_size(display, window):
    found = re.search(r"Geometry: (\d+)x(\d+)", x_tool(display, "xdotool", "getwindowgeometry", window))
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def x_text_property(display, window, name):
    found = re.search(r'= "(.*)"', x_tool(display, "xprop", "-id", window, name))
    return found.group(1) if found else None
