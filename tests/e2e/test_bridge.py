"""The command bridge in the real binary. The loading page is local content in the
loading window: it may call the read-only queries and nothing that changes a
window. The backend's pages are remote content, in the main window or framed
by the loading page: every native command they ask for is refused, and their
own script cannot reach the handler."""

import json

from harness import ShellTest, close_to, hex_colour, wait_until
from page_script import PageScript, inspector_env

STATE_FILE = ".config/org.quandor.corvel/.window-state.json"
LIGHT_BACKGROUND = hex_colour("#f5f5f7")


def refused(command):
    return f"err:Command {command} not allowed by ACL"


# What the backend's probe page (tools/velkin-backend/bridge_probe_page.h)
# reports wherever it runs: remote content gets nothing.
REMOTE_REPORT = {
    "title": refused("windows.title"),
    "splash_title": refused("windows.title"),
    "close": refused("windows.close"),
    "save": refused("window_state.save"),
    # Refused before anyone asks whether menus work here.
    "menu": refused("menus.create"),
    "direct": "err:unreachable",
}


class BridgeTest(ShellTest):
    def probe_session(self, **backend_env):
        session = self.session(backend_env=backend_env)
        report = session.root / "bridge-report.txt"
        session.env["VELKIN_BRIDGE_PROBE"] = str(report)
        return session, report

    def probe_report(self, report):
        text = wait_until(lambda: report.exists() and report.read_text().strip(), 30, step=0.1,
                          what="the probe page's report")
        return json.loads(text.splitlines()[0])

    def test_backend_page_in_main_window_is_refused_everything(self):
        session, report = self.probe_session()
        session.start()
        main = self.revealed_main_window(session)
        self.assertEqual(self.probe_report(report), REMOTE_REPORT)
        session.display.window_image(main, "bridge-remote-main.png")
        # The close the page posted straight to the handler did nothing.
        self.assertTrue(session.process.poll() is None, "the shell ended")
        self.assertIn(main.id, [w.id for w in session.windows() if w.mapped])

    def test_loading_page_may_query_its_window_and_change_nothing(self):
        # A backend that is never ready keeps the loading page up.
        session, report = self.probe_session(VELKIN_NEVER_READY="1")
        env, inspector = inspector_env()
        session.env.update(env)
        session.start()
        splash = session.loading_window()
        page = PageScript(inspector, "corvel://localhost/")
        self.addCleanup(page.close)
        before = (splash.x, splash.y, splash.width, splash.height)

        cases = [
            ("windows.title", {}, 'ok:"檀集"'),
            ("windows.is_visible", {}, "ok:true"),
            ("windows.is_decorated", {}, "ok:false"),
            ("windows.inner_size", {}, 'ok:{"height":280,"width":420}'),
            ("paths.join", {"paths": ["/a", "b"]}, 'ok:"/a/b"'),
            # The main window has not been made yet.
            ("windows.title", {"label": "main"}, "err:no window is labelled main"),
            # Granted, so the answer is about the platform, not the grant.
            ("menus.create", {}, "err:Command menus.create is not supported on this platform"),
            ("tray.create", {}, "err:Command tray.create is not supported on this platform"),
            # Nothing that changes a window is granted.
            ("windows.set_position", {"x": 5, "y": 5}, refused("windows.set_position")),
            ("windows.set_size", {"width": 900, "height": 700}, refused("windows.set_size")),
            ("windows.close", {}, refused("windows.close")),
            ("windows.destroy", {}, refused("windows.destroy")),
            # The window-state plug-in's commands are granted to nobody.
            ("window_state.save", {}, refused("window_state.save")),
            ("window_state.restore", {}, refused("window_state.restore")),
            ("window_state.file_name", {}, refused("window_state.file_name")),
            ("no.such_command", {}, refused("no.such_command")),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(page.call(command, args), expected)

        # The handler itself lives where the page's script cannot see it.
        self.assertEqual(page.evaluate("typeof (window.webkit && window.webkit.messageHandlers"
                                       " && window.webkit.messageHandlers.corvelBridge)"), "undefined")

        # The backend's page framed by the loading page is remote content.
        port = session.backend_record()["argv"][-1]
        page.evaluate("var f = document.createElement('iframe');"
                      f"f.src = 'http://127.0.0.1:{port}/'; f.style.display = 'none';"
                      "document.body.appendChild(f); 0")
        self.assertEqual(self.probe_report(report), REMOTE_REPORT)

        # The shell's other settings, seen from its own page: it serves its
        # embedded pages and nothing from disk, adds no policy or header, and
        # pages may extend the built-ins.
        settings = [
            ("document.scripts.length", 0),  # the loading page itself calls nothing
            ("Object.isFrozen(Object.prototype)", False),
            ("(Array.prototype.corvelTest = 1, [].corvelTest)", 1),
            ("Object.isFrozen(window.__corvel_bridge)", True),
        ]
        for expression, expected in settings:
            with self.subTest(expression=expression):
                self.assertEqual(page.evaluate(expression), expected)
        served = page.settle("fetch('corvel://localhost/loading.html').then(r => [r.status, [...r.headers.keys()]])")
        self.assertIn(served, ['ok:[200,[]]', 'ok:[200,["content-type"]]'])
        for address in ("corvel://localhost/etc/hostname", "corvel://localhost/../../../../etc/hostname",
                        "file:///etc/hostname"):
            with self.subTest(address=address):
                self.assertTrue(page.settle(f"fetch({json.dumps(address)}).then(r => r.text())").startswith("err:"))

        # Nothing was changed, closed or written.
        after = session.current(splash)
        self.assertEqual((after.x, after.y, after.width, after.height), before)
        self.assertTrue(after.mapped)
        self.assertIsNone(session.process.poll(), "the shell ended")
        self.assertFalse((session.home / STATE_FILE).exists())
        image = session.display.window_image(after, "bridge-local-loading.png")
        self.assertTrue(close_to(image.getpixel((3, 3)), LIGHT_BACKGROUND, 2))
