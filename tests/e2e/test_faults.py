"""The real binary when its surroundings fail: a backend that dies under the main window, every
port of the range taken, folders it may not write, a home folder that is not there."""

import json
import os
import signal
import socket
import time
import unittest

from harness import ShellTest, alive, wait_until

WRITE_BACK_FAILED = "[corvel] desktop_port 寫回 config.json 失敗："




def hold_ports(first, count):
    """Listening sockets on `count` consecutive loopback ports from `first`."""
    held = []
    for port in range(first, first + count):
        s = socket.socket()
        held.append(s)
        # As the shell tests a port: one that an earlier connection lingers
        # on (TIME_WAIT) is free to listen on.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen()
    return held


class FaultTest(ShellTest):
    def close_and_expect_clean_end(self, session, window):
        session.display.close(window)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

    def test_backend_killed_under_the_main_window(self):
        session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1"}).start()
        main = self.revealed_main_window(session)
        record = session.backend_record()
        os.kill(record["pid"], signal.SIGKILL)
        wait_until(lambda: not alive(record["pid"]), 10, what="the backend to die")

        # The shell keeps its window, says once what happened and ends what
        # the backend left running (the page it shows is e2e.backend_crash's).
        wait_until(lambda: not alive(record["grandchild_pid"]), 10, what="the grandchild to end")
        time.sleep(2)
        self.assertIsNone(session.exit_status(), session.stderr_text())
        self.assertIn(main.id, [w.id for w in session.windows() if w.mapped])
        session.display.window_image(main, "faults-backend_killed.png")

        self.close_and_expect_clean_end(session, main)
        self.assertEqual(session.corvel_lines(), ["[corvel] 後端意外結束（信號 9）"], session.stderr_text())

    def test_every_port_of_the_range_busy_gives_a_system_port(self):
        session = self.session()
        first = session.ports.first
        held = hold_ports(first, 51)
        self.addCleanup(lambda: [s.close() for s in held])
        session.write_backend_config(json.dumps({"theme": "dark", "desktop_port": first}))
        session.start()
        main = self.revealed_main_window(session)

        port = int(session.backend_record()["argv"][1])
        self.assertFalse(first <= port <= first + 50, port)
        config = json.loads(session.backend_config.read_text())
        self.assertEqual(config, {"theme": "dark", "desktop_port": port})
        self.assertEqual(session.corvel_lines(), [], session.stderr_text())
        self.close_and_expect_clean_end(session, main)

    def test_read_only_configuration_folders(self):
        session = self.session(fresh_home=True)
        original = '{"theme":"dark","desktop_port":80}'
        session.write_backend_config(original)
        app_config = session.home / ".config" / "org.quandor.corvel"
        app_config.mkdir(parents=True)
        for folder in (session.backend_config.parent, app_config):
            os.chmod(folder, 0o555)
        session.start(as_user="nobody")  # root would write anyway

        main = self.revealed_main_window(session)
        session.display.window_image(main, "faults-read_only.png")
        lines = session.corvel_lines()
        self.assertEqual(len(lines), 1, session.stderr_text())
        self.assertTrue(lines[0].startswith(WRITE_BACK_FAILED) and lines[0].endswith("(os error 13)"), lines[0])
        self.assertEqual(session.backend_config.read_text(), original)
        port = int(session.backend_record()["argv"][1])
        self.assertGreaterEqual(port, 8710)

        self.close_and_expect_clean_end(session, main)
        self.assertEqual(session.backend_config.read_text(), original)
        self.assertEqual(list(app_config.iterdir()), [])

    def test_missing_home_folder(self):
        session = self.session(fresh_home=True)
        gone = session.root / "gone"
        session.env["HOME"] = str(gone)
        session.start()
        main = self.revealed_main_window(session)

        port = int(session.backend_record()["argv"][1])
        self.assertTrue(8710 <= port <= 8760, port)
        # Without a home there is no log folder either, which costs one line.
        lines = session.corvel_lines()
        self.assertEqual(len(lines), 1, session.stderr_text())
        self.assertTrue(lines[0].startswith("[corvel] no log for this run: "), lines[0])
        self.close_and_expect_clean_end(session, main)
        self.assertFalse(gone.exists(), "the shell made a home folder")


if __name__ == "__main__":
    unittest.main()
