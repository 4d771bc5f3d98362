"""The logs a user can find: one corvel.log and one backend.log per run in the state folder, the
earlier run's kept as corvel.1.log and backend.1.log, every line of ours time-stamped, the
backend's output still on our standard error too; a folder that cannot be made costs one line."""

import re
import shutil
import stat
import tempfile
import unittest
from pathlib import Path

from harness import ShellTest, wait_until

STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (.*)$")
NOT_FOUND = "[corvel] 安裝不完整：找不到後端程式（backend/velkin-backend）。請重新安裝。"


def logs_of(session):
    return session.home / ".local" / "state" / "org.quandor.corvel" / "logs"


def events(path):
    """The lines of a log without their time stamps; every line must carry one."""
    texts = []
    for line in path.read_text("utf-8").splitlines():
        match = STAMP.match(line)
        assert match, f"no time stamp: {line!r}"
        texts.append(match.group(1))
    return texts


class RunLogTest(ShellTest):
    def run_to_the_main_window_and_close(self, session):
        session.start()
        main = self.revealed_main_window(session)
        record = session.backend_record()
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        # The backend's own line, on our standard error as ever.
        listening = f"velkin-backend listening on 127.0.0.1:{record['argv'][1]}"
        self.assertIn(listening, session.stderr_lines())
        return record["pid"], listening

    def assert_story(self, texts, session, pid):
        """The run's events in their order (other lines may come between)."""
        backend = session.install / "backend" / "velkin-backend"
        wanted = [
            lambda t: t.startswith("Corvel 1.2.1 on Linux "),
            lambda t: re.fullmatch(r"web engine \S.* \d+\.\d+(\.\d+)*", t),
            lambda t: t == f"resource folder {session.install}",
            lambda t: t == f"backend {backend}",
            lambda t: re.fullmatch(r"port \d+", t),
            lambda t: t == f"backend pid {pid}",
            lambda t: re.fullmatch(r"ready after \d+ ms", t),
            lambda t: t == "reveal",
            lambda t: t == "backend ended: 信號 9",
            lambda t: t == "exit status 0",
        ]
        left = iter(texts)
        for i, test in enumerate(wanted):
            self.assertTrue(any(test(t) for t in left), f"event {i} missing from {texts}")

    def test_two_runs_leave_two_files_and_failures_cost_one_line(self):
        runs = self.session()
        missing = self.session(keep_backend=False).start()
        unusable = self.session(env={"XDG_STATE_HOME": str(self.session_file())}).start()

        first, first_said = self.run_to_the_main_window_and_close(runs)
        second, second_said = self.run_to_the_main_window_and_close(runs)

        folder = logs_of(runs)
        self.assertEqual(sorted(p.name for p in folder.iterdir()),
                         ["backend.1.log", "backend.log", "corvel.1.log", "corvel.log"])
        self.assertEqual((folder / "backend.1.log").read_text("utf-8"), first_said + "\n")
        self.assertEqual((folder / "backend.log").read_text("utf-8"), second_said + "\n")
        for path in (folder, folder.parent):
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o700, path)
        self.assert_story(events(folder / "corvel.1.log"), runs, first)
        self.assert_story(events(folder / "corvel.log"), runs, second)
        self.assertNotIn(f"backend pid {first}", events(folder / "corvel.log"))

        # A start-up error's line reaches the log with its time stamp.
        wait_until(lambda: missing.corvel_lines(), 30, what="the missing backend's message")
        self.assertEqual(missing.corvel_lines(), [NOT_FOUND])
        self.assertIn(NOT_FOUND, events(logs_of(missing) / "corvel.log"))

        # No log folder: one line, and the run goes on as ever.
        main = self.revealed_main_window(unusable)
        lines = unusable.corvel_lines()
        self.assertEqual(len(lines), 1, unusable.stderr_text())
        self.assertTrue(lines[0].startswith("[corvel] no log for this run: "), lines[0])
        unusable.display.close(main)
        self.assertEqual(unusable.wait_exit(30), 0, unusable.stderr_text())
        self.assertEqual(unusable.corvel_lines(), lines)
        self.assertEqual(missing.wait_exit(30), 1)

    def session_file(self):
        """A plain file where a folder should be."""
        root = Path(tempfile.mkdtemp(prefix="corvel-e2e-"))
        self.addCleanup(shutil.rmtree, root, True)
        path = root / "state-is-a-file"
        path.write_text("")
        return path


if __name__ == "__main__":
    unittest.main()
