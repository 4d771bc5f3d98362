"""The loading window of the real binary while the backend takes its time."""

import time

from harness import (ShellTest, bounds, close_to, dark, hex_colour, is_logo_teal, pixels_near, pixels_where,
                     wait_until)

SLOW = {"VELKIN_SLOW_START": "20"}
WIDTH, HEIGHT = 420, 280
SCREEN = (1920, 1080)
LIGHT_BACKGROUND = hex_colour("#f5f5f7")
DARK_BACKGROUND = hex_colour("#161618")
LIGHT_ARC = hex_colour("#4a7a1f")
DARK_ARC = hex_colour("#a3cc63")
LOGO_TOP = hex_colour("#0F5E66")
LOGO_BOTTOM = hex_colour("#052B30")
# The ring sits below the logo, around the window's middle.
RING_BOX = (180, 120, 240, 200)


def corners(image, inset=4):
    w, h = image.size
    return [image.getpixel(p) for p in
            ((inset, inset), (w - 1 - inset, inset), (inset, h - 1 - inset), (w - 1 - inset, h - 1 - inset))]


class LoadingWindowTest(ShellTest):
    def painted_loading_window(self, session, background):
        """The loading window once its page has painted (background at the corners, arc drawn)."""
        window = session.loading_window(timeout=30)
        display = session.display

        def painted():
            image = display.window_image(window)
            return (all(close_to(c, background, 3) for c in corners(image))
                    and pixels_near(image, LIGHT_ARC if background == LIGHT_BACKGROUND else DARK_ARC,
                                    RING_BOX, 8))
        wait_until(painted, 30, step=0.1, what="the loading page to paint")
        return window

    def test_window_properties_and_page_in_light_mode(self):
        session = self.session(backend_env=SLOW).start()
        window = self.painted_loading_window(session, LIGHT_BACKGROUND)
        display = session.display

        with self.subTest("centred on the screen at 420 x 280"):
            self.assertEqual((window.width, window.height), (WIDTH, HEIGHT))
            self.assertEqual((window.x, window.y), ((SCREEN[0] - WIDTH) // 2, (SCREEN[1] - HEIGHT) // 2))
        with self.subTest("title is the display name"):
            self.assertEqual(window.title, "檀集")
        with self.subTest("icon set from 16 to 256 pixels"):
            icon = display.property(window, "_NET_WM_ICON")
            self.assertIsNotNone(icon)
            sizes, i = set(), 0
            while i < len(icon):
                w, h = icon[i], icon[i + 1]
                self.assertEqual(w, h)
                sizes.add(w)
                # Not a blank icon: some pixel is opaque.
                self.assertTrue(any(p >> 24 for p in icon[i + 2:i + 2 + w * h]), f"icon {w} is empty")
                i += 2 + w * h
            self.assertTrue({16, 32, 48, 256} <= sizes, sizes)
            self.assertEqual(min(sizes), 16)
            self.assertEqual(max(sizes), 256)
        with self.subTest("undecorated"):
            motif = display.property(window, "_MOTIF_WM_HINTS")
            self.assertIsNotNone(motif)
            self.assertTrue(motif[0] & 2, "decorations flag not set")
            self.assertEqual(motif[2], 0)
        with self.subTest("not resizable"):
            hints = window.xwin.get_wm_normal_hints()
            self.assertEqual((hints.min_width, hints.min_height), (WIDTH, HEIGHT))
            self.assertEqual((hints.max_width, hints.max_height), (WIDTH, HEIGHT))
        with self.subTest("above other windows"):
            self.assertIn("_NET_WM_STATE_ABOVE", display.atom_names(window, "_NET_WM_STATE"))

        image = display.window_image(window, "loading_window-light.png")
        with self.subTest("background at the corners"):
            for colour in corners(image):
                self.assertTrue(close_to(colour, LIGHT_BACKGROUND, 2), colour)
        with self.subTest("logo: a 72 px dark teal square in the upper middle"):
            teal = pixels_where(image, is_logo_teal, (0, 0, WIDTH, HEIGHT // 2 + 20))
            self.assertGreater(len(teal), 1500)
            left, top, right, bottom = bounds(teal)
            self.assertAlmostEqual((left + right) / 2, WIDTH / 2, delta=2)
            self.assertAlmostEqual(right - left, 72, delta=3)
            self.assertAlmostEqual(bottom - top, 72, delta=3)
            self.assertLess(bottom, HEIGHT / 2 + 10)
            # The gradient: lighter teal at the top, darker at the bottom, down the
            # left edge where the sprout does not reach.
            x = left + 6
            self.assertTrue(close_to(image.getpixel((x, top + 18)), LOGO_TOP, 14), image.getpixel((x, top + 18)))
            self.assertTrue(close_to(image.getpixel((x, bottom - 19)), LOGO_BOTTOM, 14),
                            image.getpixel((x, bottom - 19)))
        with self.subTest("ring arc near the centre"):
            arc = pixels_near(image, LIGHT_ARC, RING_BOX, 8)
            self.assertGreater(len(arc), 10)
            left, top, right, bottom = bounds(arc)
            self.assertAlmostEqual((top + bottom) / 2, HEIGHT * 0.58, delta=25)
        with self.subTest("hint text in the lower third"):
            text = pixels_where(image, dark, (0, HEIGHT * 2 // 3, WIDTH, HEIGHT))
            self.assertGreater(len(text), 100)
            left, top, right, bottom = bounds(text)
            self.assertAlmostEqual((left + right) / 2, WIDTH / 2, delta=8)
            self.assertGreater(right - left, 200)  # one line of about 25 characters

    def test_ring_turns_and_nothing_else_moves(self):
        session = self.session(backend_env=SLOW).start()
        window = self.painted_loading_window(session, LIGHT_BACKGROUND)
        frames = []
        for i in range(4):
            frames.append(session.display.window_image(window, f"loading_window-ring-{i}.png"))
            time.sleep(0.2)
        rings = [frame.crop(RING_BOX).tobytes() for frame in frames]
        # 0.2 s is under a quarter of a turn; allow one pair to coincide on a
        # busy machine, not more.
        self.assertGreaterEqual(len(set(rings)), 3, "the ring does not turn")

        def outside_ring(frame):
            masked = frame.copy()
            masked.paste((0, 0, 0), RING_BOX)
            return masked.tobytes()
        for i, frame in enumerate(frames[1:], 1):
            self.assertEqual(outside_ring(frame), outside_ring(frames[0]), f"frame {i} changed outside the ring")

    def test_dark_mode(self):
        session = self.session(backend_env=SLOW, env={"GTK_THEME": "Adwaita:dark"}).start()
        window = self.painted_loading_window(session, DARK_BACKGROUND)
        image = session.display.window_image(window, "loading_window-dark.png")
        for colour in corners(image):
            self.assertTrue(close_to(colour, DARK_BACKGROUND, 2), colour)
        self.assertGreater(len(pixels_near(image, DARK_ARC, RING_BOX, 8)), 10)
        self.assertEqual(pixels_near(image, LIGHT_ARC, RING_BOX, 8), [])
        # The hint is light on dark now.
        light_text = pixels_where(image, lambda c: min(c) > 120, (0, HEIGHT * 2 // 3, WIDTH, HEIGHT))
        self.assertGreater(len(light_text), 100)


if __name__ == "__main__":
    import unittest
    unittest.main()
