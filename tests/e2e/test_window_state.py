"""The main window's place, size and maximized state kept across runs, under a window manager that
frames and maximizes windows (openbox, started here on this file's display and ended by its pid)."""

import json
import subprocess
import time

from Xlib import X, Xatom, protocol

from harness import ShellTest, end_process, shows_page, wait_until

SCREEN = (1920, 1080)
SPLASH = (420, 280)
STATE_FILE = ".config/org.quandor.corvel/.window-state.json"




def record(width, height, x, y, prev_x=0, prev_y=0, maximized=False):
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": prev_x, "prev_y": prev_y,
            "maximized": maximized, "visible": True, "decorated": True, "fullscreen": False}


class WindowStateTest(ShellTest):
    @classmethod
    def setUpClass(cls):
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            from Xlib import display
            probe = display.Display()
            check = probe.intern_atom("_NET_SUPPORTING_WM_CHECK")
            wait_until(lambda: cls.wm.poll() is not None
                       or probe.screen().root.get_full_property(check, Xatom.WINDOW) is not None,
                       20, what="openbox to manage the display")
            probe.close()
            if cls.wm.poll() is not None:
                raise AssertionError(f"openbox ended at once with status {cls.wm.returncode}")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        end_process(cls.wm)

    # -- helpers --------------------------------------------------------------
    def state_file(self, session):
        return session.home / STATE_FILE

    def write_state(self, session, table):
        path = self.state_file(session)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(table, indent=2))

    def saved(self, session):
        return json.loads(self.state_file(session).read_text())

    def frame_extents(self, session, window):
        left, right, top, bottom = session.display.property(window, "_NET_FRAME_EXTENTS")
        return left, right, top, bottom

    def maximized(self, session, window):
        names = session.display.atom_names(window, "_NET_WM_STATE")
        return "_NET_WM_STATE_MAXIMIZED_VERT" in names and "_NET_WM_STATE_MAXIMIZED_HORZ" in names

    def client_message(self, session, window, kind, data):
        """A request to the window manager about `window`, as a pager or the user's own clicks send it."""
        d = session.display
        event = protocol.event.ClientMessage(window=window.xwin, client_type=d.x.intern_atom(kind),
                                             data=(32, data + [0] * (5 - len(data))))
        d.root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        d.x.flush()

    def move_resize(self, session, window, frame_x, frame_y, width, height):
        """Moves the frame's top-left corner to frame_x, frame_y and gives the client area width x height."""
        flags = 1 | (0xF << 8) | (2 << 12)  # north-west gravity, all four values, from the user
        self.client_message(session, window, "_NET_MOVERESIZE_WINDOW", [flags, frame_x, frame_y, width, height])
        left, _, top, _ = self.frame_extents(session, window)
        return wait_until(lambda: self.at(session, window, (frame_x + left, frame_y + top, width, height)), 10,
                          what=f"the main window at {frame_x},{frame_y} sized {width}x{height}")

    def set_maximized(self, session, window, on):
        d = session.display
        self.client_message(session, window, "_NET_WM_STATE",
                            [1 if on else 0, d.x.intern_atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                             d.x.intern_atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2])
        wait_until(lambda: self.maximized(session, window) == on, 10,
                   what="the main window " + ("maximized" if on else "back to normal"))

    def at(self, session, window, rect):
        w = session.current(window)
        return w.geometry == rect and w

    def rect(self, session, window):
        return session.current(window).geometry

    def shown_page(self, session, window, shot):
        """Waits until the screen shows the page across the window's whole client area, and saves it."""
        wait_until(lambda: shows_page(session.display.window_image(session.current(window)), inset=12), 30, step=0.1,
                   what="the backend page across the main window")
        session.display.screenshot(shot)

    def run_until_main(self, session, shot):
        """Starts the shell; checks the loading window; returns the main window once it shows the page."""
        session.start()
        splash = session.loading_window()
        session.display.window_image(splash, "window-state-loading.png")
        self.assertEqual((splash.x, splash.y), ((SCREEN[0] - SPLASH[0]) // 2, (SCREEN[1] - SPLASH[1]) // 2))
        main = session.window(lambda w: w.mapped and w.id != splash.id, 60, "the main window")
        self.shown_page(session, main, shot)
        return main

    def close_main(self, session, main):
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

    # -- cases ----------------------------------------------------------------
    def test_moved_and_resized_main_window_comes_back_there(self):
        session = self.session()
        main = self.run_until_main(session, "window-state-1-first-run.png")
        self.assertEqual(self.rect(session, main)[2:], (1360, 880))
        self.move_resize(session, main, 150, 90, 1000, 700)
        self.shown_page(session, main, "window-state-2-moved.png")
        before = self.rect(session, main)
        left, _, top, _ = self.frame_extents(session, main)
        self.close_main(session, main)

        stored = self.saved(session)
        self.assertEqual(list(stored), ["main"])
        # The outer frame's corner and the client area's size, in that member order.
        self.assertEqual(list(stored["main"].items())[:4],
                         [("width", 1000), ("height", 700), ("x", before[0] - left), ("y", before[1] - top)])
        self.assertFalse(stored["main"]["maximized"])

        main = self.run_until_main(session, "window-state-3-second-run.png")
        self.assertEqual(self.rect(session, main), before)
        self.assertFalse(self.maximized(session, main))
        self.close_main(session, main)
        again = self.saved(session)["main"]
        self.assertEqual([again[k] for k in ("width", "height", "x", "y", "maximized")],
                         [stored["main"][k] for k in ("width", "height", "x", "y", "maximized")])

    def test_maximized_main_window_comes_back_maximized_and_returns_to_its_place(self):
        session = self.session()
        main = self.run_until_main(session, "window-state-max-1-first-run.png")
        self.move_resize(session, main, 240, 130, 1100, 720)
        # The shell has caught up with the new geometry once it has painted the page at that size.
        self.shown_page(session, main, "window-state-max-2-normal.png")
        normal = self.rect(session, main)
        self.set_maximized(session, main, True)
        wait_until(lambda: self.rect(session, main)[2] > 1800, 10, what="the maximized size")
        self.shown_page(session, main, "window-state-max-3-maximized.png")
        self.close_main(session, main)
        stored = self.saved(session)["main"]
        self.assertTrue(stored["maximized"])
        self.assertEqual((stored["width"], stored["height"]), (1100, 720))
        self.assertEqual((stored["prev_x"], stored["prev_y"]), (240, 130))

        # Closed maximized again, it keeps the normal place it came back with.
        main = self.run_until_main(session, "window-state-max-4-second-run.png")
        self.assertTrue(self.maximized(session, main))
        self.assertGreater(self.rect(session, main)[2], 1800)
        self.close_main(session, main)
        again = self.saved(session)["main"]
        self.assertEqual([again[k] for k in ("width", "height", "prev_x", "prev_y", "maximized")],
                         [1100, 720, 240, 130, True])

        main = self.run_until_main(session, "window-state-max-5-third-run.png")
        self.assertTrue(self.maximized(session, main))
        self.set_maximized(session, main, False)
        wait_until(lambda: self.rect(session, main) == normal, 10,
                   what=f"the normal place and size {normal} (now {self.rect(session, main)})")
        self.shown_page(session, main, "window-state-max-6-unmaximized.png")
        self.close_main(session, main)
        self.assertFalse(self.saved(session)["main"]["maximized"])

    def test_position_on_no_attached_monitor_is_centred_and_other_records_are_kept(self):
        session = self.session()
        splash_record = record(420, 280, 5, 5, 1, 1)
        other = record(640, 480, -1500, 40, 7, 7, True)
        self.write_state(session, {"main": record(1000, 700, 2500, 300, 2400, 200),
                                   "splash": splash_record, "settings": other})
        main = self.run_until_main(session, "window-state-off-monitor.png")
        x, y, width, height = self.rect(session, main)
        left, right, top, bottom = self.frame_extents(session, main)
        self.assertEqual((width, height), (1000, 700))
        frame_centre = (x - left + (width + left + right) / 2, y - top + (height + top + bottom) / 2)
        self.assertAlmostEqual(frame_centre[0], SCREEN[0] / 2, delta=16)
        self.assertAlmostEqual(frame_centre[1], SCREEN[1] / 2, delta=16)
        self.close_main(session, main)
        stored = self.saved(session)
        self.assertEqual(stored["splash"], splash_record)
        self.assertEqual(stored["settings"], other)
        self.assertEqual((stored["main"]["width"], stored["main"]["height"]), (1000, 700))

    def test_a_run_the_user_does_not_touch_leaves_the_file_byte_for_byte(self):
        # The restore's own moves reach the shell late (the window shell waits
        # for the frame to settle, and a hidden window is placed only when it
        # is shown): none of them may be taken for the user's.
        cases = [
            ("normal", record(1000, 700, 150, 90, 120, 60), False),
            ("maximized", record(1100, 720, 0, 0, 240, 130, True), False),
            ("maximized, the run ends before the reveal", record(1100, 720, 0, 0, 240, 130, True), True),
            ("normal, the run ends before the reveal", record(1000, 700, 150, 90, 120, 60), True),
        ]
        for what, main_record, before_reveal in cases:
            with self.subTest(what):
                backend_env = {}
                if before_reveal:
                    # The page takes long, so the main window stays hidden
                    # until the reveal's 8 seconds are up.
                    backend_env = {"VELKIN_PAGE_DELAY": "30"}
                session = self.session(backend_env=backend_env)
                page_log = session.root / "page-requests.txt"
                session.env["VELKIN_PAGE_LOG"] = str(page_log)
                self.write_state(session, {"main": main_record, "settings": record(640, 480, 5, 6, 7, 8)})
                original = self.state_file(session).read_bytes()
                if before_reveal:
                    session.start()
                    session.loading_window()
                    # Only the main window asks for the page: it exists, hidden.
                    wait_until(page_log.exists, 60, what="the hidden main window to ask for its page")
                    asked = time.monotonic()
                    time.sleep(1.0)  # longer than the window shell holds a move
                    self.assertEqual([w for w in session.windows() if w.mapped and w.width > 420], [])
                    session.process.terminate()
                    self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
                    self.assertLess(time.monotonic() - asked, 7.0, "the reveal may have come")
                else:
                    main = self.run_until_main(session, f"window-state-untouched-{main_record['maximized']}.png")
                    self.assertEqual(self.maximized(session, main), main_record["maximized"])
                    time.sleep(1.0)  # longer than the window shell holds a move
                    self.close_main(session, main)
                self.assertEqual(self.state_file(session).read_bytes().decode(), original.decode())
