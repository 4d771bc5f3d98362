"""The main window shows only the backend's own pages: a page that goes to
another origin (a link, a form, a script, a meta refresh, a server's
redirect, the backend's own included) stays where it is, and the address goes
to the default browser; an address no browser takes is refused with one
line. The backend's own pages, in-page navigations and subframes of any
origin are not touched.

The other origin is a small server of the test's own on 127.0.0.2 (the
loopback all the same), which records what it is asked."""

import time
import urllib.parse

import harness
from other_origin import OtherOrigin
from page_script import PageScript, inspector_env
from test_browser import LinksPageTest

REFUSED = "[corvel] a page's navigation to an address that is not opened was refused: "




class NavigationPolicyTest(LinksPageTest):
    def setUp(self):
        super().setUp()
        inspector, self.inspector_port = inspector_env()
        self.s.env.update(inspector)
        self.other = OtherOrigin(self)

    def start(self, shot):
        self.start_on_links_page(shot)
        self.page = PageScript(self.inspector_port, "http://127.0.0.1:")
        self.addCleanup(self.page.close)
        self.backend = self.page.evaluate("location.origin")
        self.history = self.page.evaluate("history.length")

    def link_over_cell(self, n, href):
        """A link of the page's own over cell n, in the cell's colour, for a real click."""
        self.page.evaluate(
            "(() => { const a = document.createElement('a'); a.href = %r; a.textContent = 'away';"
            " const cell = document.getElementById('c%d'); a.style = cell.style.cssText;"
            " a.className = 'cell'; a.id = 'away%d'; document.body.append(a); return 0; })()" % (href, n, n))

    def assert_kept(self, what):
        """The window still shows the links page, at the backend's address, with no new history entry."""
        self.assertEqual(self.page.evaluate("location.origin + location.pathname"), self.backend + "/links", what)
        self.assertEqual(self.page.evaluate("history.length"), self.history, what)
        self.assert_still_alone()

    def wait_opened(self, address):
        self.wait(lambda: address in self.opened_addresses(), f"the default browser to be asked for {address}")

    def test_other_origins_go_to_the_default_browser_and_the_window_keeps_its_page(self):
        self.start("navigation-start.png")
        elsewhere = self.other.url("/elsewhere?from=link")
        self.link_over_cell(0, elsewhere)
        self.click(0)
        self.wait_opened(elsewhere)
        self.assert_kept("a link")

        # The backend's own redirect is stopped before the other origin is asked.
        redirected = self.other.url("/redirected")
        hop = "/redirect?to=" + urllib.parse.quote(redirected, safe="")
        self.link_over_cell(1, hop)
        self.click(1)
        self.wait_opened(redirected)
        self.assert_kept("the backend's redirect")
        self.assertNotIn("/redirected", self.other.requested)

        script_hop = "/redirect?to=" + urllib.parse.quote(self.other.url("/script-redirected"), safe="")
        for how, script, expected in [
                ("a script", "location.assign(%r)" % self.other.url("/script"), self.other.url("/script")),
                ("a form", "(() => { const f = document.createElement('form'); f.action = %r;"
                           " f.method = 'get'; document.body.append(f); f.submit(); })()" % self.other.url("/form"),
                 self.other.url("/form?")),
                ("a meta refresh", "(() => { const m = document.createElement('meta');"
                                   " m.httpEquiv = 'refresh'; m.content = '0;url=' + %r;"
                                   " document.head.append(m); })()" % self.other.url("/refresh"),
                 self.other.url("/refresh")),
                ("a script's redirect", "location.assign(%r)" % script_hop, self.other.url("/script-redirected")),
                ("a mail address", "location.assign('mailto:help@example.test?subject=hi')",
                 "mailto:help@example.test?subject=hi")]:
            self.page.evaluate(script + "; 0")
            self.wait_opened(expected)
            self.assert_kept(how)
        self.assertNotIn("/script-redirected", self.other.requested)

        # An address no browser takes is refused with one line.
        self.page.evaluate("location.assign('ftp://example.test/report'); 0")
        self.wait(lambda: self.policy_refusals() == ["ftp://example.test/report"],
                  "the shell to refuse an ftp: address")
        self.assert_kept("an ftp: address")
        self.assertEqual(len(self.opened_addresses()), 7, self.opened_addresses())
        harness.save(self.s.display.window_image(self.main), "navigation-kept.png")

    def test_the_backends_own_pages_in_page_navigations_and_subframes_are_not_touched(self):
        self.start("navigation-inside-start.png")
        # Subframes of another origin load, the redirected one too.
        self.page.evaluate(
            "(() => { for (const src of [%r, %r]) { const f = document.createElement('iframe');"
            " f.src = src; f.style = 'position:fixed;left:0;top:0;width:300px;height:200px';"
            " document.body.append(f); } return 0; })()"
            % (self.other.url("/framed"),
               "/redirect?to=" + urllib.parse.quote(self.other.url("/framed-redirected"), safe="")))
        self.wait(lambda: {"/framed", "/framed-redirected"} <= set(self.other.requested), "the subframes' pages")
        frame = (self.main.x + 150, self.main.y + 100)
        self.wait(lambda: harness.close_to(self.s.display.pixel(*frame), (0xFF, 0x00, 0xFF), 10),
                  "the other origin painted in its frame")
        # In-page navigations.
        self.page.evaluate("location.hash = '#part'; history.pushState({}, '', '/links?state=1'); 0")
        self.assertEqual(self.page.evaluate("location.pathname + location.search + location.hash"),
                         "/links?state=1")
        # Another page of the backend's, through a redirect of its own.
        back = "/redirect?to=" + urllib.parse.quote("/links?again=1", safe="")
        self.page.evaluate(f"location.assign({back!r}); 0")
        harness.wait_until(lambda: self.location() == "/links?again=1", 30, what="the backend's next page")
        time.sleep(1)
        self.assertEqual(self.opened_addresses(), [])
        self.assertEqual(self.policy_refusals(), [])
        self.assert_still_alone()

    def location(self):
        """The page's path and query, or None while no page answers."""
        try:
            return self.page.evaluate("location.pathname + location.search")
        except Exception:
            return None

    def policy_refusals(self):
        return [line[len(REFUSED):] for line in self.s.stderr_lines() if line.startswith(REFUSED)]


if __name__ == "__main__":
    import unittest
    unittest.main()
