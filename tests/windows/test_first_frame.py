"""Corvel.exe's loading window under Wine, on the WebView2 test double, from
the moment the X server maps it (no window manager): on a first start its
page's own background until the view has drawn the page, and a picture of
the page kept for the next start; on the next start that picture, from the
first frame until the view has drawn the page; a picture kept for anything
else is never shown.

Wine maps a window's X window a few milliseconds before it puts the
window's first drawing there, and the rectangle shows the screen's black
until then; Windows shows nothing of a window before its first drawing. Those
leading frames, all black, are left out (a shell that drew black would show
it after them too).

The double draws a page as one solid colour and gives that as the view's
picture, so the test puts a picture of its own making into the kept file:
where it shows, it can only have come from the file."""

import os
import re
import subprocess
import sys
import unittest

from wine_desktop import ASSET_COLOUR, SHOTS, DesktopTest, harness

SIZE = (420, 280)
BACKGROUND = (0xF5, 0xF5, 0xF7)  # the loading page's own, light
DARK_BACKGROUND = (0x16, 0x16, 0x18)
# What makes a Windows appearance dark: a dark window colour with light text.
DARK_COLOURS = {"Window": ("24 24 26", "255 255 255"), "WindowText": ("240 240 240", "0 0 0")}
# The backend stays unready: the loading window stays up.
SLOW = {"VELKIN_SLOW_START": "60"}
BURST_S = 4
UNDRAWN = (0, 0, 0)
# Wine's first drawing comes this soon after the map.
FIRST_DRAWING_S = 0.2
HEADER = re.compile(rb"corvel-picture 1 [0-9a-f]{16} 420x280 scale 1000/1000 (light|dark) version \S+\n")
# The picture the test keeps: magenta above, yellow below.
TOP, BOTTOM = (0xFF, 0x00, 0xFF), (0xFF, 0xFF, 0x00)


# Wine draws into a 24-bit screen: every colour comes out exact.
def near(pixel, colour, tolerance=1):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def count(image, colours):
    """How many of the image's pixels are near one of `colours`."""
    histogram = image.getcolors(image.width * image.height)
    return sum(n for n, pixel in histogram if any(near(pixel, c) for c in colours))


