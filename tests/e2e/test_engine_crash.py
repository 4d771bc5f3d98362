"""The web engine's content process of the main window dies under the page: the window loads the
page again within a few seconds, and a second death within a minute gives the shell's own page
for a stopped page, whose buttons reload, open the log folder and end the run. One line per
failure; the backend runs on untouched and the window keeps its place and size.

The content process is found by id, among the shell's own descendants, never by name machine-wide.
A window nobody redraws keeps its last picture under Xvfb, so each check first makes the window
redraw (a resize there and back)."""

import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

from harness import (ShellTest, alive, close_to, hex_colour, is_logo_teal, is_message_ink, pixels_near,
                     pixels_where, save, shows_page, wait_until)
from page_script import PageScript, inspector_env

STOPPED_PAGE = "corvel://localhost/page_stopped.html"
MAIN_LINE = "[corvel] web engine failure in the main window: "
RELOADED_LINE = "[corvel] web engine failure in the main window: renderer crashed; the page is loaded again"
GIVEN_UP_LINE = "[corvel] web engine failure in the main window: renderer crashed; the page is given up"
BACKGROUND = hex_colour("#f5f5f7")
ACCENT = hex_colour("#4a7a1f")
WEB_PROCESS = "WebKitWebProces"  # /proc's comm keeps 15 characters


