"""Sign-in survives a restart: a cookie the backend keeps (Max-Age) is sent with the first page of
the next run, a session cookie is not; the cookie file is the user's alone. A web data folder that
cannot be made or written costs one line and the run goes on without keeping cookies, and a
damaged cookie file never stops the start: it is set aside, with one line, and a new one keeps the
next sign-in."""

import os
import shutil
import stat
import tempfile
from pathlib import Path

import harness
from page_script import PageScript, inspector_env

DATA = "org.quandor.corvel"
NOT_KEPT = "[corvel] cookies are kept for this run only: the web data folder "
DAMAGED = "[corvel] the cookie file "


class CookieTest(harness.ShellTest):
    def cookie_session(self):
        env, self.inspector = inspector_env()
        session = self.session(env=env)
        self.cookie_log = session.root / "cookies.txt"
        session.env["VELKIN_COOKIE_LOG"] = str(self.cookie_log)
        return session

    def sent_cookies(self):
        """The Cookie header of each GET / the backend saw, in order."""
        return self.cookie_log.read_text().splitlines() if self.cookie_log.exists() else []

    def set_cookies_and_close(self, session, start=None):
        (start or session.start)()
        main = self.revealed_main_window(session)
        page = PageScript(self.inspector, "http://127.0.0.1:")
        for query in ("name=signin&value=k33p&max_age=86400", "name=visit&value=s3ss"):
            self.assertEqual(page.settle(f"fetch('/set-cookie?{query}').then(r => r.status)"), "ok:204")
        # Both are in this run: the page's next request carries them.
        page.evaluate("location.reload(); 0")
        page.close()
        harness.wait_until(lambda: len(self.sent_cookies()) == 2, 30, what="the reloaded page")
        self.assertEqual(sorted(self.sent_cookies()[-1].split("; ")), ["signin=k33p", "visit=s3ss"])
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

    def start_and_close(self, session, start=None):
        """The first page's cookies in a run that starts, shows the backend's page and ends."""
        before = len(self.sent_cookies())
        (start or session.start)()
        main = self.revealed_main_window(session)
        harness.wait_until(lambda: len(self.sent_cookies()) > before, 30, what="the first page's request")
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        return self.sent_cookies()[before]

    def test_a_kept_cookie_is_sent_on_the_next_start_and_a_session_cookie_is_not(self):
        session = self.cookie_session()
        self.set_cookies_and_close(session)
        self.assertEqual(self.start_and_close(session), "signin=k33p")
        self.assertEqual([line for line in session.corvel_lines() if line.startswith(NOT_KEPT)], [])

        folder = session.home / ".local/share" / DATA
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        cookies = folder / "cookies.sqlite"
        self.assertTrue(cookies.is_file(), sorted(p.name for p in folder.iterdir()))
        self.assertEqual(stat.S_IMODE(os.stat(cookies).st_mode), 0o600)

    def test_a_data_folder_that_cannot_be_made_costs_one_line(self):
        session = self.cookie_session()
        (session.home / ".local/share" / DATA).write_text("not a folder")
        self.set_cookies_and_close(session)
        lines = [line for line in session.corvel_lines() if line.startswith(NOT_KEPT)]
        self.assertEqual(len(lines), 1, session.stderr_text())
        self.assertEqual(self.start_and_close(session), "")

    def test_a_data_folder_that_cannot_be_written_costs_one_line(self):
        session = self.cookie_session()
        # Another user's folder: the session's own files become the user's (see Session.start).
        data_home = Path(tempfile.mkdtemp(prefix="corvel-e2e-data-"))
        self.addCleanup(shutil.rmtree, data_home, ignore_errors=True)
        os.chmod(data_home, 0o755)
        (data_home / DATA).mkdir(mode=0o755)
        session.env["XDG_DATA_HOME"] = str(data_home)
        start = lambda: session.start(as_user="nobody")  # root would write anyway
        self.set_cookies_and_close(session, start)
        lines = [line for line in session.corvel_lines() if line.startswith(NOT_KEPT)]
        self.assertEqual(len(lines), 1, session.stderr_text())
        self.assertEqual(self.start_and_close(session, start), "")
        self.assertEqual(list((data_home / DATA).iterdir()), [])

    def test_a_damaged_cookie_file_never_stops_the_start_and_goes_aside(self):
        session = self.cookie_session()
        folder = session.home / ".local/share" / DATA
        folder.mkdir(mode=0o700)
        damaged = folder / "cookies.sqlite"
        damage = b"SQLite format 3\x00" + os.urandom(3000)
        damaged.write_bytes(damage)
        os.chmod(damaged, 0o600)
        self.set_cookies_and_close(session)
        lines = [line for line in session.corvel_lines() if line.startswith(DAMAGED)]
        self.assertEqual(len(lines), 1, session.stderr_text())
        self.assertEqual((folder / "cookies.sqlite.damaged").read_bytes(), damage)
        # The new file keeps this run's sign-in for the next, as an undamaged one does.
        self.assertEqual(self.start_and_close(session), "signin=k33p")
        self.assertEqual([line for line in session.corvel_lines() if line.startswith(DAMAGED)], [])


if __name__ == "__main__":
    import unittest
    unittest.main()
