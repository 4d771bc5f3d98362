"""The backend's pages work as in a browser: a request for a new window opens
the address in the user's default browser (and only web and mail addresses),
downloads land in the Downloads folder under safe, free names and are
announced by a desktop notification."""

import http.server
import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

import harness
from page_script import PageScript, inspector_env

HERE = Path(__file__).resolve().parent
COLOURS = ["#c0392b", "#2980b9", "#27ae60", "#8e44ad", "#d35400", "#16a085", "#7f8c8d", "#2c3e50",
           "#b03a2e", "#1f618d", "#1e8449", "#6c3483", "#a04000", "#117864", "#5d6d7e", "#873600"]
REFUSED = "[corvel] a page asked for a new window on an address that is not opened: "


class LinksPageTest(harness.ShellTest):
    """A shell on the stand-in's page of links, with a recorded default browser."""

    def setUp(self):
        self.s = self.session(backend_env={"VELKIN_LINKS_PAGE": "1"})
        self.opened = self.s.root / "opened.txt"
        self.install_default_browser()

    def install_default_browser(self):
        """A desktop entry that handles http, https and mailto by writing its argument to a file."""
        recorder = self.s.root / "record-open"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        recorder.chmod(0o755)
        applications = self.s.home / ".local/share/applications"
        applications.mkdir(parents=True)
        (applications / "corvel-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
            f"Exec={recorder} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
        (self.s.home / ".config/mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(
                f"x-scheme-handler/{scheme}=corvel-test-browser.desktop\n"
                for scheme in ("http", "https", "mailto")))

    def start_notification_service(self):
        self.notes = self.s.root / "notifications.jsonl"
        ready = self.s.root / "notifications.ready"
        service = subprocess.Popen([sys.executable, str(HERE / "notification_service.py"),
                                    str(self.notes), str(ready)], stdin=subprocess.DEVNULL)

        self.addCleanup(harness.end_process, service)
        harness.wait_until(ready.exists, 15, what="the notification service to own its name")

    def notifications(self):
        if not self.notes.exists():
            return []
        return [json.loads(line) for line in self.notes.read_text("utf-8").splitlines()]

    def wait(self, predicate, what, timeout=20):
        try:
            harness.wait_until(predicate, timeout, what=what)
        except AssertionError as e:
            self.fail(f"{e}; opened {self.opened_addresses()}; stderr:\n{self.s.stderr_text()}")

    def opened_addresses(self):
        return self.opened.read_text("utf-8").splitlines() if self.opened.exists() else []

    def refusals(self):
        return [line[len(REFUSED):] for line in self.s.stderr_lines() if line.startswith(REFUSED)]

    def start_on_links_page(self, shot):
        s = self.s.start()
        self.main = s.main_window(timeout=60)
        try:
            for n in (0, 15):
                harness.wait_until(lambda: self.shows_cell(n), 60, what=f"cell {n} of the links page")
        finally:
            s.display.screenshot(shot)

    def shows_cell(self, n):
        """Cell n's colour, away from its label."""
        x, y = self.cell(n)
        return harness.close_to(self.s.display.pixel(x, y - 80), harness.hex_colour(COLOURS[n]), 10)

    def cell(self, n):
        return (self.main.x + n % 4 * 340 + 170, self.main.y + n // 4 * 220 + 110)

    def click(self, n):
        x, y = self.cell(n)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       env={**os.environ}, check=True, timeout=10)

    def assert_still_alone(self):
        """The shell runs on with the main window as its only window, still on the links page."""
        self.assertIsNone(self.s.exit_status(), self.s.stderr_text())
        mapped = [w for w in self.s.windows() if w.mapped]
        self.assertEqual([w.id for w in mapped], [self.main.id], mapped)
        self.assertTrue(self.shows_cell(0) and self.shows_cell(15))

    def downloads_folder_files(self, folder):
        return {p.name: p.read_bytes() for p in folder.iterdir()} if folder.exists() else {}