def children(pid):
    """The direct children of `pid`, from /proc."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


def descendants(pid):
    left, found = [pid], []
    while left:
        for child in children(left.pop()):
            found.append(child)
            left.append(child)
    return found


def comm(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


class EngineCrashTest(ShellTest):
    def crash_session(self):
        session = self.session()
        inspector, session.inspector = inspector_env()
        session.env.update(inspector)
        return session

    def page(self, session, prefix):
        script = PageScript(session.inspector, prefix)
        self.addCleanup(script.close)
        return script

    def web_processes(self, session):
        return [p for p in descendants(session.process.pid) if comm(p) == WEB_PROCESS]

    def main_web_process(self, session):
        """The content process of the main window: once the loading window has gone with its own,
        the one web process left in the shell's tree."""
        return wait_until(lambda: (lambda ps: ps[0] if len(ps) == 1 else None)(self.web_processes(session)),
                          20, step=0.2, what="the main window's web process alone in the shell's tree")

    def kill_web_process(self, session):
        pid = self.main_web_process(session)
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: pid not in self.web_processes(session), 10, what="the web process to end")
        return pid

    def redrawn(self, session, window):
        """Makes the window draw itself anew: a resize and back, as a user's drag would."""
        window.xwin.configure(width=window.width - 40, height=window.height - 40)
        session.display.x.flush()
        wait_until(lambda: session.current(window).width == window.width - 40, 10, what="the smaller window")
        window.xwin.configure(width=window.width, height=window.height)
        session.display.x.flush()
        wait_until(lambda: session.current(window).geometry == window.geometry, 10,
                   what="the window at its size again")
        time.sleep(0.3)

    def backend_page_back(self, session, window, shot):
        self.redrawn(session, window)
        try:
            image = wait_until(lambda: (lambda i: i if shows_page(i) else None)(session.display.window_image(window)),
                               10, step=0.1, what="the backend's page back in the main window")
        except AssertionError:
            session.display.window_image(window, shot.replace(".png", "-failed.png"))
            raise
        save(image, shot)
        return image

    def stopped_page(self, session, window, shot):
        """The shell's page: its background to the corners, the logo, the sentence in the page's
        ink, the accent of the reload button."""
        def shown():
            image = session.display.window_image(window)
            corners = [(3, 3), (image.width - 4, 3), (3, image.height - 4), (image.width - 4, image.height - 4)]
            ok = (all(close_to(image.getpixel(at), BACKGROUND, 2) for at in corners)
                  and len(pixels_where(image, is_logo_teal)) > 1000
                  and len(pixels_near(image, ACCENT, tolerance=8)) > 1000
                  and len(pixels_where(image, is_message_ink)) > 150)
            return image if ok else None
        self.redrawn(session, window)
        image = wait_until(shown, 20, step=0.1, what="the stopped page in the main window")
        save(image, shot)
        return image

    def started(self):
        session = self.crash_session()
        session.opened = session.root / "opened.txt"
        self.install_file_manager(session, session.opened)
        session.start()
        main = self.revealed_main_window(session)
        backend = session.backend_record()["pid"]
        return session, main, backend

    def assert_untouched(self, session, main, backend):
        self.assertIsNone(session.exit_status())
        self.assertTrue(alive(backend))
        self.assertEqual(session.backend_record()["pid"], backend)
        self.assertEqual(session.current(main).geometry, main.geometry)

    def test_killed_content_process_the_page_comes_back(self):
        session, main, backend = self.started()
        killed = self.kill_web_process(session)
        wait_until(lambda: RELOADED_LINE in session.corvel_lines(), 10, what="the failure's line")
        # Before any redraw: the window has not moved or changed size.
        self.assertEqual(session.current(main).geometry, main.geometry)
        self.backend_page_back(session, main, "engine_crash-back.png")
        self.assertNotIn(killed, self.web_processes(session))
        self.assertEqual(session.corvel_lines(), [RELOADED_LINE])
        self.assert_untouched(session, main, backend)
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

    def test_two_deaths_within_a_minute_give_the_stopped_page(self):
        session, main, backend = self.started()
        self.kill_web_process(session)
        self.backend_page_back(session, main, "engine_crash-first.png")
        self.kill_web_process(session)
        self.stopped_page(session, main, "engine_crash-stopped.png")
        self.assertEqual(session.corvel_lines(), [RELOADED_LINE, GIVEN_UP_LINE])
        self.assert_untouched(session, main, backend)

        stopped = self.page(session, STOPPED_PAGE)
        self.assertEqual(stopped.evaluate("document.getElementById('message').textContent"), "頁面停止回應了。")
        self.assertEqual(stopped.evaluate("document.activeElement.id"), "reload")
        self.assertEqual(stopped.evaluate("[...document.querySelectorAll('button')]"
                                          ".filter(b => b.offsetParent).map(b => b.textContent)"),
                         ["重新載入", "開啟記錄檔資料夾", "結束"])
        stopped.close()

        # Return, as the user would press it, on the focused button. Without a window manager the
        # user's click into the window is what gives it the X focus.
        session.display.focus(main)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        self.backend_page_back(session, main, "engine_crash-reloaded.png")
        self.assert_untouched(session, main, backend)

        # Still within the minute: the next death is the loop again; 結束 ends the run.
        self.kill_web_process(session)
        self.stopped_page(session, main, "engine_crash-stopped-again.png")
        opened = session.opened
        stopped = self.page(session, STOPPED_PAGE)
        stopped.evaluate("document.getElementById('logs').click(); 0")
        wait_until(opened.exists, 20, what="the file manager to be asked")
        logs = session.home / ".local/state/org.quandor.corvel/logs"
        self.assertEqual(opened.read_text("utf-8").splitlines(), [str(logs)])
        self.assertTrue(alive(backend))
        stopped.evaluate("document.getElementById('quit').click(); 0")
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        self.assertFalse(alive(backend))
        self.assertEqual(session.corvel_lines(), [RELOADED_LINE, GIVEN_UP_LINE, GIVEN_UP_LINE])
        log = (logs / "corvel.log").read_text("utf-8")
        self.assertEqual(log.count("web engine failure in the main window: renderer crashed"), 3)

    def test_a_page_that_stops_answering_for_ten_seconds_gives_the_stopped_page(self):
        session, main, backend = self.started()
        port = session.backend_record()["argv"][1]
        page = self.page(session, f"http://127.0.0.1:{port}/")
        page.evaluate("setTimeout(() => { for (;;) {} }, 100); 0")
        page.close()
        began = time.monotonic()
        # WebKit asks a web process whether it still answers when it has input for it.
        session.display.focus(main)
        for _ in range(3):
            subprocess.run(["xdotool", "key", "a"], check=True, timeout=10)
            time.sleep(0.5)
        wait_until(lambda: MAIN_LINE + "renderer unresponsive" in session.corvel_lines(), 20,
                   what="the unresponsive renderer's line")
        self.stopped_page(session, main, "engine_crash-unresponsive.png")
        self.assertGreaterEqual(time.monotonic() - began, 10)
        self.assertEqual(session.corvel_lines(), [MAIN_LINE + "renderer unresponsive"])
        self.assert_untouched(session, main, backend)
        stopped = self.page(session, STOPPED_PAGE)
        self.assertEqual(stopped.evaluate("document.activeElement.id"), "reload")
        stopped.evaluate("document.getElementById('reload').click(); 0")
        stopped.close()
        self.backend_page_back(session, main, "engine_crash-unresponsive-reloaded.png")
        self.assert_untouched(session, main, backend)

    def test_the_backends_pages_cannot_press_the_buttons(self):
        session, main, backend = self.started()
        port = session.backend_record()["argv"][1]
        page = self.page(session, f"http://127.0.0.1:{port}/")
        for command in ("page.reload", "page.quit", "page.open_log_folder"):
            with self.subTest(command=command):
                self.assertEqual(page.call(command), f"err:Command {command} not allowed by ACL")
        self.assert_untouched(session, main, backend)

    def install_file_manager(self, session, opened):
        """A desktop entry that takes folders (inode/directory) by writing its argument to a file."""
        recorder = session.root / "record-open"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
        recorder.chmod(0o755)
        applications = session.home / ".local/share/applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "corvel-test-files.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Files\nNoDisplay=true\n"
            f"Exec={recorder} %u\nMimeType=inode/directory;\n")
        (session.home / ".config/mimeapps.list").write_text(
            "[Default Applications]\ninode/directory=corvel-test-files.desktop\n")


if __name__ == "__main__":
    unittest.main()
