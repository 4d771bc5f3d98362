"""The main window's context menu is an application's: on a link, an editable field, a selection
and an image only what edits and copies (and opening a link in the default browser), on an empty
part of the page nothing at all, and a page's own menu wins. The menus are the ones WebKit built,
as the shell logs them when CORVEL_TEST_LOG_CONTEXT_MENUS is set: the engine's items and the ones
shown; screenshots show the popups."""

import json
import os
import subprocess
import time

import harness
from page_script import PageScript, inspector_env
from test_browser import LinksPageTest

MENU_LINE = "[corvel] context menu: "

PAGE = """
document.body.innerHTML = `
  <div style="position:fixed;inset:0;background:#ffffff;font:22px sans-serif;color:#222">
    <a id="link" href="https://example.test/menu?x=1" style="position:absolute;left:60px;top:60px">說明連結</a>
    <input id="field" value="some words" style="position:absolute;left:60px;top:140px;width:320px;height:40px;font:22px sans-serif">
    <p id="text" style="position:absolute;left:60px;top:220px;margin:0">select these words</p>
    <img id="image" style="position:absolute;left:60px;top:300px;width:96px;height:96px">
    <div id="own" style="position:absolute;left:60px;top:440px;width:240px;height:80px;background:#cccccc">own menu</div>
  </div>`;
const canvas = document.createElement('canvas');
canvas.width = canvas.height = 8;
const paint = canvas.getContext('2d');
paint.fillStyle = '#2980b9';
paint.fillRect(0, 0, 8, 8);
document.getElementById('image').src = canvas.toDataURL();
window.ownMenus = 0;
document.getElementById('own').addEventListener('contextmenu', e => { e.preventDefault(); window.ownMenus++; });
0
"""