def shows_test_picture(image):
    width, height = image.size
    top = image.crop((0, 0, width, height // 2))
    bottom = image.crop((0, height // 2, width, height))
    return (count(top, [TOP]) == top.width * top.height
            and count(bottom, [BOTTOM]) == bottom.width * bottom.height)


def pixel_bytes(colour_of_row):
    rows = []
    for y in range(SIZE[1]):
        r, g, b = colour_of_row(y)
        rows.append(bytes((b, g, r, 255)) * SIZE[0])
    return b"".join(rows)


class FirstFrameTest(DesktopTest):
    window_manager = False

    def kept(self):
        return self.desktop.user_folder("AppData", "Local", "org.quandor.corvel", "first-frames",
                                        "splash.picture")

    def burst(self, name):
        """Starts Corvel.exe and pictures its loading window from its map on;
        the run and its frames, the first and last of them saved."""
        run = self.run_corvel(name, start=False, backend_env=SLOW)
        frames = harness.burst_from_map(lambda w, h: (w, h) == SIZE, BURST_S, timeout=90, start=run.start)
        while frames and count(frames[0][1], [UNDRAWN]) == SIZE[0] * SIZE[1]:
            frames.pop(0)
        self.assertGreaterEqual(len(frames), 20, "too few pictures in the burst")
        self.assertLess(frames[0][0], FIRST_DRAWING_S, "Wine put no drawing in the window")
        SHOTS.mkdir(parents=True, exist_ok=True)
        frames[0][1].save(SHOTS / f"win-first-frame-{name}-first.png")
        frames[-1][1].save(SHOTS / f"win-first-frame-{name}-last.png")
        return run, frames

    def end(self, run):
        run.kill()
        harness.wait_until(lambda: not [w for w in self.desktop.x.windows() if w.mapped
                                        and (w.width, w.height) == SIZE], 20, what="the loading window gone")

    def assert_only(self, frames, colours, name):
        for at, frame in frames:
            ok = count(frame, colours) == SIZE[0] * SIZE[1]
            if not ok:
                frame.save(SHOTS / f"win-first-frame-{name}-foreign.png")
            self.assertTrue(ok, f"{name}: the frame {at * 1000:.0f} ms after the map shows more than {colours}")

    def test_the_next_start_shows_the_kept_picture_until_the_view_has_drawn(self):
        kept = self.kept()
        kept.unlink(missing_ok=True)

        # First start: the page's background, then the page; a picture of it is kept.
        run, frames = self.burst("1")
        self.assert_only(frames, [BACKGROUND, ASSET_COLOUR], "1")
        self.assertTrue(near(frames[-1][1].getpixel((10, 10)), ASSET_COLOUR), "the page never drew")
        harness.wait_until(kept.exists, 20, what="the kept picture")  # written whole, then renamed
        data = kept.read_bytes()
        header = HEADER.match(data)
        self.assertIsNotNone(header, data[:120])
        self.assertEqual(header.group(1), b"light")
        # The page as the view drew it, every pixel.
        self.assertEqual(data[header.end():], pixel_bytes(lambda y: ASSET_COLOUR))
        captures = run.calls("CapturePreview")
        self.assertTrue(captures and all(c["format"] == "png" for c in captures), captures)
        self.end(run)

        # Next start: a picture of the test's own in the kept file, under the same key.
        test_picture = data[:header.end()] + pixel_bytes(lambda y: TOP if y < SIZE[1] // 2 else BOTTOM)
        kept.write_bytes(test_picture)
        run, frames = self.burst("2")
        self.assertTrue(shows_test_picture(frames[0][1]), "the first frame is not the kept picture")
        # Then the page, once the view has drawn it; never its bare background or white between.
        self.assert_only(frames, [TOP, BOTTOM, ASSET_COLOUR], "2")
        self.assertTrue(near(frames[-1][1].getpixel((10, 10)), ASSET_COLOUR), "the picture never went")
        shown_for = max(at for at, frame in frames if count(frame, [TOP, BOTTOM]))
        print(f"kept picture shown for {shown_for * 1000:.0f} ms after the map", file=sys.stderr)
        self.end(run)

        # A picture kept for the dark appearance is not this window's first frame.
        kept.write_bytes(test_picture.replace(b" light version ", b" dark version ", 1))
        run, frames = self.burst("3")
        self.assert_only(frames, [BACKGROUND, ASSET_COLOUR], "3")
        self.end(run)

    def test_in_the_dark_appearance_the_first_frames_are_the_pages_dark_background(self):
        for name, (dark, light) in DARK_COLOURS.items():
            self.set_system_colour(name, dark)
            self.addCleanup(self.set_system_colour, name, light)
        kept = self.kept()
        kept.unlink(missing_ok=True)
        run, frames = self.burst("dark")
        self.assertTrue(near(frames[0][1].getpixel((10, 10)), DARK_BACKGROUND), "not the dark background")
        self.assert_only(frames, [DARK_BACKGROUND, ASSET_COLOUR], "dark")
        harness.wait_until(kept.exists, 20, what="the kept picture")
        self.assertEqual(HEADER.match(kept.read_bytes()).group(1), b"dark")
        self.end(run)

    def test_the_kept_picture_lets_the_mouse_through_to_the_view(self):
        kept = self.kept()
        kept.unlink(missing_ok=True)
        run = self.run_corvel("keep for the mouse", backend_env=SLOW)
        harness.wait_until(kept.exists, 90, what="the kept picture")
        self.end(run)
        # The page takes 8 s to come, so the picture (the page as kept) stays
        # over the view, which shows the page's background meanwhile.
        run = self.run_corvel("mouse", backend_env=SLOW, delays={"navigation": 8000})
        window = harness.wait_until(lambda: [w for w in self.desktop.x.windows() if w.mapped
                                             and (w.width, w.height) == SIZE], 90, step=0.1,
                                    what="the loading window")[0]
        shows_picture = lambda: count(self.desktop.x.window_image(window), [ASSET_COLOUR]) == SIZE[0] * SIZE[1]
        harness.wait_until(shows_picture, 20, step=0.1, what="the kept picture")
        made = run.wait_for(lambda e: e.get("event") == "made" and "controller" in e, 20, "the view")[0]
        x, y = window.x + SIZE[0] // 2, window.y + SIZE[1] // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.desktop.env, check=True)
        clicked = run.wait_for(lambda e: e.get("event") == "mouse_down", 5, "the click on the view")[0]
        self.assertEqual(clicked["window"], made["window"])
        self.assertEqual((clicked["x"], clicked["y"]), (SIZE[0] // 2, SIZE[1] // 2))
        self.assertTrue(shows_picture(), "the picture went before the click")
        self.end(run)

    def set_system_colour(self, name, rgb):
        done = self.desktop.wine(["reg", "add", r"HKCU\Control Panel\Colors", "/v", name, "/d", rgb, "/f"])
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
