"""A backend that never becomes ready: the 90-second probe limit, side by side
for one that exits at once and one that keeps running without answering 200."""

import time

from harness import ShellTest, alive, wait_until

NOT_READY = "後端在 90 秒內沒有就緒。防毒軟體可能正在掃描，請再開一次；持續失敗請聯絡開發者。"


class ProbeTimeoutTest(ShellTest):
    def test_backend_never_ready_times_out_after_90_seconds(self):
        exited = self.session(backend_env={"VELKIN_EXIT_AT_ONCE": "1"})
        silent = self.session(backend_env={"VELKIN_NEVER_READY": "1"})
        cases = {"exited_at_once": exited, "never_ready": silent}
        for session in cases.values():
            session.start()
        windows = {}
        for i, (name, session) in enumerate(cases.items()):
            # Both loading windows open in the middle, above everything; set them apart.
            windows[name] = session.loading_window(timeout=30)
            session.display.move(windows[name], 200 + i * 800, 400)
            windows[name] = session.loading_window()
        silent_backend = silent.backend_record()["pid"]
        exited_backend = exited.backend_record()["pid"]
        wait_until(lambda: not alive(exited_backend), 10, what="the exit-at-once backend to exit")

        # Well into the probe, the silent backend still runs and nothing was reported.
        time.sleep(max(0.0, silent.started + 60 - time.monotonic()))
        self.assertTrue(alive(silent_backend))
        for session in cases.values():
            self.assertEqual(session.corvel_lines(), [], session.stderr_text())
            self.assertIsNone(session.exit_status())

        reported = {}

        def both_reported():
            for name, session in cases.items():
                if name not in reported and session.corvel_lines():
                    reported[name] = time.monotonic()
                    if session is silent:
                        # Stopped before the message was written.
                        self.assertFalse(alive(silent_backend), "the backend ran on past the message")
            return len(reported) == len(cases)
        wait_until(both_reported, 150, step=0.05, what="the time-out message")

        for name, session in cases.items():
            with self.subTest(name):
                self.assertEqual(session.corvel_lines(), [f"[corvel] {NOT_READY}"])
                self.assertGreaterEqual(reported[name] - session.started, 88)
                self.assertLessEqual(reported[name] - session.started, 105)
                self.assert_error_page(session, windows[name], f"slow_timeout-{name}.png")
        ended = {}

        def both_ended():
            for name, session in cases.items():
                if name not in ended and session.exit_status() is not None:
                    ended[name] = time.monotonic()
            return len(ended) == len(cases)
        wait_until(both_ended, 60, step=0.05, what="both shells to end")
        for name, session in cases.items():
            with self.subTest(name):
                self.assertEqual(session.exit_status(), 1)
                after = ended[name] - reported[name]
                self.assertGreaterEqual(after, 13)
                self.assertLessEqual(after, 25)
                self.assertFalse(alive(silent_backend))


if __name__ == "__main__":
    import unittest
    unittest.main()
