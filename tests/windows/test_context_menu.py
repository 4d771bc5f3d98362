"""Corvel.exe's context menu under Wine on the WebView2 double: the double raises
ContextMenuRequested with the runtime's menu for what is under the pointer, and logs what the
shell left to show. Only what edits and copies stays, a web link gets 在瀏覽器中開啟 (which
hands it to the desktop's browser), an empty part of the page shows nothing."""

import unittest

from wine_desktop import DesktopTest, harness, window_with_title

OPEN_IN_BROWSER = "在瀏覽器中開啟"


class ContextMenuTest(DesktopTest):
    def setUp(self):
        self.run = self.run_corvel(self.id().rsplit(".", 1)[-1])
        self.main = window_with_title(self.desktop, (1360, 880), 120, "the main window")
        port = harness.wait_until(lambda: self.run.record.exists() and self.run.port(), 30,
                                  what="the backend's record")
        self.page = f"http://127.0.0.1:{port}/"
        self.run.wait_for(lambda e: e.get("event") == "NavigationCompleted" and e.get("uri") == self.page, 60,
                          "the backend's page")

    def menu(self, **command):
        """What the double shows for a right click on `command`'s target: labels, separators as
        "-"; None when it shows no menu."""
        before = len(self.shown())
        self.run.command(op="context_menu", view=self.page, **command)
        harness.wait_until(lambda: len(self.shown()) > before, 30, what="the menu")
        shown = self.shown()[before]
        if not shown["shown"]:
            return None
        return ["-" if item["kind"] == "separator" else item["label"] for item in shown["items"]]

    def shown(self):
        return [e for e in self.run.entries() if e.get("event") == "context_menu_shown"]

    def test_only_what_edits_and_copies_stays(self):
        cases = [
            ({"target": "link", "link": "https://example.test/help"}, [OPEN_IN_BROWSER, "-", "Copy link"]),
            ({"target": "link", "link": "javascript:void(0)"}, ["Copy link"]),
            ({"target": "editable"}, ["Cut", "Copy", "Paste", "Select all"]),
            ({"target": "editable", "misspelt": True},
             ["words", "wards", "-", "Add to dictionary", "-", "Cut", "Copy", "Paste", "Select all"]),
            ({"target": "selection", "selection": "some words"}, ["Copy"]),
            ({"target": "image"}, ["Copy image"]),
            ({"target": "page"}, None),
        ]
        for command, expected in cases:
            with self.subTest(command):
                self.assertEqual(self.menu(**command), expected)
        self.assertEqual(self.run.violations(), [])
        self.assertIsNone(self.run.process.poll())

    def test_open_in_browser_hands_the_link_to_the_desktops_browser(self):
        navigations = len(self.run.calls("Navigate"))
        self.assertEqual(self.menu(target="link", link="https://example.test/menu?x=1", select=OPEN_IN_BROWSER),
                         [OPEN_IN_BROWSER, "-", "Copy link"])
        harness.wait_until(lambda: self.desktop.opened.exists() and self.desktop.opened.read_text(), 30,
                           what="the default browser's call")
        self.assertEqual(self.desktop.opened.read_text().split()[0], "https://example.test/menu?x=1")
        # The window keeps its page: nothing is loaded in it.
        self.assertEqual(self.run.calls("Navigate")[navigations:], [])


if __name__ == "__main__":
    unittest.main()
