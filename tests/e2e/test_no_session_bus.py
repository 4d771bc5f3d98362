"""Starts where no D-Bus session bus runs (none named in the environment, none in
$XDG_RUNTIME_DIR), as over ssh -X or from a plain X session, with and without proxy variables:
every start shows the backend's page in the main window, the log says once what the run goes
without, the backend gets the environment the shell was started with, and when the run ends
nothing that carries the run's environment is left, no bus launched for it above all. With the
session bus with-xvfb makes, the same starts work as ever and the log says nothing of a bus."""

import os
import signal
import uuid
from pathlib import Path

from harness import ShellTest, alive, wait_until

STARTS = 10
# A loopback port nothing listens on: the backend's own pages must go direct.
PROXIES = {"http_proxy": "http://127.0.0.1:9", "https_proxy": "http://127.0.0.1:9",
           "all_proxy": "socks://127.0.0.1:9"}
NO_BUS_LINE = "no D-Bus session bus"
MARK = "CORVEL_E2E_RUN"

CASES = [
    # name, with the session bus, proxy variables
    ("no_bus_proxies", False, True),
    ("no_bus", False, False),
    ("bus_proxies", True, True),
    ("bus", True, False),
]


def carrying(marker):
    """Live processes whose environment holds `marker`: everything one run started, and what
    those started in turn (a bus launched for it among them), whoever their parent is now."""
    wanted = f"{MARK}={marker}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environment = (entry / "environ").read_bytes().split(b"\0")
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if wanted in environment and alive(int(entry.name)):
            found.append((int(entry.name), command.strip()))
    return found


def environment_of(pid):
    entries = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    return dict(entry.decode("utf-8", "replace").split("=", 1) for entry in entries if b"=" in entry)


class NoSessionBusTest(ShellTest):
    def end_leftovers(self, marker):
        """Ends, by pid, what a run left behind; only processes that carry its marker."""
        for pid, _ in carrying(marker):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def start_once(self, name, bus, proxies, number):
        marker = uuid.uuid4().hex
        session = self.session(env={MARK: marker, **(PROXIES if proxies else {})})
        self.addCleanup(self.end_leftovers, marker)
        if not bus:
            # The harness hands the shell with-xvfb's bus; this run has none, and its
            # private runtime folder holds no `bus`. A user's session has no NO_AT_BRIDGE
            # either: the accessibility bridge looks for the bus too.
            session.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            session.env.pop("NO_AT_BRIDGE", None)
            self.assertFalse(Path(session.env["XDG_RUNTIME_DIR"], "bus").exists())
        session.start()
        main = self.revealed_main_window(session, timeout=30)
        if number == 0:
            session.display.window_image(main, f"no_session_bus-{name}.png")

        backend = environment_of(session.backend_record()["pid"])
        for variable in ("DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"):
            self.assertEqual(backend.get(variable), session.env.get(variable), variable)
        for variable, value in (PROXIES if proxies else {}).items():
            self.assertEqual(backend.get(variable), value, variable)

        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        try:
            wait_until(lambda: not carrying(marker), 10, what="the run's processes to end")
        except AssertionError:
            self.fail(f"left running after the run: {carrying(marker)}")

        log = (session.home / ".local/state/org.quandor.corvel/logs/corvel.log").read_text("utf-8")
        said = [line for line in log.splitlines() if NO_BUS_LINE in line]
        self.assertEqual(len(said), 0 if bus else 1, log)
        self.assertEqual(session.corvel_lines(), [], session.stderr_text())

    def test_every_start_reaches_the_main_window(self):
        for name, bus, proxies in CASES:
            for number in range(STARTS):
                with self.subTest(case=name, start=number):
                    try:
                        self.start_once(name, bus, proxies, number)
                    finally:
                        self.doCleanups()  # the next start has the screen to itself
