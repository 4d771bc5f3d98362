"""The desktop's text-size setting reaches the backend's pages: as the web
view's zoom and as the CSS custom property --sys-text-scale, re-read every
time the main window gains focus."""

import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import harness


class TextScaleTest(harness.ShellTest):
    def setUp(self):
        # GSettings' keyfile backend keeps the setting in the session's own
        # XDG_CONFIG_HOME, where the test can change it for the running shell.
        self.s = self.session(env={"GSETTINGS_BACKEND": "keyfile"})
        self.report = self.s.root / "page-report.txt"
        self.s.env["VELKIN_PAGE_REPORT"] = str(self.report)

    def last_report(self):
        if not self.report.exists():
            return None
        lines = self.report.read_text().split()
        fields = dict(part.split("=", 1) for part in " ".join(lines[-3:]).split())
        return fields

    def wait_report(self, scale, width, timeout=20):
        def matches():
            r = self.last_report()
            return r and r.get("scale") == scale and abs(int(r.get("width", 0)) - width) <= 2
        try:
            harness.wait_until(matches, timeout, what=f"the page to report scale={scale} width≈{width}")
        except AssertionError:
            self.fail(f"page reported {self.last_report()}, wanted scale={scale} width≈{width}")

    def set_text_scale(self, factor):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "text-scaling-factor",
                        str(factor)], env=self.s.env, check=True)

    def text_height(self, window, name):
        """Height of the white text block in the middle of the page."""
        image = self.s.display.screenshot(name).crop(
            (window.x, window.y, window.x + window.width, window.y + window.height))
        rows = [y for y in range(image.height)
                if any(sum(image.getpixel((x, y))) > 700 for x in range(0, image.width, 3))]
        return rows[-1] - rows[0] if rows else 0

    def test_setting_applies_at_start_and_again_when_the_window_regains_focus(self):
        s = self.s.start()
        main = s.main_window(timeout=60)
        # No setting stored: factor 1, no zoom.
        self.wait_report("1", 1360)
        time.sleep(0.5)
        before = self.text_height(main, "text_scale-1-normal.png")

        # Raised while the shell is in the background; nothing changes until
        # the user comes back to the window.
        s.display.unfocus()
        time.sleep(0.5)
        self.set_text_scale(1.5)
        time.sleep(1.5)
        self.assertEqual(self.last_report()["scale"], "1")

        s.display.focus(main)
        self.wait_report("1.5", round(1360 / 1.5))
        time.sleep(0.5)
        after = self.text_height(main, "text_scale-2-raised.png")
        self.assertAlmostEqual(after / before, 1.5, delta=0.12)

        # Out of range: clamped to 2.25.
        s.display.unfocus()
        self.set_text_scale(3.0)
        time.sleep(0.5)
        s.display.focus(main)
        self.wait_report("2.25", round(1360 / 2.25))


class FontDpiTest(harness.ShellTest):
    """A GNOME session turns the text-size setting into the font DPI, which
    WebKitGTK already applies to whole pages; the shell must not zoom on top."""

    def run_shell(self, factor, name):
        s = self.session(env={"GSETTINGS_BACKEND": "keyfile"})
        report = s.root / "page-report.txt"
        s.env["VELKIN_PAGE_REPORT"] = str(report)
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "text-scaling-factor",
                        str(factor)], env=s.env, check=True)
        s.start()
        main = s.main_window(timeout=60)
        harness.wait_until(lambda: report.exists() and f"scale={factor:g} " in report.read_text(),
                           20, what=f"the page to report scale={factor:g}")
        time.sleep(1.0)
        width = int(report.read_text().split()[-2].split("=")[1])
        image = s.display.screenshot(name).crop(
            (main.x, main.y, main.x + main.width, main.y + main.height))
        rows = [y for y in range(image.height)
                if any(sum(image.getpixel((x, y))) > 700 for x in range(0, image.width, 3))]
        s.display.close(main)
        s.wait_exit(30)
        return width, rows[-1] - rows[0]

    def set_font_dpi(self, dpi):
        """Serves the font DPI over XSETTINGS, as a desktop session does."""
        config = self.id_root / "xsettingsd.conf"
        config.write_text(f"Xft/DPI {dpi * 1024}\n")
        daemon = subprocess.Popen(["xsettingsd", "-c", str(config)], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.wait)
        self.addCleanup(daemon.kill)
        time.sleep(0.5)

    def test_font_dpi_and_zoom_together_scale_the_page_once(self):
        self.id_root = Path(tempfile.mkdtemp(prefix="corvel-xsettings-"))
        self.addCleanup(shutil.rmtree, self.id_root, True)
        width_normal, height_normal = self.run_shell(1.0, "text_scale-dpi96-factor1.png")
        self.set_font_dpi(144)  # what the session makes of factor 1.5
        width_dpi, height_dpi = self.run_shell(1.5, "text_scale-dpi144-factor1.5.png")
        # WebKitGTK turns the font DPI into a page scale: the viewport has
        # fewer CSS pixels. Scaled once, 1360 / 1.5; twice it would be 1360 / 2.25.
        self.assertEqual(width_normal, 1360)
        self.assertAlmostEqual(width_dpi, 1360 / 1.5, delta=3)
        self.assertAlmostEqual(height_dpi / height_normal, 1.5, delta=0.12)
