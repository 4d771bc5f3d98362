"""The command bridge in the real binary: the backend's pages in the main window are remote content
and every native command they ask for is refused; their own script cannot reach the handler."""

import json

from harness import ShellTest, wait_until


def refused(command):
    return f"err:Command {command} not allowed by ACL"


class BridgeTest(ShellTest):
    def test_backend_page_in_main_window_is_refused_everything(self):
        session = self.session()
        report = session.root / "bridge-report.txt"
        session.env["VELKIN_BRIDGE_PROBE"] = str(report)
        session.start()
        main = self.revealed_main_window(session)
        wait_until(lambda: report.exists() and report.read_text().strip(), 30, step=0.1,
                   what="the probe page's report")
        session.display.window_image(main, "bridge-remote-main.png")
        results = json.loads(report.read_text().splitlines()[0])
        self.assertEqual(results, {
            "title": refused("windows.title"),
            "splash_title": refused("windows.title"),
            "close": refused("windows.close"),
            "save": refused("window_state.save"),
            # Refused before anyone asks whether menus work here.
            "menu": refused("menus.create"),
            "direct": "err:unreachable",
        })
        # The close the page posted straight to the handler did nothing.
        self.assertTrue(session.process.poll() is None, "the shell ended")
        self.assertIn(main.id, [w.id for w in session.windows() if w.mapped])