class BrowserTest(LinksPageTest):
    def test_new_windows_go_to_the_default_browser_and_only_web_and_mail_addresses(self):
        self.start_on_links_page("browser-links.png")
        expected = []
        for n, address in [(0, "https://example.test/help?topic=%E6%9C%88%E5%A0%B1#part"),
                           (1, "https://example.test/opened?x=1"),
                           (6, "https://example.test/search?q=%E6%9C%88%E5%A0%B1"),
                           (13, "mailto:help@example.test?subject=hi")]:
            self.click(n)
            expected.append(address)
            self.wait(lambda: len(self.opened_addresses()) == len(expected),
                      f"the default browser to be asked for {address}")
            self.assertEqual(self.opened_addresses(), expected)
            self.assert_still_alone()

        self.click(4)
        self.wait(lambda: any(r.startswith("javascript:") for r in self.refusals()),
                  "the shell to refuse a javascript: address")
        self.assert_still_alone()
        # WebKit itself stops a web page's link to a local file before it
        # becomes a request; either way it must not reach the browser.
        self.click(5)
        time.sleep(2)
        self.assert_still_alone()

        # window.open with no address, an empty one, an invalid one, with
        # and without features, and later than the click: nothing opens and
        # the shell lives on.
        for n in (2, 3, 15):
            before = len(self.refusals())
            self.click(n)
            if n != 15:
                self.wait(lambda: len(self.refusals()) > before,
                          f"the shell to refuse the window of cell {n}")
            time.sleep(1)
            self.assert_still_alone()

        # Only what the page asked for on a click, or the late window.open
        # where WebKit lets it through.
        opened = self.opened_addresses()
        self.assertIn(opened[len(expected):], ([], ["https://example.test/later"]))
        self.s.display.window_image(self.main, "browser-after-new-windows.png")

    def test_downloads_land_in_the_downloads_folder_under_safe_free_names_and_are_announced(self):
        # The desktop's own Downloads folder, a non-ASCII one.
        (self.s.home / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/下載"\n', "utf-8")
        folder = self.s.home / "下載"
        self.start_notification_service()
        self.start_on_links_page("browser-downloads.png")
        home_before = sorted(p.name for p in self.s.home.iterdir() if p != folder)

        expected = {}
        for n, name, body in [(7, "report.csv", b"first"), (8, "report (1).csv", b"second")]:
            self.click(n)
            expected[name] = body
            self.wait(lambda: len(self.notifications()) == len(expected),
                      f"the notification for {name}")
            self.assertEqual(self.downloads_folder_files(folder), expected)
            note = self.notifications()[-1]
            self.assertEqual((note["summary"], note["body"], note["app_name"]),
                             ("下載完成", name, harness.TITLE))

        # A download the server breaks off leaves nothing behind, not even
        # its temporary file, and is not announced.
        self.click(12)
        self.wait(lambda: any(line.startswith("[corvel] a download failed: ")
                              for line in self.s.stderr_lines()),
                  "the broken-off download to fail")
        self.assertEqual(self.downloads_folder_files(folder), expected)
        self.assertEqual(len(self.notifications()), len(expected))

        # Nothing outside the folder: the home holds what it held.
        self.assertEqual(sorted(p.name for p in self.s.home.iterdir() if p != folder), home_before)
        self.assert_still_alone()

    def test_names_with_folder_parts_land_in_the_downloads_folder_under_their_last_part(self):
        # The names WebKit's own download code cannot take (a "/" in the
        # server's name) and a download attribute that climbs out.
        folder = self.s.home / "Downloads"
        self.start_notification_service()
        self.start_on_links_page("browser-folder-names.png")
        home_before = sorted(p.name for p in self.s.home.iterdir() if p != folder)
        expected = {}
        for n, name, body in [(9, "evil", b"evil"), (10, "月報.csv", b"monthly"),
                              (11, "sub.txt", b"sub"), (14, "page made.txt", b"page")]:
            self.click(n)
            expected[name] = body
            self.wait(lambda: len(self.notifications()) == len(expected),
                      f"the notification for {name}")
            self.assertEqual(self.downloads_folder_files(folder), expected)
            self.assertEqual(self.notifications()[-1]["body"], name)
            self.assert_still_alone()
        self.assertEqual(sorted(p.name for p in self.s.home.iterdir() if p != folder), home_before)
        self.assertFalse([p for p in self.s.root.rglob("*") if "evil" in p.name and folder not in p.parents])

    def test_server_names_in_raw_utf8_keep_their_characters(self):
        # Many servers write a name's UTF-8 bytes as they are in filename="...".
        inspector, port = inspector_env()
        self.s.env.update(inspector)
        folder = self.s.home / "Downloads"
        self.start_notification_service()
        self.start_on_links_page("browser-raw-names.png")
        page = PageScript(port, "http://127.0.0.1:")
        self.addCleanup(page.close)
        expected = {}
        for query, name, body in [
                ("name=..%2F%E6%9C%88%E5%A0%B1.csv&raw=1", "月報.csv", "first"),
                ("name=..%2F%E6%9C%88%E5%A0%B1.csv&raw=1", "月報 (1).csv", "second"),
                # Bytes that are not UTF-8: libsoup 3 puts U+FFFD in their
                # place before anything else reads the header; the rest of
                # the name is kept.
                ("name=..%2Fcaf%E9.csv&raw=1", "caf\ufffd.csv", "latin"),
                # filename* wins over a plain filename beside it.
                ("name=..%2F%E6%98%9F.csv&decoy=..%2F%E6%9C%88.csv", "星.csv", "star")]:
            page.evaluate(f"location.assign('/download?{query}&body={body}'); 0")
            expected[name] = body.encode()
            self.wait(lambda: len(self.notifications()) == len(expected),
                      f"the notification for {name}")
            self.assertEqual(self.downloads_folder_files(folder), expected)
            self.assertEqual(self.notifications()[-1]["body"], name)
        self.s.display.window_image(self.main, "browser-raw-names-after.png")
        self.assert_still_alone()

    def test_hostile_download_names_in_closed_shadow_roots_and_detached_links_are_safe(self):
        # Names that climb out, where no script of the page's can reach them:
        # a link clicked without being placed in the document, and one in a
        # closed shadow root under the pointer. The web process lives on and
        # the files land in the Downloads folder under their last part.
        inspector, port = inspector_env()
        self.s.env.update(inspector)
        folder = self.s.home / "Downloads"
        self.start_on_links_page("browser-hostile-names.png")
        page = PageScript(port, "http://127.0.0.1:")
        self.addCleanup(page.close)
        page.evaluate("(() => { const a = document.createElement('a');"
                      " a.href = URL.createObjectURL(new Blob(['blob'])); a.download = '../../blob.txt';"
                      " a.click(); return 0; })()", user_gesture=True)
        self.wait(lambda: self.downloads_folder_files(folder) == {"blob.txt": b"blob"},
                  "the detached link's download")
        page.evaluate("(() => { const host = document.createElement('div');"
                      " host.style = 'position:fixed;left:0;top:0;width:340px;height:220px;z-index:9';"
                      " document.body.append(host);"
                      " host.attachShadow({mode: 'closed'}).innerHTML ="
                      " '<a href=\"/download?name=s.txt&body=shadow\" download=\"../../shadow.txt\"'"
                      " + ' style=\"display:block;width:100%;height:100%;background:#c0392b\">x</a>';"
                      " return 0; })()")
        self.click(0)  # the pointer rests on the link, then clicks it
        self.wait(lambda: self.downloads_folder_files(folder) == {"blob.txt": b"blob", "shadow.txt": b"shadow"},
                  "the shadow root's download")
        self.assertEqual(page.evaluate("1 + 1"), 2)  # the page's process answers
        self.assert_still_alone()

    def test_a_download_is_requested_once_and_no_cookie_leaves_its_origin(self):
        # The backend's HttpOnly cookie is in the jar; its download has a
        # name with a folder part, and asked for a second time it answers
        # with a redirect to another origin, which records what it is sent.
        # Another host, as cookies do not tell ports apart: 127.0.0.2, on the
        # loopback all the same. The download is the first answer, whole:
        # nobody asks again, so the other origin hears nothing.
        seen = []

        class Recorder(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.headers.get("Cookie"))
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", "5")
                self.end_headers()
                self.wfile.write(b"other")

            def log_message(self, *args):
                pass

        other = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Recorder)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)
        inspector, port = inspector_env()
        self.s.env.update(inspector)
        self.start_on_links_page("browser-download-once.png")
        page = PageScript(port, "http://127.0.0.1:")
        self.addCleanup(page.close)
        self.assertEqual(page.settle("fetch('/set-cookie?name=secret&value=s3cret').then(r => r.status)"),
                         "ok:204")
        later = urllib.parse.quote(f"http://127.0.0.2:{other.server_address[1]}/take", safe="")
        page.evaluate(f"location.assign('/download?name=..%2Fleak.txt&body=first&later_to={later}'); 0")
        folder = self.s.home / "Downloads"
        self.wait(lambda: self.downloads_folder_files(folder) == {"leak.txt": b"first"},
                  "the download in ~/Downloads under its last part")
        time.sleep(1)
        self.assertEqual(seen, [])
        self.assert_still_alone()

    def test_without_a_desktop_setting_downloads_go_to_downloads_in_the_home(self):
        # No notification service on the bus: the download is kept all the same.
        self.start_on_links_page("browser-downloads-home.png")
        self.click(7)
        folder = self.s.home / "Downloads"
        self.wait(lambda: self.downloads_folder_files(folder) == {"report.csv": b"first"},
                  "report.csv in ~/Downloads and nothing else")
        self.assert_still_alone()
