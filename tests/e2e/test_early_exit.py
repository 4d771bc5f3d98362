"""A backend that ends before it is ready: reported within seconds with how it ended, what it
left behind ended first, the program gone 15 seconds later with status 1."""

import os
import time
import unittest
from pathlib import Path

from harness import ShellTest, alive, wait_until

ENDED = "後端在就緒前結束（"
AFTER = "）。請再開一次；持續失敗請聯絡開發者。"

CASES = {
    "exit_code_3": ({"VELKIN_EXIT_AT_ONCE": "1", "VELKIN_EXIT_CODE": "3"}, "結束代碼 3"),
    "signal_9": ({"VELKIN_EXIT_SIGNAL": "9"}, "信號 9"),
}


def running_from(folder):
    """Processes whose program lies in `folder` (the shell, its watchdog, the backend)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            program = os.readlink(entry / "exe")
        except OSError:
            continue
        if program.startswith(str(folder) + "/") and alive(int(entry.name)):
            found.append((int(entry.name), program))
    return found


class EarlyExitTest(ShellTest):
    def test_backend_that_ends_before_it_is_ready(self):
        sessions = {name: self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1", **env})
                    for name, (env, _) in CASES.items()}
        for session in sessions.values():
            session.start()
        windows, grandchildren, reported = {}, {}, {}
        for i, (name, session) in enumerate(sessions.items()):
            # Both loading windows open in the middle, above everything; set them apart.
            windows[name] = session.loading_window(timeout=30)
            session.display.move(windows[name], 200 + i * 800, 400)
            windows[name] = session.loading_window()
            grandchildren[name] = session.backend_record()["grandchild_pid"]

        def all_reported():
            for name, session in sessions.items():
                if name not in reported and session.corvel_lines():
                    reported[name] = time.monotonic()
            return len(reported) == len(sessions)
        wait_until(all_reported, 30, step=0.05, what="the early-exit messages")

        for name, session in sessions.items():
            with self.subTest(name):
                message = f"{ENDED}{CASES[name][1]}{AFTER}"
                self.assertEqual(session.corvel_lines(), [f"[corvel] {message}"])
                # Found at once, not after the probe's 90 seconds.
                self.assertLessEqual(reported[name] - session.started, 10)
                self.assert_error_page(session, windows[name], f"early_exit-{name}.png")
                # Stopped before the message: the grandchild it left and the watchdog are gone,
                # only the shell itself still runs from the install folder.
                wait_until(lambda: not alive(grandchildren[name]), 5, what="the grandchild to end")
                self.assertEqual([pid for pid, _ in running_from(session.install)], [session.process.pid])
                self.assertIsNone(session.exit_status())

        ended = {}

        def all_ended():
            for name, session in sessions.items():
                if name not in ended and session.exit_status() is not None:
                    ended[name] = time.monotonic()
            return len(ended) == len(sessions)
        wait_until(all_ended, 40, step=0.05, what="both shells to end")
        for name, session in sessions.items():
            with self.subTest(name):
                self.assertEqual(session.exit_status(), 1, session.stderr_text())
                self.assertGreaterEqual(ended[name] - reported[name], 13)
                self.assertLessEqual(ended[name] - reported[name], 25)
                self.assertEqual(running_from(session.install), [])


if __name__ == "__main__":
    unittest.main()
