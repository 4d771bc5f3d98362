"""Corvel.exe under Wine, which has no WebView2 runtime: the task dialog that
says so, a second launch meanwhile handing over to the first, then the fatal
start-up error, and no backend started.

Run by CTest (windows preset) on an X display; CORVEL_WIN_BUILD and
CORVEL_WIN_STAGE name the build folder and the staged install."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402
import wine  # noqa: E402

BUILD = os.environ["CORVEL_WIN_BUILD"]
STAGE = os.environ["CORVEL_WIN_STAGE"]
# The build's own prefix, as the test programs have it (cmake/wine-run).
WINE_ENV = dict(os.environ, WINEPREFIX=os.environ.get("WINEPREFIX", os.path.join(BUILD, "wineprefix")),
                WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
                WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml="))
SHOTS = os.path.join(BUILD, "e2e-screenshots")

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_TEXT = (
    "Could not find the WebView2 Runtime.\n\n"
    f'Make sure it is installed or download it from <a href="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</a>\n\n'
    "You may have it installed on another user account, but it is not available for this one."
)
SS_ICON = 0x3
SS_TYPEMASK = 0x1F
VK_RETURN = 0x0D


def dialog_controls():
    """The dialog's title and controls as the helper reads them through Win32."""
    try:
        run = wine.run([os.path.join(BUILD, "window_texts.exe"), "Error"], WINE_ENV, timeout=20)
    except subprocess.TimeoutExpired:
        # Now and then Wine does not start a program while another one is
        # making the first window of the session; the next try gets through.
        return None
    return json.loads(run.stdout) if run.returncode == 0 else None


def x_window(title):
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True, timeout=10)
    ids = run.stdout.split()
    return ids[0] if ids else None


def screenshot(window, name):
    """The window's pixels, saved under the build's screenshot folder."""
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name)
    subprocess.run(["import", "-window", window, path], check=True, timeout=30)
    return Image.open(path).convert("RGB")


class MissingRuntimeTest(unittest.TestCase):
    def test_task_dialog_then_fatal_error(self):
        with tempfile.TemporaryDirectory(prefix="corvel win ") as tmp:
            install = os.path.join(tmp, "Corvel install")
            shutil.copytree(STAGE, install)
            launches = os.path.join(tmp, "launches")
            stderr_path = os.path.join(tmp, "stderr")
            env = dict(WINE_ENV, VELKIN_LAUNCH_LOG="Z:" + launches.replace("/", "\\"))
            shell = wine.Program([os.path.join(install, "Corvel.exe")], env, stderr_path, cwd=tmp)
            try:
                self.check_dialog()
                self.check_second_launch_hands_over(install, tmp, env)
                self.close_dialog()
                status = shell.wait(timeout=60)
            finally:
                shell.kill()
            with open(stderr_path, encoding="utf-8", errors="replace") as f:
                lines = [line for line in f.read().splitlines() if line.startswith("[corvel] ")]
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
        run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Error$"],
                             capture_output=True, text=True, timeout=10)
        self.assertEqual(len(run.stdout.split()), 1, "a second dialog opened")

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

        window = harness.wait_until(lambda: x_window("Error"), 30, step=0.2, what="the dialog's X window")
        image = screenshot(window, "missing_runtime-dialog.png")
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
        pressed = wine.run([os.path.join(BUILD, "window_texts.exe"), "Error", "--press", str(VK_RETURN)], WINE_ENV)
        self.assertEqual(pressed.returncode, 0, pressed.stderr.decode(errors="replace"))
        harness.wait_until(lambda: dialog_controls() is None, 30, step=0.2, what="the dialog to close on Return")


if __name__ == "__main__":
    unittest.main()
