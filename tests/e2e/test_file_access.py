"""What the web engine keeps is the user's alone: the cache (the backend's whole responses) and the
data folder (the pages' storage, cookies) are 0700 with every file in them 0600, those an earlier
run left open included, while the backend still gets the file mask the shell was started with."""

import os
import stat
import unittest

from harness import ShellTest


def modes_under(folder):
    """(path, mode, is_folder) for the folder and everything in it, links not followed."""
    found = [(folder, stat.S_IMODE(folder.lstat().st_mode), True)]
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                continue
            found.append((path, stat.S_IMODE(info.st_mode), stat.S_ISDIR(info.st_mode)))
    return found


def umask_of(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Umask:"):
                return int(line.split()[1], 8)
    raise AssertionError(f"no umask for {pid}")


class WebDataAccessTest(ShellTest):
    def test_engine_folders_and_files_are_private_and_the_backend_keeps_its_mask(self):
        session = self.session()
        cache = session.home / ".cache" / "org.quandor.corvel"
        data = session.home / ".local" / "share" / "org.quandor.corvel"
        # As an earlier version left them: open to everyone.
        for folder in (cache, data):
            (folder / "WebKitCache").mkdir(parents=True)
            (folder / "WebKitCache" / "record").write_text("a response")
            for path in (folder, folder / "WebKitCache"):
                os.chmod(path, 0o755)
            os.chmod(folder / "WebKitCache" / "record", 0o644)

        started_mask = os.umask(0o022)
        self.addCleanup(os.umask, started_mask)
        session.start()
        main = self.revealed_main_window(session)
        backend = session.backend_record()["pid"]
        self.assertEqual(umask_of(backend), 0o022)
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

        for folder in (cache, data):
            entries = modes_under(folder)
            # The engine wrote files of its own this run, not only ours.
            self.assertGreater(len([e for e in entries if not e[2]]), 1, entries)
            for path, mode, is_folder in entries:
                self.assertEqual(mode, 0o700 if is_folder else 0o600, f"{path}: {oct(mode)}")


if __name__ == "__main__":
    unittest.main()
