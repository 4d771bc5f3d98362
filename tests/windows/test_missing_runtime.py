"""Corvel.exe under Wine, which has no WebView2 runtime: the task dialog that
says so, a second launch meanwhile handing over to the first, then the fatal
start-up error, and no backend started.

Run by CTest (windows preset) on an X display; CORVEL_WIN_BUILD and
CORVEL_WIN_STAGE name the build folder and the staged install."""

import os
import shutil
import tempfile
import time
import unittest

from wine_desktop import SHOTS, STAGE, harness, wine, windows_path

# The build's own prefix, on the display this test is given.
WINE_ENV = wine.build_prefix_env()

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_TEXT = (
    "Could not find the WebView2 Runtime.\n\n"
    f'Make sure it is installed or download it from <a href="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</a>\n\n'
    "You may have it installed on another user account, but it is not available for this one."
)
SS_ICON = 0x3
SS_TYPEMASK = 0x1F


def dialog_controls():
    """The dialog's title and controls as the helper reads them through Win32."""
    return wine.window_texts("Error", WINE_ENV)


class MissingRuntimeTest(unittest.TestCase):
    def setUp(self):
        self.x = harness.Display()

    def test_task_dialog_then_fatal_error(self):
        with tempfile.TemporaryDirectory(prefix="corvel win ") as tmp:
            install = os.path.join(tmp, "Corvel install")
            shutil.copytree(STAGE, install)
            launches = os.path.join(tmp, "launches")
            stderr_path = os.path.join(tmp, "stderr")
            env = dict(WINE_ENV, VELKIN_LAUNCH_LOG=windows_path(launches))
            shell = wine.Program([os.path.join(install, "Corvel.exe")], env, stderr_path, cwd=tmp)
            try:
                self.check_dialog()
                self.check_second_launch_hands_over(install, tmp, env)
                self.close_dialog()
                status = shell.wait(timeout=60)
            finally:
                shell.kill()
            lines = harness.lines_starting(harness.file_text(stderr_path), "[corvel] ")
            self.assertEqual(status, 101, lines)
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("[corvel] 視窗外殼啟動失敗："), lines)
            self.assertFalse(os.path.exists(launches), "a backend was started")

    def check_second_launch_hands_over(self, install, tmp, env):
        """The first instance holds the guard from before its first window, so a
        launch while the dialog is up hands over and ends with 0 on its own."""
        elsewhere = os.path.join(tmp, "another folder")
        os.makedirs(elsewhere)
        second = wine.run_program([os.path.join(install, "Corvel.exe"), "--an option", "ü"], env, cwd=elsewhere)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertNotIn(b"[corvel]", second.stderr)
        time.sleep(1)
        self.assertEqual(len(self.x.titled("Error")), 1, "a second dialog opened")

    def check_dialog(self):
        dialog = harness.wait_until(dialog_controls, 120, step=0.2, what="the task dialog titled Error")
        self.assertEqual(dialog["title"], "Error")
        children = dialog["children"]
        buttons = [c["text"] for c in children if c["class"].lower() == "button"]
        self.assertEqual(buttons, ["OK"], children)
        icons = [c for c in children
                 if c["class"].lower() == "static" and c["style"] & SS_TYPEMASK == SS_ICON]
        self.assertEqual(len(icons), 1, children)
        links = [c["text"] for c in children if c["class"].lower() == "syslink"]
        self.assertEqual(links, [DIALOG_TEXT], children)

        window = harness.wait_until(lambda: self.x.titled("Error"), 30, step=0.2, what="the dialog's X window")[0]
        image = harness.save(self.x.window_image(window), "missing_runtime-dialog.png", SHOTS)
        # The system's error icon: a red disc, near the top left corner.
        corner = image.crop((0, 0, min(80, image.width), min(80, image.height)))
        red = sum(1 for r, g, b in corner.getdata() if r > 170 and g < 90 and b < 90)
        self.assertGreater(red, 100, "no error icon in the dialog's corner")
        # Three paragraphs of dark text on the dialog's face.
        dark_rows = {y for y in range(image.height)
                     if any(sum(image.getpixel((x, y))) < 200 for x in range(80, image.width - 10))}
        self.assertGreater(len(dark_rows), 30, "the dialog shows no text")

    def close_dialog(self):
        # Keys typed through the system's input queue, as the keyboard would.
        # Wine's task dialog ignores Escape unless it has a Cancel button
        # (Windows honours the flag that allows it), so here Return, which
        # presses the one default button, closes it.
        pressed = wine.press("Error", wine.VK_RETURN, WINE_ENV)
        self.assertEqual(pressed.returncode, 0, pressed.stderr.decode(errors="replace"))
        harness.wait_until(lambda: dialog_controls() is None, 30, step=0.2, what="the dialog to close on Return")


if __name__ == "__main__":
    unittest.main()