class ContextMenuTest(harness.ShellTest):
    def setUp(self):
        env, self.inspector = inspector_env()
        self.s = self.session(env={**env, "CORVEL_TEST_LOG_CONTEXT_MENUS": "1"})
        self.opened = self.s.root / "opened.txt"
        LinksPageTest.install_default_browser(self)
        self.s.start()
        self.main = self.revealed_main_window(self.s)
        self.page = PageScript(self.inspector, "http://127.0.0.1:")
        self.addCleanup(self.page.close)
        self.page.evaluate(PAGE)
        harness.wait_until(lambda: self.page.evaluate("document.getElementById('image').complete"), 10,
                           what="the image")

    def centre(self, element_id):
        rect = json.loads(self.page.evaluate(
            f"JSON.stringify(document.getElementById('{element_id}').getBoundingClientRect())"))
        return (self.main.x + int(rect["x"] + rect["width"] / 2),
                self.main.y + int(rect["y"] + rect["height"] / 2))

    def menu_lines(self):
        return [line[len(MENU_LINE):] for line in self.s.stderr_lines() if line.startswith(MENU_LINE)]

    def right_click(self, x, y, shot):
        """The menu the shell made of WebKit's for a right click at (x, y): (shown, engine's,
        how many pixels beside the pointer the click changed on the screen: the popup)."""
        before = len(self.menu_lines())
        box = (x, y, x + 300, y + 260)
        unclicked = self.s.display.screenshot().crop(box)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"],
                       env={**os.environ}, check=True, timeout=10)
        line = harness.wait_until(lambda: (self.menu_lines()[before:] or [None])[0], 15,
                                  what="the context menu's line")
        time.sleep(0.6)  # the popup on the screen
        clicked = self.s.display.screenshot(shot).crop(box)
        changed = sum(1 for a, b in zip(unclicked.getdata(), clicked.getdata()) if a != b)
        shown, engine = line.split(" of the engine's ")
        return names(shown.removeprefix("shown ")), names(engine), changed

    def close_menu(self):
        subprocess.run(["xdotool", "key", "Escape"], env={**os.environ}, check=True, timeout=10)
        time.sleep(0.3)

    def test_items_that_apply_stay_and_the_browsers_go(self):
        x, y = self.centre("link")
        shown, engine, popup = self.right_click(x, y, "context-menu-link.png")
        self.close_menu()
        self.assertIn("copy-link-to-clipboard", engine)
        self.assertEqual(shown, ["在瀏覽器中開啟", "separator", "複製連結網址"], engine)
        self.assertGreater(popup, 500)

        x, y = self.centre("field")
        shown, engine, popup = self.right_click(x, y, "context-menu-field.png")
        self.close_menu()
        self.assertIn("paste", engine)
        self.assertEqual(shown, ["剪下", "複製", "貼上", "separator", "全選"], engine)
        self.assertGreater(popup, 500)

        self.page.evaluate("(() => { document.activeElement.blur(); const range = document.createRange();"
                           " range.selectNodeContents(document.getElementById('text'));"
                           " getSelection().removeAllRanges(); getSelection().addRange(range); return 0; })()")
        x, y = self.centre("text")
        shown, engine, popup = self.right_click(x, y, "context-menu-selection.png")
        self.close_menu()
        self.assertIn("copy", engine)
        self.assertEqual(shown, ["複製"], engine)
        self.assertGreater(popup, 500)
        self.page.evaluate("getSelection().removeAllRanges(); 0")

        x, y = self.centre("image")
        shown, engine, popup = self.right_click(x, y, "context-menu-image.png")
        self.close_menu()
        self.assertIn("copy-image-to-clipboard", engine)
        self.assertEqual(shown, ["複製圖片"], engine)
        self.assertGreater(popup, 500)

        # An empty part of the page: WebKit's menu is a browser's (with the inspector these tests
        # switch on, "Inspect Element"; Back, Forward, Stop, Reload without: PlainPageTest), none
        # of it is shown.
        shown, engine, popup = self.right_click(self.main.x + self.main.width - 200, self.main.y + self.main.height - 150,
                                         "context-menu-empty.png")
        self.close_menu()
        self.assertTrue(set(engine) & {"go-back", "go-forward", "stop", "reload", "inspect-element"}, engine)
        self.assertEqual(shown, [])
        self.assertEqual(popup, 0)
        self.assertIsNone(self.s.exit_status(), self.s.stderr_text())

    def test_the_pages_own_menu_wins(self):
        before = len(self.menu_lines())
        x, y = self.centre("own")
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"],
                       env={**os.environ}, check=True, timeout=10)
        harness.wait_until(lambda: self.page.evaluate("window.ownMenus") == 1, 10, what="the page's own handler")
        time.sleep(1)
        self.assertEqual(self.menu_lines()[before:], [])

    def test_open_in_browser_hands_the_link_to_the_default_browser(self):
        x, y = self.centre("link")
        shown, _, _ = self.right_click(x, y, "context-menu-open.png")
        self.assertEqual(shown[0], "在瀏覽器中開啟")
        subprocess.run(["xdotool", "key", "Down"], env={**os.environ}, check=True, timeout=10)
        time.sleep(0.5)
        self.s.display.screenshot("context-menu-paste-chosen.png")
        subprocess.run(["xdotool", "key", "Return"], env={**os.environ}, check=True, timeout=10)
        harness.wait_until(lambda: self.opened.exists() and self.opened.read_text().splitlines(), 20,
                           what="the default browser to be asked")
        self.assertEqual(self.opened.read_text().splitlines(), ["https://example.test/menu?x=1"])
        # The window keeps its page.
        self.assertEqual(self.page.evaluate("location.pathname"), "/")

    def test_the_shells_items_do_what_they_say(self):
        # 複製連結網址 (the second item; keys skip the separator) puts the link on the clipboard...
        x, y = self.centre("link")
        self.right_click(x, y, "context-menu-copy-link.png")
        subprocess.run(["xdotool", "key", "Down", "Down"], env={**os.environ}, check=True, timeout=10)
        time.sleep(0.5)
        self.s.display.screenshot("context-menu-copy-link-chosen.png")
        subprocess.run(["xdotool", "key", "Return"], env={**os.environ}, check=True, timeout=10)
        time.sleep(0.5)
        # ...and 貼上 in an empty field puts it there. Keys skip items that do not apply, so the
        # first Down reaches 貼上 only while 剪下 and 複製 are off, as WebKit has them (the
        # screenshot shows them grey).
        self.page.evaluate("document.getElementById('field').value = ''; 0")
        x, y = self.centre("field")
        shown, _, _ = self.right_click(x, y, "context-menu-paste.png")
        self.assertEqual(shown, ["剪下", "複製", "貼上", "separator", "全選"])
        subprocess.run(["xdotool", "key", "Down"], env={**os.environ}, check=True, timeout=10)
        time.sleep(0.5)
        self.s.display.screenshot("context-menu-paste-chosen.png")
        subprocess.run(["xdotool", "key", "Return"], env={**os.environ}, check=True, timeout=10)
        harness.wait_until(lambda: self.page.evaluate("document.getElementById('field').value"), 10,
                           what="the pasted text")
        self.assertEqual(self.page.evaluate("document.getElementById('field').value"),
                         "https://example.test/menu?x=1")


class PlainPageTest(harness.ShellTest):
    """The stand-in's own page, without the inspector the other cases switch on."""

    def test_an_empty_part_of_the_page_shows_no_browser_menu(self):
        s = self.session(env={"CORVEL_TEST_LOG_CONTEXT_MENUS": "1"})
        s.start()
        main = self.revealed_main_window(s)
        x, y = main.x + main.width - 100, main.y + main.height - 100
        unclicked = s.display.screenshot().crop((x, y, x + 300, y + 260))
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"],
                       env={**os.environ}, check=True, timeout=10)
        line = harness.wait_until(lambda: next((l for l in s.stderr_lines() if l.startswith(MENU_LINE)), None),
                                  15, what="the context menu's line")
        time.sleep(0.6)
        clicked = s.display.screenshot("context-menu-plain-page.png").crop((x, y, x + 300, y + 260))
        self.assertEqual(line, MENU_LINE + "shown [] of the engine's [go-back, go-forward, stop, reload]")
        self.assertEqual(list(clicked.getdata()), list(unclicked.getdata()))
        self.assertIsNone(s.exit_status(), s.stderr_text())


def names(text):
    inner = text.strip().removeprefix("[").removesuffix("]")
    return [name for name in inner.split(", ") if name]


if __name__ == "__main__":
    import unittest
    unittest.main()
