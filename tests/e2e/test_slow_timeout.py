"""A backend that runs but never becomes ready: the 90-second probe limit. (One that ends before
it is ready is reported at once: test_early_exit.)"""

import time

from harness import ShellTest, alive, wait_until

NOT_READY = "後端在 90 秒內沒有就緒。防毒軟體可能正在掃描，請再開一次；持續失敗請聯絡開發者。"


class ProbeTimeoutTest(ShellTest):
    def test_backend_never_ready_times_out_after_90_seconds(self):
        session = self.session(backend_env={"VELKIN_NEVER_READY": "1"}).start()
        window = session.loading_window(timeout=30)
        backend = session.backend_record()["pid"]

        # Well into the probe, the backend still runs and nothing was reported.
        time.sleep(max(0.0, session.started + 60 - time.monotonic()))
        self.assertTrue(alive(backend))
        self.assertEqual(session.corvel_lines(), [], session.stderr_text())
        self.assertIsNone(session.exit_status())

        def reported():
            if not session.corvel_lines():
                return None
            # Stopped before the message was written.
            self.assertFalse(alive(backend), "the backend ran on past the message")
            return time.monotonic()
        at = wait_until(reported, 90, step=0.05, what="the time-out message")

        self.assertEqual(session.corvel_lines(), [f"[corvel] {NOT_READY}"])
        self.assertGreaterEqual(at - session.started, 88)
        self.assertLessEqual(at - session.started, 105)
        self.assert_error_page(session, window, "slow_timeout-never_ready.png")

        wait_until(lambda: session.exit_status() is not None, 60, step=0.05, what="the shell to end")
        ended = time.monotonic()
        self.assertEqual(session.exit_status(), 1)
        self.assertGreaterEqual(ended - at, 13)
        self.assertLessEqual(ended - at, 25)


if __name__ == "__main__":
    import unittest
    unittest.main()
