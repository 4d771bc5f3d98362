"""The backend's tree never outlives the shell, however the shell ends; a quick restart keeps the port."""

import os
import signal
import time

from harness import ShellTest, alive, is_logo_teal, pixels_where, shows_page, wait_until

GRACE = 1.0  # seconds the tree may take to go once the shell is gone


class SurvivalTest(ShellTest):
    def revealed(self, session, shot=None):
        window = session.main_window(timeout=60)
        wait_until(lambda: shows_page(session.display.window_image(window)), 30, step=0.1,
                   what="the backend page in the main window")
        if shot:
            session.display.window_image(window, shot)
        return window

    def tree(self, session):
        """The backend, its grandchild and the watchdog whose process group the backend is in."""
        record = session.backend_record()
        wait_until(lambda: "grandchild_pid" in session.backend_record(), 10, what="the grandchild")
        record = session.backend_record()
        pids = [record["pid"], record["grandchild_pid"], os.getpgid(record["pid"])]
        self.assertTrue(all(alive(pid) for pid in pids), pids)
        self.assertNotIn(session.process.pid, pids)
        return pids

    def assert_gone_within(self, pids, seconds, since):
        for pid in pids:
            wait_until(lambda: not alive(pid), seconds + 5, step=0.01, what=f"process {pid} to end")
        self.assertLessEqual(time.monotonic() - since, seconds, "the tree took too long to go")

    def kill_shell(self, session):
        session.process.send_signal(signal.SIGKILL)
        session.wait_exit(10)
        return time.monotonic()

    # -- the shell killed outright -------------------------------------------------
    def test_sigkill_at_the_loading_window_ends_the_tree(self):
        session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1", "VELKIN_NEVER_READY": "1"}).start()
        splash = session.loading_window()
        wait_until(lambda: pixels_where(session.display.window_image(splash), is_logo_teal), 30, step=0.1,
                   what="the loading page to paint")
        pids = self.tree(session)
        self.assert_gone_within(pids, GRACE, self.kill_shell(session))
        self.assertEqual(session.exit_status(), -signal.SIGKILL)

    def test_sigkill_after_the_reveal_ends_the_tree(self):
        session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1"}).start()
        self.revealed(session, "survival-before-sigkill.png")
        pids = self.tree(session)
        self.assert_gone_within(pids, GRACE, self.kill_shell(session))

    # -- polite signals end the run as closing the main window does -------------------
    def test_termination_signals_end_the_run_with_status_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1"}).start()
                self.revealed(session)
                pids = self.tree(session)
                session.process.send_signal(sig)
                self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
                # The exit event stopped the tree before the shell ended.
                self.assert_gone_within(pids, GRACE, time.monotonic())
                self.assertEqual(session.corvel_lines(), [], session.stderr_text())

    def test_termination_signal_at_the_loading_window(self):
        session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1", "VELKIN_NEVER_READY": "1"}).start()
        session.loading_window()
        pids = self.tree(session)
        session.process.send_signal(signal.SIGTERM)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        self.assert_gone_within(pids, GRACE, time.monotonic())

    # -- a quick restart keeps the web origin -------------------------------------------
    def test_quick_restart_finds_the_same_port(self):
        session = self.session()
        ports = []
        for run in range(3):
            session.record.unlink(missing_ok=True)
            session.start()
            main = self.revealed(session, f"survival-restart-{run + 1}.png")
            ports.append(int(session.backend_record()["argv"][1]))
            session.display.close(main)
            self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        self.assertEqual(len(set(ports)), 1, f"the backend moved: {ports}")


if __name__ == "__main__":
    import unittest
    unittest.main()
