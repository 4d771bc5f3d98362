"""Runs the staged shell for end-to-end tests.

Each Session gets a private HOME and XDG folders and its own copy of the
install folder, runs on the display that with-xvfb started for this file, and
ends only the processes it started, by process id.
"""

import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image
from Xlib import X, Xatom, display as xdisplay, protocol

import ports
from ports import free_port  # noqa: F401  (the tests' own listeners take theirs here)

STAGE = Path(os.environ.get("CORVEL_STAGE", Path(__file__).resolve().parents[2] / "build/linux/stage"))
BUILD = Path(os.environ.get("CORVEL_BUILD", STAGE.parent))
SCREENSHOTS = BUILD / "e2e-screenshots"
TITLE = "檀集"


def wait_until(predicate, timeout, step=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(step)


class Window:
    def __init__(self, xwin, title, x, y, width, height, mapped):
        self.xwin, self.title = xwin, title
        self.x, self.y, self.width, self.height, self.mapped = x, y, width, height, mapped

    @property
    def id(self):
        return self.xwin.id

    @property
    def geometry(self):
        """Its place and size: (x, y, width, height)."""
        return (self.x, self.y, self.width, self.height)

    def __repr__(self):
        return f"<Window {self.id:#x} {self.title!r} {self.width}x{self.height}+{self.x}+{self.y} mapped={self.mapped}>"


class Display:
    """The X display of this test file."""

    def __init__(self):
        self.x = xdisplay.Display()
        self.root = self.x.screen().root
        self.net_wm_name = self.x.intern_atom("_NET_WM_NAME")
        self.utf8 = self.x.intern_atom("UTF8_STRING")
        self.wm_protocols = self.x.intern_atom("WM_PROTOCOLS")
        self.wm_delete = self.x.intern_atom("WM_DELETE_WINDOW")
        self.net_wm_pid = self.x.intern_atom("_NET_WM_PID")

    def windows(self, pid=None):
        """Top-level client windows (those with a title), optionally of one process."""
        found = []
        for child in self.top_levels():
            try:
                name = child.get_full_property(self.net_wm_name, self.utf8)
                if name is None:
                    continue
                if pid is not None:
                    owner = child.get_full_property(self.net_wm_pid, Xatom.CARDINAL)
                    if owner is None or owner.value[0] != pid:
                        continue
                attrs = child.get_attributes()
                geo = child.get_geometry()
                pos = child.translate_coords(self.root, 0, 0)
                title = name.value.decode("utf-8", "replace") if isinstance(name.value, bytes) else str(name.value)
                found.append(Window(child, title, -pos.x, -pos.y, geo.width, geo.height,
                                    attrs.map_state == X.IsViewable))
            except Exception:  # a window that went away while we looked
                continue
        return found

    def titled(self, title):
        """The mapped top-level windows titled `title`."""
        return [w for w in self.windows() if w.title == title and w.mapped]

    def top_levels(self):
        """Client windows: the window manager's list where one runs (it reparents them), else the root's children."""
        clients = self.root.get_full_property(self.x.intern_atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
        if clients is not None:
            return [self.x.create_resource_object("window", wid) for wid in clients.value]
        return self.root.query_tree().children

    def close(self, window):
        """Asks a window to close, as a window manager's close button does."""
        event = protocol.event.ClientMessage(window=window.xwin, client_type=self.wm_protocols,
                                             data=(32, [self.wm_delete, X.CurrentTime, 0, 0, 0]))
        window.xwin.send_event(event)
        self.x.flush()

    def focus(self, window):
        window.xwin.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.flush()

    def unfocus(self):
        self.root.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.flush()

    def screenshot(self, path=None):
        """The whole screen as an RGB image; saved under e2e-screenshots when named."""
        raw = self.root.get_image(0, 0, self.x.screen().width_in_pixels,
                                  self.x.screen().height_in_pixels, X.ZPixmap, 0xFFFFFFFF)
        image = Image.frombytes("RGB", (self.x.screen().width_in_pixels, self.x.screen().height_in_pixels),
                                raw.data, "raw", "BGRX")
        if path:
            save(image, path)
        return image

    def window_image(self, window, name=None):
        """What the screen shows inside a window's rectangle; saved when named."""
        image = self.screenshot().crop((window.x, window.y, window.x + window.width,
                                        window.y + window.height))
        if name:
            save(image, name)
        return image

    def frames_from_map(self, wanted, points, seconds, timeout):
        """What a top-level window shows from the moment the X server maps it
        (the root's MapNotify), without a window manager: a picture of its
        rectangle taken at once, then its pixels at `points` (window
        coordinates) read back to back for `seconds`, one list per reading.
        `wanted(width, height)` picks the window."""
        watch = xdisplay.Display()
        try:
            root = watch.screen().root
            rect = wait_for_map(watch, wanted, timeout)
            raw = root.get_image(*rect, X.ZPixmap, 0xFFFFFFFF)
            first = Image.frombytes("RGB", rect[2:], raw.data, "raw", "BGRX")
            readings, end = [], time.monotonic() + seconds
            while time.monotonic() < end:
                reading = []
                for x, y in points:
                    data = root.get_image(rect[0] + x, rect[1] + y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
                    reading.append((data[2], data[1], data[0]))
                readings.append(reading)
            return first, readings
        finally:
            watch.close()

    def property(self, window, name, kind=X.AnyPropertyType):
        """The value of a window property by atom name, or None."""
        value = window.xwin.get_full_property(self.x.intern_atom(name), kind)
        return None if value is None else value.value

    def atom_names(self, window, name):
        return [self.x.get_atom_name(atom) for atom in self.property(window, name) or []]

    def move(self, window, x, y):
        """Places a window, as a window manager would; there is none here."""
        window.xwin.configure(x=x, y=y)
        self.x.sync()

    def pixel(self, x, y):
        raw = self.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        b, g, r = raw.data[0], raw.data[1], raw.data[2]
        return (r, g, b)


def save(image, name, folder=SCREENSHOTS):
    """Keeps a screenshot under `folder` (the Wine tests name their build's)."""
    folder.mkdir(parents=True, exist_ok=True)
    image.save(folder / name)
    return image


def close_to(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def pixels_near(image, colour, box=None, tolerance=6):
    """The points of `image` (inside `box`, left-top-right-bottom) whose colour is close to `colour`."""
    left, top, right, bottom = box or (0, 0, image.width, image.height)
    data = image.load()
    return [(x, y) for y in range(top, bottom) for x in range(left, right)
            if close_to(data[x, y], colour, tolerance)]


def pixels_where(image, test, box=None):
    left, top, right, bottom = box or (0, 0, image.width, image.height)
    data = image.load()
    return [(x, y) for y in range(top, bottom) for x in range(left, right) if test(data[x, y])]


def bounds(points):
    """Left, top, right, bottom (exclusive) of a set of points."""
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def dark(colour, limit=120):
    return max(colour) < limit


def is_logo_teal(colour):
    """On the logo's #0F5E66..#052B30 gradient: little red, blue a little above green."""
    r, g, b = colour
    return r <= 20 and 38 <= g <= 100 and 42 <= b <= 108 and b >= g


def is_message_ink(colour):
    """The page's own text colour #1d1d1f and its antialiased edges: near black and neutral.
    The logo's dark teal and the grey hint do not qualify."""
    return max(colour) < 70 and max(colour) - min(colour) < 12


BACKEND_PAGE = hex_colour("#2a6f4e")  # the stand-in's start page


def shows_page(image, inset=10):
    """True when the four corners of `image` (inset a little) show the stand-in's start page."""
    w, h = image.size
    points = [(inset, inset), (w - 1 - inset, inset), (inset, h - 1 - inset), (w - 1 - inset, h - 1 - inset)]
    return all(close_to(image.getpixel(p), BACKEND_PAGE, 3) for p in points)


LIGHT_BACKGROUND = hex_colour("#f5f5f7")
LIGHT_ARC = hex_colour("#4a7a1f")


def file_text(path):
    """The text of a file a program writes (its standard error, say); empty
    until the file is there."""
    path = Path(path)
    return path.read_text("utf-8", "replace") if path.exists() else ""


def lines_starting(text, prefix):
    return [line for line in text.splitlines() if line.startswith(prefix)]


def health_ok(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"GET /health HTTP/1.0\r\n\r\n")
            return b" 200 " in s.recv(200)
    except OSError:
        return False


def end_process(process, grace=10):
    """Ends a helper process this test started: asked first, killed after `grace` seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


class Session:
    """One run of the shell in a private install folder and home."""

    def __init__(self, test, layout="flat", backend_env=None, env=None, keep_backend=True, fresh_home=False):
        self.test = test
        self.root = Path(tempfile.mkdtemp(prefix="corvel-e2e-"))
        self.home = self.root / "home"
        self.install = self.root / "install dir"  # a blank in the path, on purpose
        for sub in ("home", "home/.config", "home/.local/share", "home/.cache", "runtime"):
            (self.root / sub).mkdir(parents=True, exist_ok=True)
        os.chmod(self.root / "runtime", 0o700)
        self.install.mkdir()
        shutil.copy2(STAGE / "Corvel", self.install / "Corvel")
        shutil.copy2(STAGE / "corvel-watchdog", self.install / "corvel-watchdog")
        if keep_backend:
            backend = self.install / "backend"
            if layout == "nested":
                backend = backend / "velkin-backend"
            backend.mkdir(parents=True)
            shutil.copy2(STAGE / "backend/velkin-backend", backend / "velkin-backend")
            self.backend_path = backend / "velkin-backend"
        self.record = self.root / "backend-record.json"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": os.environ["DISPLAY"],
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "LANG": "C.UTF-8",
            "VELKIN_RECORD": str(self.record),
            "NO_AT_BRIDGE": "1",
        }
        # The D-Bus session with-xvfb made; without it GTK autolaunches a bus
        # of its own that outlives the test.
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        # A sanitizer build reads its options (suppressions, where reports go)
        # from these.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.env.update(backend_env or {})
        self.env.update(env or {})
        # The shell's ports are this session's own (see ports.py): a block the
        # configuration points at, or, for a home without one, the shell's
        # default range, which such sessions take in turns.
        self.ports = ports.lease_default() if fresh_home else ports.lease()
        if not fresh_home:
            self.write_backend_config(json.dumps({"desktop_port": self.ports.first}))
        self.stderr_path = self.root / "stderr.txt"
        self.process = None
        self.backend_path = getattr(self, "backend_path", None)
        self.display = Display()
        test.addCleanup(self.cleanup)

    # -- running -------------------------------------------------------------
    def start(self, cwd=None, as_user=None):
        """Starts the shell; with `as_user` (run as root) as that ordinary user, who then owns
        the session's folders: root writes anywhere, so some faults only show for a user."""
        if getattr(self, "stderr", None):  # a restart in the same session
            self.stderr.close()
        self.stderr = open(self.stderr_path, "wb")
        command = [str(self.install / "Corvel")]
        if as_user:
            user = pwd.getpwnam(as_user)
            subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", str(self.root)], check=True)
            os.chmod(self.root, 0o755)
            command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                       "--inh-caps=-all"] + command
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=self.env,
                                        cwd=str(cwd or self.root), stdin=subprocess.DEVNULL,
                                        stdout=self.stderr, stderr=self.stderr)
        return self

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"Corvel still running after {timeout} s; stderr:\n{self.stderr_text()}")

    def stderr_text(self):
        return file_text(self.stderr_path)

    def exit_status(self):
        return self.process.poll()

    def stderr_lines(self):
        return self.stderr_text().splitlines()

    def corvel_lines(self):
        return lines_starting(self.stderr_text(), "[corvel]")

    def backend_pids(self):
        """The backend's pid and its grandchild's, as far as its record tells."""
        if not self.record.exists():
            return []
        record = json.loads(self.record.read_text())
        return [pid for pid in (record.get("pid"), record.get("grandchild_pid")) if pid]

    def backend_record(self, timeout=30):
        wait_until(lambda: self.record.exists(), timeout, what="the backend's record")
        return json.loads(self.record.read_text())

    # -- windows -------------------------------------------------------------
    def windows(self):
        return self.display.windows(self.process.pid) if self.process else []

    def current(self, window):
        """The window as the display has it now."""
        return next(w for w in self.windows() if w.id == window.id)

    def window(self, predicate, timeout, what):
        try:
            return wait_until(lambda: next((w for w in self.windows() if predicate(w)), None), timeout,
                              what=what)
        except AssertionError as missing:
            # What the shell said, and which of its windows there were, tell why.
            raise AssertionError(f"{missing}; the shell's windows: {self.windows()}; exit status: "
                                 f"{self.exit_status()}; stderr:\n{self.stderr_text()[-4000:]}") from None

    def loading_window(self, timeout=20):
        return self.window(lambda w: w.mapped and (w.width, w.height) == (420, 280), timeout,
                           "the loading window")

    def main_window(self, timeout=30):
        return self.window(lambda w: w.mapped and w.width > 420, timeout, "the main window")

    # -- config files ----------------------------------------------------------
    @property
    def backend_config(self):
        return self.home / ".velkin" / "config.json"

    def write_backend_config(self, text):
        self.backend_config.parent.mkdir(parents=True, exist_ok=True)
        self.backend_config.write_text(text)

    # -- teardown ---------------------------------------------------------------
    def cleanup(self):
        pids = []
        if self.record.exists():
            try:
                record = json.loads(self.record.read_text())
                pids += [record.get("pid"), record.get("grandchild_pid")]
            except ValueError:
                pass
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in pids:
            if pid and alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if getattr(self, "stderr", None):
            self.stderr.close()
        self.display.x.close()
        shutil.rmtree(self.root, ignore_errors=True)
        self.ports.release()


def wait_for_map(watch, wanted, timeout, start=None):
    """The rectangle (x, y, width, height) of the first top-level window that
    the X server maps and `wanted(width, height)` picks, seen through `watch`,
    a display connection of the caller's own, from the root's MapNotify.
    `start`, when given, starts the program once the map can no longer be
    missed."""
    root = watch.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    watch.sync()
    if start:
        start()
    deadline = time.monotonic() + timeout
    while True:
        if time.monotonic() > deadline:
            raise AssertionError(f"no wanted window was mapped within {timeout} s")
        if not watch.pending_events():
            time.sleep(0.001)
            continue
        event = watch.next_event()
        if event.type != X.MapNotify:
            continue
        geometry = event.window.get_geometry()
        if wanted(geometry.width, geometry.height):
            return (geometry.x, geometry.y, geometry.width, geometry.height)


def burst_from_map(wanted, seconds, timeout, start=None):
    """Pictures of a top-level window's whole rectangle, taken back to back (a
    few milliseconds apart) from the moment the X server maps it (the root's
    MapNotify; there is no window manager) for `seconds`: a list of (seconds
    since the map, RGB image). `wanted(width, height)` picks the window;
    `start` starts the program that maps it, once the watch is on."""
    watch = xdisplay.Display()
    try:
        root = watch.screen().root
        rect = wait_for_map(watch, wanted, timeout, start)
        mapped = time.monotonic()
        frames = []
        while time.monotonic() - mapped < seconds:
            raw = root.get_image(*rect, X.ZPixmap, 0xFFFFFFFF)
            frames.append((time.monotonic() - mapped, Image.frombytes("RGB", rect[2:], raw.data, "raw", "BGRX")))
        return frames
    finally:
        watch.close()


class ShellTest(unittest.TestCase):
    def session(self, **kwargs):
        return Session(self, **kwargs)

    def revealed_main_window(self, session, timeout=60):
        """The main window once it shows the stand-in's page."""
        window = session.main_window(timeout=timeout)
        wait_until(lambda: shows_page(session.display.window_image(window)), 30, step=0.1,
                   what="the backend page in the main window")
        return window

    def assert_error_page(self, session, window, shot):
        """The loading page replaced by a message: centred dark text, no logo, no ring."""
        def message_shown():
            image = session.display.window_image(window)
            # A window not yet repainted where it was moved shows the black
            # root, which would pass for a screenful of ink: the page's own
            # background must fill the corners and the ink stay text-sized.
            corners = [(3, 3), (image.width - 4, 3), (3, image.height - 4), (image.width - 4, image.height - 4)]
            painted = all(close_to(image.getpixel(at), LIGHT_BACKGROUND, 2) for at in corners)
            ink = len(pixels_where(image, is_message_ink))
            shown = (painted and not pixels_where(image, is_logo_teal)
                     and not pixels_near(image, LIGHT_ARC, tolerance=10)
                     and 150 < ink < image.width * image.height // 8)
            return image if shown else None
        # The picture that showed the message is the one checked: the window
        # closes by itself a few seconds later, sooner than a loaded machine
        # may take to grab the screen twice.
        image = wait_until(message_shown, 30, step=0.1, what="the error message in the loading window")
        save(image, shot)
        left, top, right, bottom = bounds(pixels_where(image, is_message_ink))
        self.assertAlmostEqual((left + right) / 2, image.width / 2, delta=12)
        self.assertAlmostEqual((top + bottom) / 2, image.height / 2, delta=30)
