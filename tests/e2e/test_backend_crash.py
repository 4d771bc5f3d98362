"""A backend that ends under the main window without being asked: what it left behind is ended,
one line says how it ended, and the main window, unmoved, shows the shell's own page in the
loading page's look. Return restarts the backend on the same port and the window goes back to
the address it showed; "結束" ends the run with status 0; the log folder opens in the desktop's
file manager; the backend's pages can call none of the page's commands."""

import os
import re
import signal
import subprocess
import unittest

from harness import (BACKEND_PAGE, ShellTest, alive, close_to, hex_colour, is_logo_teal, is_message_ink,
                     pixels_near, pixels_where, save, wait_until)
from page_script import PageScript, inspector_env

STOPPED_PAGE = "corvel://localhost/backend_stopped.html"
KILLED_LINE = "[corvel] 後端意外結束（信號 9）"
KILLED_MESSAGE = "後端程式意外停止了（信號 9）。"
# A page of the backend other than its root, so that going back to "where it was" shows.
AWAY = "/links?from=e2e#c5"
FIRST_CELL = hex_colour("#c0392b")  # cell 0 of the stand-in's page of links, at its top left

LIGHT = {"background": hex_colour("#f5f5f7"), "accent": hex_colour("#4a7a1f"),
         "ink": is_message_ink}
DARK = {"background": hex_colour("#161618"), "accent": hex_colour("#a3cc63"),
        "ink": lambda c: min(c) > 200 and max(c) - min(c) < 12}


def shows_links_page(image):
    return close_to(image.getpixel((20, 20)), FIRST_CELL, 10)


def story(session):
    path = session.home / ".local/state/org.quandor.corvel/logs/corvel.log"
    return [line.split(" ", 1)[1] for line in path.read_text("utf-8").splitlines()]


