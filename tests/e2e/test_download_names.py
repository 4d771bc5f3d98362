"""Downloads whose suggested names hold folder parts never land outside the
Downloads folder. A file of its own: WebKitGTK's network process aborts on
such names, and later shells on the same display and bus must not inherit
whatever that leaves behind."""

import time

from test_browser import LinksPageTest


class DownloadNamesTest(LinksPageTest):
    def test_names_with_folder_parts_never_land_outside_the_downloads_folder(self):
        # WebKitGTK's network process aborts on these names before the shell
        # hears of the download (seen with 2.50); the shell must live on and
        # nothing may land anywhere but in the Downloads folder, under a
        # plain name.
        folder = self.s.home / "Downloads"
        self.start_on_links_page("browser-folder-names.png")
        home_before = sorted(p.name for p in self.s.home.iterdir() if p.name != "Downloads")
        sent = {9: b"evil", 10: b"monthly", 11: b"sub", 14: b"page"}
        for n in sent:
            self.click(n)
            time.sleep(3)
            self.assert_still_alone()
        for name, body in self.downloads_folder_files(folder).items():
            self.assertIn(body, sent.values(), name)
            self.assertFalse(name.startswith("."), name)
        self.assertEqual(sorted(p.name for p in self.s.home.iterdir() if p.name != "Downloads"),
                         home_before)
        self.assertFalse([p for p in self.s.root.iterdir() if "evil" in p.name or "月報" in p.name])
