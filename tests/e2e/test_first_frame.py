"""The loading window's frames from the moment it is mapped: its page's own
background, never the toolkit's colour, white or black, on a first start; the
page itself from the second start on (a picture kept from the run before)."""

import os
import signal
import time

from PIL import Image, ImageChops

from harness import ShellTest, alive, burst_from_map, close_to, hex_colour, save, wait_until

# The backend stays unready: the loading window is up for the whole burst.
SLOW = {"VELKIN_SLOW_START": "60"}
SIZE = (420, 280)
LIGHT = {"name": "light", "env": {}, "background": hex_colour("#f5f5f7")}
DARK = {"name": "dark", "env": {"GTK_THEME": "Adwaita:dark"}, "background": hex_colour("#161618")}
# The ring turns: where it is differs from frame to frame.
RING_BOX = (180, 120, 240, 200)
BURST_S = 1.5
TOLERANCE = 10


def outside_ring(mask):
    mask = mask.copy()
    mask.paste(0, RING_BOX)
    return mask


def off_mask(frame, reference):
    """255 where `frame` differs from `reference` (an image or a colour) by more than the tolerance."""
    if not isinstance(reference, Image.Image):
        reference = Image.new("RGB", frame.size, reference)
    channels = ImageChops.difference(frame, reference).split()
    largest = ImageChops.lighter(ImageChops.lighter(channels[0], channels[1]), channels[2])
    return largest.point(lambda v: 255 if v > TOLERANCE else 0)


def foreign_pixels(frame, page, background=None):
    """How many pixels (outside the ring) show neither the settled page nor, where
    given, the page's own background."""
    foreign = off_mask(frame, page)
    if background is not None:
        foreign = ImageChops.multiply(foreign, off_mask(frame, background))
    return outside_ring(foreign).histogram()[255]


class FirstFrameTest(ShellTest):
    def picture_file(self, session):
        return session.home / ".local/share/org.quandor.corvel/first-frames/splash.picture"

    def burst(self, session, name):
        """Starts the shell and pictures its loading window from its map on;
        returns the frames and the page as it settles."""
        frames = burst_from_map(lambda w, h: (w, h) == SIZE, BURST_S, timeout=30, start=session.start)
        self.assertGreaterEqual(len(frames), 20, "too few pictures in the burst")
        window = session.loading_window()
        time.sleep(0.5)
        page = session.display.window_image(window, f"first_frame-{name}-settled.png")
        save(frames[0][1], f"first_frame-{name}-first.png")
        save(frames[len(frames) // 8][1], f"first_frame-{name}-early.png")
        return frames, page

    def assert_frames(self, frames, page, name, background=None):
        for at, frame in frames:
            foreign = foreign_pixels(frame, page, background)
            if foreign:
                save(frame, f"first_frame-{name}-foreign.png")
            self.assertEqual(foreign, 0, f"{name}: the frame {at * 1000:.0f} ms after the map has "
                                         f"{foreign} pixels that are neither the page nor its background")

    def end_run(self, session):
        """Ends this run's shell and backend, by pid."""
        pids = session.backend_pids()
        session.process.kill()
        session.process.wait()
        for pid in pids:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not session.windows(), 10, what="the loading window gone")

    def test_first_start_shows_the_pages_colour_and_the_next_the_page(self):
        for appearance in (LIGHT, DARK):
            with self.subTest(appearance["name"]):
                name = appearance["name"]
                session = self.session(backend_env=SLOW, env=appearance["env"])
                kept = self.picture_file(session)

                frames, page = self.burst(session, f"{name}-1")
                # The settled page is the loading page in this appearance.
                self.assertTrue(close_to(page.getpixel((4, 4)), appearance["background"], 2))
                self.assert_frames(frames, page, f"{name}-1", appearance["background"])
                self.assertTrue(any(foreign_pixels(f, appearance["background"]) == 0 for _, f in frames[:3]),
                                "the first frames are not the page's background")
                wait_until(kept.exists, 20, what="the kept picture")
                self.end_run(session)

                frames, page = self.burst(session, f"{name}-2")
                # Every frame, the first one too, is the page itself.
                self.assert_frames(frames, page, f"{name}-2")

    def test_a_picture_that_does_not_match_is_never_shown(self):
        session = self.session(backend_env=SLOW)
        kept = self.picture_file(session)
        self.burst(session, "key-light")
        wait_until(kept.exists, 20, what="the kept picture")
        self.end_run(session)
        # The same window in the other appearance: the light picture is not its page.
        session.env.update(DARK["env"])
        frames, page = self.burst(session, "key-dark")
        self.assert_frames(frames, page, "key-dark", DARK["background"])

    def test_a_page_changed_by_a_start_up_error_is_not_kept(self):
        session = self.session(keep_backend=False).start()
        window = session.loading_window()
        self.assert_error_page(session, window, "first_frame-error.png")
        time.sleep(1)
        self.assertFalse(self.picture_file(session).exists())

    def test_damaged_and_hostile_picture_files_are_passed_over(self):
        def fifo(path):
            os.mkfifo(path)

        def zeros(path):
            path.symlink_to("/dev/zero")

        def folder(path):
            path.mkdir()

        def garbage(path):
            path.write_bytes(os.urandom(420 * 280 * 4 + 80))

        for case, make in (("a pipe", fifo), ("a link to /dev/zero", zeros), ("a folder", folder),
                           ("random bytes", garbage)):
            with self.subTest(case):
                session = self.session(backend_env=SLOW)
                kept = self.picture_file(session)
                kept.parent.mkdir(parents=True)
                make(kept)
                frames, page = self.burst(session, "hostile")
                self.assert_frames(frames, page, "hostile", LIGHT["background"])
                self.assertIsNone(session.exit_status(), session.stderr_text())


if __name__ == "__main__":
    import unittest
    unittest.main()