class BackendCrashTest(ShellTest):
    def crash_session(self, **env):
        session = self.session(backend_env={"VELKIN_SPAWN_GRANDCHILD": "1"}, env=env)
        inspector, self.inspector_port = inspector_env()
        session.env.update(inspector)
        session.inspector = self.inspector_port
        return session

    def page(self, session, prefix):
        """Script in the page at `prefix`; the inspector serves one client per page, so close it
        before the next."""
        script = PageScript(session.inspector, prefix)
        self.addCleanup(script.close)
        return script

    def kill_backend(self, session):
        """SIGKILL to the backend alone, as a crash; its grandchild is left to the shell."""
        record = session.backend_record()
        os.kill(record["pid"], signal.SIGKILL)
        return record

    def stopped_page(self, session, window, look, shot):
        """The shell's page in the main window: its background to the corners, the logo, the
        message in the page's ink, the accent of the restart button (ringed by its focus)."""
        def shown():
            image = session.display.window_image(window)
            corners = [(3, 3), (image.width - 4, 3), (3, image.height - 4), (image.width - 4, image.height - 4)]
            painted = all(close_to(image.getpixel(at), look["background"], 2) for at in corners)
            ok = (painted and len(pixels_where(image, is_logo_teal)) > 1000
                  and len(pixels_near(image, look["accent"], tolerance=8)) > 1000
                  and len(pixels_where(image, look["ink"])) > 150)
            return image if ok else None
        image = wait_until(shown, 30, step=0.1, what="the stopped page in the main window")
        save(image, shot)
        return image

    def test_killed_backend_page_return_restarts_on_the_same_port_and_goes_back(self):
        session = self.crash_session()
        session.start()
        main = self.revealed_main_window(session)
        first = session.backend_record()
        port = int(first["argv"][1])
        origin = f"http://127.0.0.1:{port}"

        backend_page = self.page(session, origin + "/")
        backend_page.evaluate(f"location.href = {AWAY!r}; 0")
        wait_until(lambda: shows_links_page(session.display.window_image(main)), 30, step=0.1,
                   what="the page of links")
        before = main.geometry
        # The inspector serves one client per page.
        backend_page.close()

        self.kill_backend(session)
        self.stopped_page(session, main, LIGHT, "backend_crash-stopped.png")
        wait_until(lambda: KILLED_LINE in session.corvel_lines(), 10, what="the report line")
        self.assertEqual(session.corvel_lines(), [KILLED_LINE])
        # What it left behind is gone, the shell runs on, the window has not moved.
        wait_until(lambda: not alive(first["grandchild_pid"]), 10, what="the grandchild to end")
        self.assertIsNone(session.exit_status())
        now = session.current(main)
        self.assertEqual(now.geometry, before)
        self.assertTrue(now.mapped)

        stopped = self.page(session, STOPPED_PAGE)
        self.assertEqual(stopped.evaluate("document.getElementById('message').textContent"), KILLED_MESSAGE)
        self.assertEqual(stopped.evaluate("document.activeElement.id"), "restart")
        self.assertEqual(stopped.evaluate("[...document.querySelectorAll('button')]"
                                          ".filter(b => b.offsetParent).map(b => b.textContent)"),
                         ["重新啟動", "開啟記錄檔資料夾", "結束"])
        stopped.close()

        # Return, as the user would press it: the focused button restarts. Without a window
        # manager the X focus went nowhere when the loading window closed; the user's click
        # into the window is what gives it back.
        session.display.focus(main)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        wait_until(lambda: session.backend_record()["pid"] != first["pid"], 60, what="a new backend")
        second = session.backend_record()
        self.assertEqual(second["argv"][1], str(port), "another port")
        back = wait_until(lambda: (lambda i: i if shows_links_page(i) else None)(session.display.window_image(main)),
                          60, step=0.1, what="the page of links again")
        save(back, "backend_crash-back.png")
        self.assertTrue(alive(second["pid"]))

        again = self.page(session, origin + "/links")
        self.assertEqual(again.evaluate("location.href"), origin + AWAY)
        # The backend's page asks for the stopped page's commands in vain.
        for command in ("backend.restart", "backend.quit", "backend.open_log_folder", "backend.state"):
            with self.subTest(command=command):
                self.assertEqual(again.call(command), f"err:Command {command} not allowed by ACL")
        self.assertEqual(session.current(main).geometry, before)
        self.assertEqual(session.corvel_lines(), [KILLED_LINE])

        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        self.assertFalse(alive(second["pid"]))
        self.assert_in_order(story(session), [
            f"backend pid {first['pid']}",
            "backend ended: 信號 9",
            KILLED_LINE,
            "restart",
            f"port {port}",
            f"backend pid {second['pid']}",
            lambda t: re.fullmatch(r"ready after \d+ ms", t),
            f"back to {origin}{AWAY}",
            "exit status 0",
        ])
        # The restarted backend wrote on in the run's backend.log; the run's logs were not turned over.
        logs = session.home / ".local/state/org.quandor.corvel/logs"
        self.assertEqual((logs / "backend.log").read_text("utf-8").count(f"listening on 127.0.0.1:{port}"), 2)
        self.assertFalse((logs / "backend.1.log").exists())

    def test_dark_page_opens_the_log_folder_and_ends_the_run(self):
        session = self.crash_session(GTK_THEME="Adwaita:dark")
        opened = session.root / "opened.txt"
        self.install_file_manager(session, opened)
        session.start()
        main = self.revealed_main_window(session)
        first = self.kill_backend(session)
        self.stopped_page(session, main, DARK, "backend_crash-stopped-dark.png")
        wait_until(lambda: not alive(first["grandchild_pid"]), 10, what="the grandchild to end")

        stopped = self.page(session, STOPPED_PAGE)
        stopped.evaluate("document.getElementById('logs').click(); 0")
        logs = session.home / ".local/state/org.quandor.corvel/logs"
        wait_until(opened.exists, 20, what="the file manager to be asked")
        # GIO hands a local folder to a %u handler as its path.
        self.assertEqual(opened.read_text("utf-8").splitlines(), [str(logs)])

        stopped.evaluate("document.getElementById('quit').click(); 0")
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        self.assertEqual(session.corvel_lines(), [KILLED_LINE])
        self.assertNotIn("restart", story(session))

    def install_file_manager(self, session, opened):
        """A desktop entry that takes folders (inode/directory) by writing its argument to a file."""
        recorder = session.root / "record-open"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
        recorder.chmod(0o755)
        applications = session.home / ".local/share/applications"
        applications.mkdir(parents=True)
        (applications / "corvel-test-files.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Files\nNoDisplay=true\n"
            f"Exec={recorder} %u\nMimeType=inode/directory;\n")
        (session.home / ".config/mimeapps.list").write_text(
            "[Default Applications]\ninode/directory=corvel-test-files.desktop\n")

    def assert_in_order(self, texts, wanted):
        left = iter(texts)
        for i, want in enumerate(wanted):
            test = want if callable(want) else (lambda t, w=want: t == w)
            self.assertTrue(any(test(t) for t in left), f"event {i} ({want}) missing from {texts}")


if __name__ == "__main__":
    unittest.main()
