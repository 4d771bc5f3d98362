"""A page cannot push the run's story out of its log: the addresses it asks windows for are logged
at most 2 KiB long with their length, its lines come at a bounded rate, and the run's own events
(here the backend's unexpected end) are still in corvel.log after a flood of huge addresses."""

import os
import signal
import unittest

from harness import ShellTest, wait_until
from page_script import PageScript, inspector_env

REFUSED = "[corvel] a page asked for a new window on an address that is not opened: "
ENDED = "[corvel] 後端意外結束（信號 9）"


class PageLogBoundsTest(ShellTest):
    def test_huge_addresses_and_a_flood_of_windows_leave_the_runs_events_in_the_log(self):
        session = self.session()
        inspector, port = inspector_env()
        session.env.update(inspector)
        session.start()
        self.revealed_main_window(session)
        page = PageScript(port, "http://127.0.0.1:")
        self.addCleanup(page.close)

        # Five addresses of 3 MB (about 15 MB: past the log's 10 MiB cap),
        # then a hundred small ones at once.
        page.evaluate("for (let i = 0; i < 5; i++) window.open('javascript:' + 'a'.repeat(3e6) + i); 0",
                      user_gesture=True)
        page.evaluate("for (let i = 0; i < 100; i++) window.open('javascript:' + i); 0", user_gesture=True)
        wait_until(lambda: sum(line.startswith(REFUSED) for line in session.stderr_lines()) >= 5, 30,
                   what="the shell to refuse the huge windows")

        os.kill(session.backend_record()["pid"], signal.SIGKILL)
        log = session.home / ".local/state/org.quandor.corvel/logs/corvel.log"
        wait_until(lambda: ENDED in log.read_text("utf-8"), 30, what="the backend's end in the log")

        lines = log.read_text("utf-8").splitlines()
        refused = [line for line in lines if REFUSED in line]
        huge = [line for line in refused if "aaaa" in line]
        self.assertEqual(len(huge), 5, [line[:200] for line in refused])
        for line in huge:
            self.assertTrue(line.endswith("… (3000012 bytes)"), line[-80:])
            self.assertLess(len(line.encode("utf-8")), 2048 + 200)
        # The burst let through, the rest counted in one line.
        self.assertLess(len(refused), 100)
        self.assertTrue(any("lines caused by pages are left out for a while" in line for line in lines),
                        [line[:200] for line in lines[-20:]])
        self.assertLess(log.stat().st_size, 256 * 1024)


if __name__ == "__main__":
    unittest.main()
