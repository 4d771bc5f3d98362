"""One running instance per user: a second launch hands over to the running
shell, exits 0 without a window or a backend of its own, and the running
shell brings its window forward."""

import fcntl
import json
import os
import socket
import subprocess
import time

from harness import ShellTest, is_logo_teal, pixels_where, shows_page, wait_until





class SingleInstanceTest(ShellTest):
    # -- helpers ----------------------------------------------------------------
    def session(self, **kwargs):
        s = super().session(**kwargs)
        s.launch_log = s.root / "backend-launches.txt"
        s.env["VELKIN_LAUNCH_LOG"] = str(s.launch_log)
        return s

    def backend_launches(self, s):
        return s.launch_log.read_text().split() if s.launch_log.exists() else []

    def launch(self, s, args=(), cwd=None):
        """Another launch of the same install by the same user."""
        out = open(s.root / f"launch-{time.monotonic_ns()}.txt", "wb")
        self.addCleanup(out.close)
        process = subprocess.Popen([str(s.install / "Corvel"), *args], env=s.env, cwd=str(cwd or s.root),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        process.output = out.name
        return process

    def assert_handed_over(self, s, process, timeout=60):
        """The launch ends with 0, and no window of its own appears while it runs."""
        deadline = time.monotonic() + timeout
        while process.poll() is None:
            self.assertEqual(s.display.windows(process.pid), [], "the second launch opened the display")
            if time.monotonic() > deadline:
                raise AssertionError(f"the second launch still runs after {timeout} s")
            time.sleep(0.02)
        with open(process.output, "rb") as f:
            self.assertEqual(process.returncode, 0, f.read().decode("utf-8", "replace"))

    def minimise(self, s, window):
        """Iconifies a window as a window manager would (there is none here):
        unmapped, with WM_STATE iconic."""
        wm_state = s.display.x.intern_atom("WM_STATE")
        window.xwin.change_property(wm_state, wm_state, 32, [3, 0])
        window.xwin.unmap()
        s.display.x.sync()
        wait_until(lambda: not s.current(window).mapped, 10, what="the window to be minimised")

    def focused_id(self, s):
        focus = s.display.x.get_input_focus().focus
        return focus.id if hasattr(focus, "id") else focus

    def wait_focused_and_mapped(self, s, window, what):
        wait_until(lambda: s.current(window).mapped and self.focused_id(s) == window.id, 20,
                   what=f"{what} to be restored and focused")

    def painted_loading_window(self, s):
        splash = s.loading_window()
        wait_until(lambda: pixels_where(s.display.window_image(splash), is_logo_teal), 30, step=0.1,
                   what="the loading page to paint")
        return splash

    def wait_backends(self, s, count):
        wait_until(lambda: len(self.backend_launches(s)) >= count, 30, what=f"{count} backend launch(es)")

    # -- while loading -------------------------------------------------------------
    def test_second_launch_while_loading_brings_the_loading_window_forward(self):
        s = self.session(backend_env={"VELKIN_SLOW_START": "60"}).start()
        splash = self.painted_loading_window(s)
        self.wait_backends(s, 1)
        self.minimise(s, splash)
        s.display.unfocus()

        second = self.launch(s, args=["--flag", "a|b", "檀集"], cwd=s.home)
        self.assert_handed_over(s, second)
        self.wait_focused_and_mapped(s, splash, "the loading window")
        s.display.window_image(s.current(splash), "single_instance-1-loading-forward.png")
        self.assertTrue(pixels_where(s.display.window_image(s.current(splash)), is_logo_teal))
        self.assertEqual(len(self.backend_launches(s)), 1, "the second launch started a backend")
        self.assertEqual([w.id for w in s.windows() if w.mapped], [splash.id])
        self.assertIsNone(s.exit_status())

    # -- after the reveal --------------------------------------------------------------
    def test_minimised_main_window_is_restored_and_focused(self):
        s = self.session().start()
        main = self.revealed_main_window(s)
        self.minimise(s, main)
        s.display.unfocus()

        self.assert_handed_over(s, self.launch(s))
        self.wait_focused_and_mapped(s, main, "the main window")
        wait_until(lambda: shows_page(s.display.window_image(s.current(main))), 20, step=0.1,
                   what="the page in the restored main window")
        s.display.window_image(s.current(main), "single_instance-2-main-restored.png")
        self.assertEqual(len(self.backend_launches(s)), 1)

    # -- main window created but not yet revealed --------------------------------------
    def test_hidden_main_window_is_not_shown_and_the_loading_window_stays_back(self):
        # The page takes long to come, so the main window stays hidden until
        # the reveal's 8 seconds are up.
        s = self.session(backend_env={"VELKIN_PAGE_DELAY": "30"})
        page_requests = s.root / "page-requests.txt"
        s.env["VELKIN_PAGE_LOG"] = str(page_requests)
        s.start()
        splash = self.painted_loading_window(s)
        # Only the main window asks for the backend's page.
        wait_until(page_requests.exists, 60, what="the hidden main window to ask for its page")
        asked = time.monotonic()
        self.minimise(s, splash)
        s.display.unfocus()

        self.assert_handed_over(s, self.launch(s))
        # The launch ended once the running shell had handled its message;
        # give the display a moment to show any effect of that.
        time.sleep(1.0)
        s.display.x.sync()
        s.display.screenshot("single_instance-3-hidden-main-nothing-shown.png")
        self.assertLess(time.monotonic() - asked, 7.0, "the reveal may have come: too late to check")
        self.assertFalse(s.current(splash).mapped, "the loading window was brought forward")
        self.assertNotEqual(self.focused_id(s), splash.id)
        self.assertEqual([w for w in s.windows() if w.mapped], [], "a window was shown")
        # The reveal still comes in its own time.
        s.main_window(timeout=60)

    # -- many at once ------------------------------------------------------------------
    def test_twenty_launches_at_the_same_moment_leave_one_instance_and_one_backend(self):
        s = self.session()
        gate = s.root / "gate"
        os.mkfifo(gate)
        # Held open both ways, so that a launch reaching the gate late finds
        # its line still there rather than a gate without a writer.
        gate_fd = os.open(gate, os.O_RDWR)
        self.addCleanup(os.close, gate_fd)
        corvel = str(s.install / "Corvel")
        processes = []
        for _ in range(20):
            # Each waits at the gate for its line, then becomes the shell itself.
            p = subprocess.Popen(["/bin/sh", "-c", 'read _ < "$1"; exec "$2" < /dev/null', "gate", str(gate),
                                  corvel], env=s.env, cwd=str(s.root), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(p)
            self.addCleanup(lambda p=p: p.poll() is None and (p.kill(), p.wait()))

        def at_gate(p):
            try:
                return os.readlink(f"/proc/{p.pid}/fd/0") == str(gate)
            except OSError:
                return False
        wait_until(lambda: all(at_gate(p) for p in processes), 60, what="all twenty at the gate")
        # One line each, in one write: all twenty go at once.
        os.write(gate_fd, b"\n" * 20)

        wait_until(lambda: sum(p.poll() is not None for p in processes) >= 19, 180, step=0.1,
                   what="nineteen of the twenty launches to end")
        running = [p for p in processes if p.poll() is None]
        ended = [p for p in processes if p.poll() is not None]
        self.assertEqual(len(running), 1)
        self.assertEqual([p.returncode for p in ended], [0] * 19)
        s.process = running[0]
        self.revealed_main_window(s)
        self.assertEqual(len(self.backend_launches(s)), 1)
        self.assertEqual(len([w for w in s.windows() if w.mapped]), 1)

    # -- after the end ---------------------------------------------------------------
    def test_launch_right_after_the_first_instance_ended_starts_normally(self):
        s = self.session().start()
        main = self.revealed_main_window(s)
        s.display.close(main)
        self.assertEqual(s.wait_exit(30), 0)

        s.stderr.close()
        s.start()
        self.revealed_main_window(s)
        self.assertEqual(len(self.backend_launches(s)), 2)

    # -- a client that says nothing ------------------------------------------------------
    def test_silent_client_does_not_hold_up_the_running_instance(self):
        s = self.session(backend_env={"VELKIN_SLOW_START": "4"}).start()
        endpoint = s.root / "runtime" / "org.quandor.corvel-sic"
        wait_until(endpoint.exists, 30, step=0.01, what="the instance's socket")
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(silent.close)
        silent.connect(str(endpoint))

        splash = self.painted_loading_window(s)
        s.display.unfocus()
        self.assert_handed_over(s, self.launch(s))
        self.wait_focused_and_mapped(s, splash, "the loading window")
        self.revealed_main_window(s)
        # The silent client is let go in the end, with no answer.
        silent.settimeout(10)
        self.assertEqual(silent.recv(16), b"")
        self.assertEqual(len(self.backend_launches(s)), 1)

    # -- many clients that say nothing -------------------------------------------------
    def test_two_hundred_silent_connections_do_not_make_the_next_launch_a_second_instance(self):
        s = self.session().start()
        main = self.revealed_main_window(s)
        self.minimise(s, main)
        s.display.unfocus()
        endpoint = s.root / "runtime" / "org.quandor.corvel-sic"
        # A same-user program opens 200 connections and says nothing; when the
        # backlog is full it tries again for a moment. The launch comes at once.
        held = 0
        until = time.monotonic() + 0.5
        while held < 200 and time.monotonic() < until:
            silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            silent.setblocking(False)
            try:
                silent.connect(str(endpoint))
                self.addCleanup(silent.close)
                held += 1
            except BlockingIOError:
                silent.close()
                time.sleep(0.001)
        self.assertGreater(held, 150)

        self.assert_handed_over(s, self.launch(s))
        self.wait_focused_and_mapped(s, main, "the main window")
        self.assertEqual(len(self.backend_launches(s)), 1)
        self.assertEqual([w.id for w in s.windows() if w.mapped], [main.id])

    def test_a_launch_that_a_live_instance_cannot_take_ends_with_status_0_and_starts_nothing(self):
        # A live instance as the launch sees it: the mark locked and the
        # socket listening, but its backlog full and nothing ever accepted.
        s = self.session()
        runtime = s.root / "runtime"
        mark = open(runtime / "org.quandor.corvel-sim", "w")
        self.addCleanup(mark.close)
        fcntl.flock(mark, fcntl.LOCK_EX | fcntl.LOCK_NB)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(str(runtime / "org.quandor.corvel-sic"))
        listener.listen(0)
        for _ in range(8):
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(filler.close)
            filler.setblocking(False)
            try:
                filler.connect(str(runtime / "org.quandor.corvel-sic"))
            except BlockingIOError:
                pass

        launch = self.launch(s)
        self.assert_handed_over(s, launch, timeout=30)
        with open(launch.output, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual([l for l in lines if l.startswith("[corvel]")],
                         ["[corvel] this launch ends without being handed over: "
                          "the running instance did not take the launch message in time"])
        self.assertEqual(self.backend_launches(s), [])

    # -- the running instance's files ------------------------------------------------------
    def test_second_launch_leaves_the_running_instances_window_state_file_byte_for_byte(self):
        s = self.session()
        state = s.home / ".config/org.quandor.corvel/.window-state.json"
        state.parent.mkdir(parents=True, exist_ok=True)
        # Not the layout the shell writes: any save would show.
        record = {"width": 1000, "height": 700, "x": 150, "y": 90, "prev_x": 120, "prev_y": 60,
                  "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        original = json.dumps({"main": record, "settings": record}, separators=(",", ":")).encode()
        state.write_bytes(original)
        s.start()
        self.revealed_main_window(s)
        for args in ([], ["--flag"]):
            self.assert_handed_over(s, self.launch(s, args=args))
            self.assertEqual(state.read_bytes(), original)
        self.assertIsNone(s.exit_status())
