"""Start-up outcomes of the real binary: success, each failure, and each way a run ends."""

import json
import os
import time

from PIL import ImageChops

from harness import (BACKEND_PAGE, ShellTest, alive, close_to, free_port, health_ok, is_logo_teal, pixels_where,
                     save, shows_page, wait_until)

MAIN_SIZE = (1360, 880)
SCREEN = (1920, 1080)
NOT_FOUND = "安裝不完整：找不到後端程式（backend/velkin-backend）。請重新安裝。"
LAUNCH_FAILED = "後端啟動失敗："




class StartupTest(ShellTest):
    # -- helpers --------------------------------------------------------------
    def assert_loading_window_gone(self, session):
        wait_until(lambda: not [w for w in session.windows() if (w.width, w.height) == (420, 280)], 10,
                   what="the loading window to go")

    def assert_no_error_line(self, session):
        self.assertEqual(session.corvel_lines(), [], session.stderr_text())

    def assert_port_recorded(self, session, record):
        config = json.loads(session.backend_config.read_text())
        self.assertEqual(record["argv"][1:], [str(config["desktop_port"])])
        return config

    # -- success ----------------------------------------------------------------
    def test_success_shows_backend_page_in_main_window(self):
        session = self.session(backend_env={"VELKIN_SLOW_START": "3"}, fresh_home=True)
        elsewhere = session.root / "elsewhere"
        elsewhere.mkdir()
        session.start(cwd=elsewhere)

        splash = session.loading_window()
        self.assertEqual([w.id for w in session.windows() if w.mapped], [splash.id],
                         "another window is mapped next to the loading window")
        wait_until(lambda: pixels_where(session.display.window_image(splash), is_logo_teal), 30, step=0.1,
                   what="the loading page to paint")
        session.display.window_image(splash, "startup-success-1-loading.png")

        main = self.revealed_main_window(session)
        self.assert_loading_window_gone(session)
        session.display.screenshot("startup-success-2-main.png")
        self.assertEqual((main.width, main.height), MAIN_SIZE)
        self.assertEqual((main.x, main.y), ((SCREEN[0] - MAIN_SIZE[0]) // 2, (SCREEN[1] - MAIN_SIZE[1]) // 2))

        record = session.backend_record()
        self.assertEqual(record["argv"][0], str(session.backend_path))
        self.assertEqual(len(record["argv"]), 2)
        config = self.assert_port_recorded(session, record)
        self.assertEqual(record["cwd"], str(session.backend_path.parent))
        self.assertEqual(list(config), ["desktop_port"])  # the file did not exist before
        self.assertNotEqual(str(elsewhere), str(session.backend_path.parent))
        self.assert_no_error_line(session)
        # The backend writes to the stream it inherited from the shell.
        self.assertIn(f"velkin-backend listening on 127.0.0.1:{config['desktop_port']}", session.stderr_text())
        # The web view keeps its data in the folders named after the identifier.
        self.assertTrue((session.home / ".local/share/org.quandor.corvel").is_dir())
        self.assertFalse((session.home / ".local/share/Corvel").exists())

    def test_main_window_shows_its_page_from_its_first_frame(self):
        session = self.session(backend_env={"VELKIN_SLOW_START": "2"}).start()
        session.loading_window()
        # A web view that draws only once on screen would leave the window
        # empty for its first frames, a tenth of a second of them. The points
        # are the main window's corners, outside the loading window.
        w, h = MAIN_SIZE
        corners = [(10, 10), (w - 11, 10), (10, h - 11), (w - 11, h - 11)]
        first, readings = session.display.frames_from_map(lambda width, height: width > 420, corners, 0.3,
                                                          timeout=30)
        save(first, "startup-reveal-1-first-frame.png")
        self.assertTrue(shows_page(first), "the first frame is not the page")
        self.assertGreaterEqual(len(readings), 10)
        empty = [colours for colours in readings if not all(close_to(c, BACKEND_PAGE, 3) for c in colours)]
        self.assertEqual(empty, [], f"readings without the page, of {len(readings)}")
        # The first frame is the page as it stays, not an earlier state of it.
        settled = session.display.window_image(self.revealed_main_window(session), "startup-reveal-2-settled.png")
        self.assertEqual(first.size, settled.size)
        largest = max(high for _, high in ImageChops.difference(first, settled).getextrema())
        self.assertLessEqual(largest, 8, "the first frame has pixels that the page does not show")

    def test_nested_backend_layout(self):
        session = self.session(layout="nested").start()
        self.revealed_main_window(session)
        session.display.screenshot("startup-nested-main.png")
        record = session.backend_record()
        self.assertEqual(record["argv"][0], str(session.install / "backend/velkin-backend/velkin-backend"))
        self.assertEqual(record["cwd"], str(session.install / "backend/velkin-backend"))
        self.assert_no_error_line(session)

    def test_stored_port_is_reused_when_free(self):
        port = free_port()
        session = self.session()
        session.write_backend_config(json.dumps({"theme": "dark", "desktop_port": port}))
        session.start()
        record = session.backend_record()
        self.assertEqual(record["argv"][1:], [str(port)])
        self.revealed_main_window(session)
        config = json.loads(session.backend_config.read_text())
        self.assertEqual(config, {"theme": "dark", "desktop_port": port})

    # -- failures before a backend runs ------------------------------------------
    def test_failures_before_launch_are_shown_then_end_with_status_1(self):
        """A missing backend and one that is not executable, side by side on one display."""
        missing = self.session(keep_backend=False)
        unlaunchable = self.session()
        os.chmod(unlaunchable.backend_path, 0o644)
        cases = [("missing", missing, lambda line: line == f"[corvel] {NOT_FOUND}"),
                 ("not_executable", unlaunchable,
                  lambda line: line.startswith(f"[corvel] {LAUNCH_FAILED}") and line.endswith("(os error 13)"))]
        for _, session, _ in cases:
            session.start()
        for i, (_, session, _) in enumerate(cases):
            # Both loading windows open in the middle; set them apart.
            window = session.loading_window()
            session.display.move(window, 200 + i * 800, 400)
        for i, (name, session, expected) in enumerate(cases):
            with self.subTest(name):
                window = session.loading_window()
                self.assertEqual((window.x, window.y), (200 + i * 800, 400))
                line = wait_until(lambda: next(iter(session.corvel_lines()), None), 20, what="the [corvel] line")
                self.assertTrue(expected(line), line)
                self.assertEqual(len(session.corvel_lines()), 1, session.stderr_text())
                self.assert_error_page(session, window, f"startup-error-{name}.png")
        for name, session, _ in cases:
            with self.subTest(name):
                status = session.wait_exit(60)
                elapsed = time.monotonic() - session.started
                self.assertEqual(status, 1)
                self.assertGreaterEqual(elapsed, 13)
                self.assertLessEqual(elapsed, 25)
                self.assertFalse(session.record.exists(), "a backend was started")

    # -- ends of a run ---------------------------------------------------------------
    def test_closing_main_window_ends_run_and_backend_tree(self):
        session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1"}).start()
        main = self.revealed_main_window(session)
        record = session.backend_record()
        pids = [record["pid"], record["grandchild_pid"]]
        self.assertTrue(all(alive(pid) for pid in pids), pids)

        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0)
        for pid in pids:
            wait_until(lambda: not alive(pid), 10, what=f"process {pid} to end")
        self.assert_port_recorded(session, record)
        self.assert_no_error_line(session)

    def test_closing_loading_window_during_probe_ends_run(self):
        session = self.session(backend_env={"VELKIN_NEVER_READY": "1"}).start()
        splash = session.loading_window()
        record = session.backend_record()
        self.assertTrue(alive(record["pid"]))
        time.sleep(1)  # the probe is under way
        session.display.close(splash)
        self.assertEqual(session.wait_exit(10), 0)
        wait_until(lambda: not alive(record["pid"]), 10, what="the backend to end")
        self.assert_no_error_line(session)

    def test_page_slower_than_fallback_is_revealed_at_8_seconds(self):
        session = self.session(backend_env={"VELKIN_PAGE_DELAY": "12"}).start()
        splash = session.loading_window()
        port = int(session.backend_record()["argv"][1])
        wait_until(lambda: health_ok(port), 30, step=0.02, what="the backend to be ready")
        ready = time.monotonic()

        main = wait_until(lambda: next((w for w in session.windows() if w.mapped and w.width > 420), None), 30,
                          step=0.02, what="the main window")
        revealed = time.monotonic() - ready
        wait_until(lambda: not [w for w in session.windows() if w.id == splash.id], 5, step=0.02,
                   what="the loading window to go")
        closed = time.monotonic() - ready
        # Whatever the web view shows by now; the loading page is gone from the
        # screen. Xvfb keeps a closed window's pixels until the one above it
        # paints, which a busy machine may take a moment for.
        wait_until(lambda: not pixels_where(session.display.screenshot(), is_logo_teal, (750, 400, 1170, 680)),
                   5, step=0.1, what="the loading page to leave the screen")
        session.display.screenshot("startup-page_delay-1-revealed.png")
        self.assertGreaterEqual(revealed, 7)
        self.assertLessEqual(revealed, 11)
        self.assertLessEqual(closed, 11)
        self.assertFalse(shows_page(session.display.window_image(main)), "the page came early")

        wait_until(lambda: shows_page(session.display.window_image(main)), 30, step=0.1,
                   what="the delayed page")
        session.display.screenshot("startup-page_delay-2-page.png")
        self.assert_no_error_line(session)


if __name__ == "__main__":
    import unittest
    unittest.main()
