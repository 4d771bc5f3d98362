"""Corvel.exe's main window under Wine, on the WebView2 double, keeps the
backend's pages: a page that goes to another origin (the double's `navigate`
command, as a link or a script would) and the backend's own redirect to one
are cancelled at NavigationStarting, the address goes to the desktop's
browser and the window keeps the backend's page; an address no browser
takes is refused with one line; the backend's own pages go on loading.

The other origin is a small server of the test's own on 127.0.0.2, which
records what it is asked. Runs in a Wine prefix, HOME and display of its own
(test_product's Desktop)."""

import time
import unittest
import urllib.parse

from wine_desktop import BACKEND_COLOUR, DesktopTest, harness, mostly, shot, window_with_title
from other_origin import OtherOrigin  # noqa: E402  (on the path wine_desktop gives)

REFUSED = "[corvel] a page's navigation to an address that is not opened was refused: "




class NavigationPolicyTest(DesktopTest):
    def opened(self):
        path = self.desktop.opened
        return [line.split(" ")[0] for line in path.read_text().splitlines()] if path.exists() else []

    def test_other_origins_go_to_the_browser_and_the_main_window_keeps_the_backends_page(self):
        other = OtherOrigin(self)
        run = self.run_corvel("navigation policy")
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        port = run.port()
        backend = f"http://127.0.0.1:{port}"
        self.painted(main, BACKEND_COLOUR, "win-nav-1-main.png", "the backend's page")

        def sources():
            return [e["uri"] for e in run.entries() if e.get("event") == "SourceChanged"]

        def leave(uri, expected, what):
            before = len(run.entries())
            run.command(op="navigate", view=backend + "/", uri=uri)
            try:
                harness.wait_until(lambda: expected in self.opened(), 30, what=f"the browser asked for {expected}")
            except AssertionError as e:
                raise AssertionError(f"{what}: {e}; opened {self.opened()}; "
                                     f"double {run.entries()[before:]}; stderr {run.corvel_lines()}")
            cancelled = [e for e in run.entries()[before:] if e.get("event") == "navigation_cancelled"]
            self.assertEqual(len(cancelled), 1, what)
            self.assertFalse([s for s in sources() if s.startswith(other.origin)], what)

        # A page's own navigation to another origin.
        leave(other.origin + "/elsewhere?from=page", other.origin + "/elsewhere?from=page", "a page's navigation")
        # The backend's redirect to another origin: cancelled at the
        # redirect's NavigationStarting, before the other origin is asked.
        redirected = other.origin + "/redirected"
        leave(f"{backend}/redirect?to={urllib.parse.quote(redirected, safe='')}", redirected, "a redirect")
        starts = [e for e in run.entries() if e.get("event") == "NavigationStarting" and e["uri"] == redirected]
        self.assertEqual([e["is_redirected"] for e in starts], [True])
        self.assertEqual(other.requested, [])

        # Addresses no browser takes: one line each, nothing opened. A file
        # dropped on a page that does not take it comes as such a navigation.
        refused = ["ftp://example.test/report", "file:///C:/users/me/report.txt"]
        for uri in refused:
            run.command(op="navigate", view=backend + "/", uri=uri)
            harness.wait_until(lambda: REFUSED + uri in run.corvel_lines(), 30, what=f"the refusal of {uri}")

        # The backend's own pages load, through its own redirect as well.
        run.command(op="navigate", view=backend + "/", uri=f"{backend}/redirect?to=%2Flinks")
        harness.wait_until(lambda: backend + "/links" in sources(), 30, what="the backend's next page")
        time.sleep(1)
        self.assertEqual(len(self.opened()), 2, self.opened())
        self.assertEqual(run.corvel_lines(), [REFUSED + uri for uri in refused])
        self.assertTrue(mostly(shot(self.desktop, main, "win-nav-2-kept.png"), BACKEND_COLOUR))

        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assertEqual(run.violations(), [])


if __name__ == "__main__":
    unittest.main()
