"""The Debian packages: built, validated, installed on this machine, started from the desktop
entry's Exec line, and removed without leaving a file behind."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import ports
from harness import BUILD, ShellTest, alive, shows_page, wait_until

IDENTIFIER = "org.quandor.corvel"
VERSION = "1.2.1"
SHELL_DEB = f"corvel-desktop_{VERSION}_amd64.deb"
STANDIN_DEB = f"corvel-desktop-standin-backend_{VERSION}_amd64.deb"
INSTALL_DIR = Path("/usr/lib/corvel-desktop")


def as_root(command):
    """`command` with root's rights: as it is for root, through sudo for others."""
    return command if os.geteuid() == 0 else ["sudo", "-n"] + command


def desktop_entry(path):
    entry = {}
    for line in path.read_text("utf-8").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            entry[key] = value
    return entry


def packaged_paths(deb):
    """Every file and link the package holds, as installed paths."""
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], capture_output=True, check=True).stdout
    names = subprocess.run(["tar", "-t"], input=listing, capture_output=True, check=True).stdout.decode()
    return [Path(name[1:]) for name in names.splitlines() if not name.endswith("/")]


def icon_sizes(window_id):
    """The sizes in the window's _NET_WM_ICON, as xprop reads them back."""
    text = subprocess.run(["xprop", "-len", "16000000", "-id", str(window_id), "_NET_WM_ICON"], capture_output=True, text=True).stdout
    return {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", text) if w == h}


class PackageTest(ShellTest):
    def setUp(self):
        if os.geteuid() != 0 and subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode != 0:
            self.skipTest("installing a package needs root or sudo without a password")
        # The packages are installed on the machine itself: suites run side by
        # side take turns at it.
        self.addCleanup(ports.Turn("installed-package").release)
        self.out = Path(tempfile.mkdtemp(prefix="corvel-packages-"))
        self.addCleanup(shutil.rmtree, self.out, True)
        subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(self.out)],
                       check=True, capture_output=True)
        self.debs = [self.out / SHELL_DEB, self.out / STANDIN_DEB]
        for deb in self.debs:
            self.assertTrue(deb.is_file(), f"{deb.name} was not built")

    def remove_packages(self):
        subprocess.run(as_root(["apt-get", "-o", "DPkg::Lock::Timeout=120", "remove", "-y", "-qq", "corvel-desktop-standin-backend",
                                "corvel-desktop"]), capture_output=True)

    def test_package_validates_installs_runs_and_removes_cleanly(self):
        unpacked = self.out / "unpacked"
        subprocess.run(["dpkg-deb", "-x", str(self.debs[0]), str(unpacked)], check=True)
        desktop = unpacked / f"usr/share/applications/{IDENTIFIER}.desktop"
        metainfo = unpacked / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
        for check in (["desktop-file-validate", str(desktop)], ["appstreamcli", "validate", "--no-net", str(metainfo)]):
            result = subprocess.run(check, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f'<release version="{VERSION}"', metainfo.read_text())
        entry = desktop_entry(desktop)
        self.assertEqual((entry["Name"], entry["Icon"], entry["Terminal"]), ("檀集", IDENTIFIER, "false"))

        paths = packaged_paths(self.debs[0]) + packaged_paths(self.debs[1])
        self.addCleanup(self.remove_packages)
        install = subprocess.run(as_root(["apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", "-qq", "--no-install-recommends"]
                                         + [str(deb) for deb in self.debs]), capture_output=True, text=True)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        self.assertTrue(Path("/usr/bin/corvel").is_symlink())
        self.assertTrue((INSTALL_DIR / "backend/velkin-backend").is_file())

        # Started the way a desktop starts it: the installed entry's Exec line.
        installed = desktop_entry(Path(f"/usr/share/applications/{IDENTIFIER}.desktop"))
        command = [arg for arg in shlex.split(installed["Exec"]) if not re.fullmatch(r"%[fFuUdDnNickvm]", arg)]
        session = self.session(keep_backend=False, fresh_home=True)
        session.stderr = open(session.stderr_path, "wb")
        session.started = 0
        session.process = subprocess.Popen(command, env=session.env, cwd=str(session.root),
                                           stdin=subprocess.DEVNULL, stdout=session.stderr, stderr=session.stderr)
        main = session.main_window(timeout=60)
        wait_until(lambda: shows_page(session.display.window_image(main)), 30,
                   step=0.1, what="the backend page in the main window")
        session.display.window_image(main, "package-installed-main.png")
        record = session.backend_record()
        self.assertEqual(record["argv"][0], str(INSTALL_DIR / "backend/velkin-backend"))
        self.assertEqual(record["cwd"], str(INSTALL_DIR / "backend"))

        # The icon the window carries, read back from the X server, and the
        # class a desktop matches against StartupWMClass.
        self.assertTrue({16, 32, 48, 256} <= icon_sizes(main.id), icon_sizes(main.id))
        wm_class = subprocess.run(["xprop", "-id", str(main.id), "WM_CLASS"], capture_output=True,
                                  text=True).stdout
        self.assertIn(f'"{installed["StartupWMClass"]}"', wm_class)

        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())
        wait_until(lambda: not alive(record["pid"]), 10, what="the backend to end")

        removal = subprocess.run(as_root(["apt-get", "-o", "DPkg::Lock::Timeout=120", "remove", "-y", "-qq", "corvel-desktop-standin-backend",
                                          "corvel-desktop"]), capture_output=True, text=True)
        self.assertEqual(removal.returncode, 0, removal.stdout + removal.stderr)
        left = [str(p) for p in paths if p.exists() or p.is_symlink()]
        self.assertEqual(left, [])
        self.assertFalse(INSTALL_DIR.exists())
        # The user's own data stays.
        self.assertTrue(session.backend_config.is_file())
        self.assertTrue((session.home / ".local/share" / IDENTIFIER).is_dir())


if __name__ == "__main__":
    unittest.main()
