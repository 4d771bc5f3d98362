"""The Windows installer (build/windows/Corvel-<version>-win-x64.msi, made by
`--target package`): what its tables promise, what msiexec does with it under
Wine (install, upgrade from an older build, refusal of an older one, start
from the shortcut, uninstall), and its Authenticode signatures.

The Wine cases share one private Wine prefix, HOME and Xvfb display (made and
ended here, by process id); each leaves nothing installed. CTest (windows
preset) names the build folder and the staged install in CORVEL_WIN_BUILD and
CORVEL_WIN_STAGE, and CPack in CORVEL_CPACK; scripts/test makes the packages
before the tests."""

import hashlib
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
import zipfile
from pathlib import Path, PureWindowsPath

from wine_desktop import (BACKEND_COLOUR, BUILD, DOUBLE, SOURCE, STAGE, DesktopTest, harness, wine, window_with_title,
                          windows_path)

CPACK = os.environ.get("CORVEL_CPACK", "cpack")
MAKE_MSI = BUILD / "packaging" / "make-msi.cmake"

DISPLAY_NAME = "檀集"
IDENTIFIER = "org.quandor.corvel"
PUBLISHER = "quandor"
# Every version of the product carries this code; a change would make the next
# version install beside the last instead of replacing it.
UPGRADE_CODE = "{5B329ACA-0410-4AE1-9A3A-6C098B061B1E}"
DOWNGRADE_MESSAGE = "已安裝較新版本的檀集。若要安裝這個較舊的版本，請先解除安裝目前的版本。"
# Wine hands a Windows exit status on as the low byte of the Unix one.
INSTALL_FAILURE = 1603 & 0xFF
SIGNING_VARIABLES = ("CORVEL_SIGN_PKCS12", "CORVEL_SIGN_PASSWORD", "CORVEL_SIGN_TIMESTAMP_URL")


def shipped_msi():
    found = sorted(BUILD.glob("Corvel-*-win-x64.msi"))
    assert len(found) == 1, f"scripts/test makes one installer before the tests: {found}"
    return found[0]


def version_of(msi):
    return msi.name[len("Corvel-"):-len("-win-x64.msi")]


def table(msi, name):
    """A table of the MSI as msiinfo exports it: one dict per row."""
    text = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True, check=True,
                          timeout=60).stdout.decode("utf-8")
    lines = text.split("\r\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def summary(msi):
    text = subprocess.run(["msiinfo", "suminfo", str(msi)], capture_output=True, check=True, timeout=60).stdout
    return dict(line.split(": ", 1) for line in text.decode("utf-8").splitlines() if ": " in line)


def unpack_zip(into):
    """The staged files the installer is made from, as the zip beside it holds them."""
    archives = sorted(BUILD.glob("Corvel-*-win-x64.zip"))
    assert len(archives) == 1, archives
    with zipfile.ZipFile(archives[0]) as archive:
        archive.extractall(into)
    (top,) = Path(into).iterdir()
    return top


def make_msi(stage, version, output):
    done = subprocess.run(["cmake", f"-DCORVEL_MSI_STAGE={stage}", f"-DCORVEL_MSI_VERSION={version}",
                           f"-DCORVEL_MSI_OUTPUT={output}", "-P", str(MAKE_MSI)],
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return Path(output)


def files_of(folder):
    """Every file below `folder`, by relative path (lower case, as Windows
    compares), with the SHA-256 of its bytes."""
    return {p.relative_to(folder).as_posix().lower(): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in folder.rglob("*") if p.is_file()}


class PackageTablesTest(unittest.TestCase):
    """What the shipped installer promises before anything runs it."""

    def test_the_shortcut_and_the_program_carry_one_application_user_model_id(self):
        msi = shipped_msi()
        shortcuts = table(msi, "Shortcut")
        self.assertEqual([(s["Shortcut"], s["Directory_"], s["Name"], s["Target"]) for s in shortcuts],
                         [("StartMenuShortcut", "ProgramMenuFolder", DISPLAY_NAME, "[#ProgramExe]")])
        # Wine's shortcuts keep no properties, so the table says what Windows sets.
        self.assertEqual([(p["Shortcut_"], p["PropertyKey"], p["PropVariantValue"])
                          for p in table(msi, "MsiShortcutProperty")],
                         [("StartMenuShortcut", "System.AppUserModel.ID", IDENTIFIER)])
        # Shortcut properties need Windows Installer 5.0.
        self.assertGreaterEqual(int(summary(msi)["Version"].split()[0]), 500)
        # Wine keeps no ID for a process either: the program is seen to ask for it.
        imports = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(STAGE / "Corvel.exe")],
                                 capture_output=True, text=True, check=True, timeout=60).stdout
        shell32 = imports.lower().split("dll name: shell32.dll")[1].split("dll name:")[0]
        self.assertIn("setcurrentprocessexplicitappusermodelid", shell32)

    def test_a_per_user_package_under_the_products_upgrade_code(self):
        msi = shipped_msi()
        properties = {p["Property"]: p["Value"] for p in table(msi, "Property")}
        self.assertEqual(properties["UpgradeCode"], UPGRADE_CODE)
        self.assertEqual(properties["ProductVersion"], version_of(msi))
        self.assertEqual(properties["ProductName"], DISPLAY_NAME)
        self.assertNotIn("ALLUSERS", properties)
        # Word count bit 8: Windows Installer asks for no elevation.
        self.assertTrue(int(summary(msi)["Source"].split()[0]) & 8, summary(msi))

    def test_a_version_built_again_is_the_same_product(self):
        with tempfile.TemporaryDirectory(prefix="corvel msi ") as tmp:
            stage = unpack_zip(Path(tmp) / "zip")
            again = make_msi(stage, version_of(shipped_msi()), Path(tmp) / "again.msi")
            older = make_msi(stage, "1.2.0", Path(tmp) / "older.msi")

            def product_code(msi):
                return next(p["Value"] for p in table(msi, "Property") if p["Property"] == "ProductCode")
            self.assertEqual(product_code(again), product_code(shipped_msi()))
            self.assertNotEqual(product_code(older), product_code(shipped_msi()))


class InstallerTest(DesktopTest):
    """msiexec with the installer under Wine, as a user without administrator rights would."""

    @classmethod
    def setUpClass(cls):
        cls.msi = shipped_msi()
        cls.version = version_of(cls.msi)
        super().setUpClass()
        try:
            # An older build of the same package: the same staged files, but
            # the backend changed and one file that later versions dropped.
            cls.stage = unpack_zip(cls.desktop.tmp / "current")
            older_stage = cls.desktop.tmp / "older stage"
            shutil.copytree(cls.stage, older_stage)
            with open(older_stage / "backend" / "velkin-backend.exe", "ab") as backend:
                backend.write(b"built as 1.2.0")
            (older_stage / "backend" / "retired.dll").write_bytes(b"only in 1.2.0")
            cls.older_stage = older_stage
            cls.older_msi = make_msi(older_stage, "1.2.0", cls.desktop.tmp / "Corvel-1.2.0-win-x64.msi")
        except BaseException:
            cls.desktop.close()
            raise

    # -- where things are ---------------------------------------------------

    def install_dir(self):
        return self.desktop.user_folder("AppData", "Local", "Programs", "Corvel")

    def start_menu_shortcut(self):
        return self.desktop.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                        DISPLAY_NAME + ".lnk")

    def user_data_folders(self):
        return [self.desktop.user_folder("AppData", "Roaming", IDENTIFIER),
                self.desktop.user_folder("AppData", "Local", IDENTIFIER),
                self.desktop.user_folder(".velkin")]

    def unix_path(self, windows):
        path = PureWindowsPath(windows)
        self.assertEqual(path.drive.upper(), "C:", windows)
        return self.desktop.tmp / "prefix" / "drive_c" / Path(*path.parts[1:])

    # -- Windows' side ------------------------------------------------------

    def wine(self, *args, timeout=180):
        return wine.run(args, self.wine_env(), timeout=timeout)

    def wine_env(self):
        # Wine reads its arguments in the locale's character set: UTF-8 for the shortcut's name.
        return dict(self.desktop.env, LC_ALL="C.UTF-8")

    def msiexec(self, *args):
        return self.wine("msiexec", *args)

    def installed_products(self):
        done = self.wine(BUILD / "installed_products.exe", UPGRADE_CODE)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return json.loads(done.stdout)

    def shortcut(self):
        done = self.wine(BUILD / "shortcut_info.exe", windows_path(self.start_menu_shortcut()))
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return json.loads(done.stdout)

    def install(self, msi):
        done = self.msiexec("/i", windows_path(msi), "/qn")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

    def uninstall(self, msi):
        done = self.msiexec("/x", windows_path(msi), "/qn")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

    # -- cases --------------------------------------------------------------

    def test_install_upgrade_start_from_the_shortcut_and_uninstall(self):
        self.install(self.older_msi)
        self.assertEqual(files_of(self.install_dir()), files_of(self.older_stage))
        for folder in self.user_data_folders():
            folder.mkdir(parents=True, exist_ok=True)
            (folder / "kept.txt").write_text("the user's own")
        # WebView2's own data in its user data folder, cookies (a sign-in) included.
        cookies = self.user_data_folders()[1] / "EBWebView" / "Default" / "Network" / "Cookies"
        cookies.parent.mkdir(parents=True)
        cookies.write_bytes(b"SQLite format 3\x00 the user's sign-in")

        # The newer package replaces the older one in place.
        self.install(self.msi)
        self.assertEqual(files_of(self.install_dir()), files_of(self.stage))
        products = self.installed_products()
        self.assertEqual(len(products), 1, products)
        product = products[0]
        self.assertEqual((product["name"], product["version"], product["publisher"]),
                         (DISPLAY_NAME, self.version, PUBLISHER))
        self.assertEqual(self.unix_path(product["icon"]).read_bytes(), (SOURCE / "icons/icon.ico").read_bytes())
        entry = product["uninstall_entry"]
        self.assertIsNotNone(entry, "no entry under ...\\CurrentVersion\\Uninstall")
        self.assertEqual((entry["DisplayName"], entry["DisplayVersion"], entry["Publisher"]),
                         (DISPLAY_NAME, self.version, PUBLISHER))
        self.assertEqual(entry["UninstallString"].lower(), f"msiexec.exe /x{product['product_code']}".lower())

        # The Start-menu shortcut: the installed program, in its folder, with its own icon.
        link = self.shortcut()
        self.assertEqual(self.unix_path(link["target"]), self.install_dir() / "Corvel.exe")
        self.assertEqual(self.unix_path(link["working_directory"]), self.install_dir())
        self.assertEqual((link["arguments"], link["icon"]), ("", ""))
        self.start_from_the_shortcut(link)

        # Uninstall: nothing of the package stays, everything of the user's does.
        kept = {folder: files_of(folder) for folder in self.user_data_folders()}
        icon = self.unix_path(product["icon"])
        self.uninstall(self.msi)
        self.assertFalse(self.install_dir().exists(), list(self.install_dir().rglob("*")))
        self.assertFalse(self.start_menu_shortcut().exists())
        self.assertFalse(icon.exists())
        self.assertEqual(self.installed_products(), [])
        for folder, files in kept.items():
            self.assertEqual(files_of(folder), files, folder)
            self.assertEqual((folder / "kept.txt").read_text(), "the user's own")

    def start_from_the_shortcut(self, link):
        """The installed program, started as the shortcut starts it, on the
        WebView2 double: its loading window, the installed backend, its main
        window on the backend's page, its ordinary end."""
        program = self.unix_path(link["target"])
        loader = program.parent / "WebView2Loader.dll"
        shipped_loader = loader.read_bytes()
        shutil.copy(DOUBLE, loader)
        run = self.desktop.tmp / "run from the shortcut"
        run.mkdir()
        (run / "double.json").write_text(json.dumps(
            {"colours": [{"prefix": "http://127.0.0.1:", "rgb": "#%02x%02x%02x" % BACKEND_COLOUR}],
             "log": windows_path(run / "double.jsonl")}))
        env = dict(self.desktop.env, CORVEL_WV2_DOUBLE=windows_path(run / "double.json"),
                   VELKIN_RECORD=windows_path(run / "backend.json"))
        self.addCleanup(self.desktop.seed_ports().release)
        process = wine.Program([link["target"]], env, run / "stderr", cwd=self.unix_path(link["working_directory"]))
        try:
            main = window_with_title(self.desktop, (1360, 880), 120, "the main window")
            self.painted(main, BACKEND_COLOUR, "installed-main.png", "the backend's page in the main window")
            started = json.loads((run / "backend.json").read_text())["argv"][0]
            self.assertEqual(self.unix_path(started), self.install_dir() / "backend" / "velkin-backend.exe")
            # WebView2 keeps the pages' data, cookies included, in the user's local data folder,
            # which the uninstall keeps.
            calls = [json.loads(line) for line in (run / "double.jsonl").read_text().splitlines()]
            folders = {c["user_data_folder"] for c in calls
                       if c.get("call") == "CreateCoreWebView2EnvironmentWithOptions"}
            self.assertEqual({self.unix_path(f) for f in folders}, {self.user_data_folders()[1]}, folders)
            self.desktop.x.close(main)
            self.assertEqual(process.wait(timeout=60), 0, (run / "stderr").read_text(errors="replace"))
        finally:
            process.kill()
            # What the package put down, for the uninstall to find.
            loader.write_bytes(shipped_loader)

    def test_an_older_version_is_refused_with_a_message(self):
        self.install(self.msi)
        self.addCleanup(self.uninstall, self.msi)
        before = files_of(self.install_dir())

        # With Windows Installer's basic interface, as a user double-clicking it would see.
        older = subprocess.Popen(["wine", "msiexec", "/i", windows_path(self.older_msi), "/qb"], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            dialog = harness.wait_until(lambda: wine.window_texts("Install Failed", self.wine_env()), 60, step=0.5,
                                        what="the refusal")
            texts = [c["text"] for c in dialog["children"] if c["class"].lower() == "static" and c["text"]]
            self.assertEqual(texts, [DOWNGRADE_MESSAGE], dialog)
            wine.press("Install Failed", wine.VK_RETURN, self.wine_env(), timeout=180)
            self.assertEqual(older.wait(timeout=60), INSTALL_FAILURE)
        finally:
            if older.poll() is None:
                older.kill()
                older.wait()
        self.assertEqual(files_of(self.install_dir()), before)
        self.assertEqual([p["version"] for p in self.installed_products()], [self.version])


class TimeStampServer:
    """An RFC 3161 time-stamp server on 127.0.0.1 that answers with `openssl ts`."""

    def __init__(self, folder):
        self.folder = folder
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Corvel test time stamps", "-keyout", folder / "tsa.key",
                        "-out", folder / "tsa.pem", "-addext", "extendedKeyUsage=critical,timeStamping"],
                       check=True, capture_output=True, timeout=60)
        (folder / "serial").write_text("01\n")
        (folder / "tsa.cnf").write_text(
            "[ tsa ]\ndefault_tsa = here\n[ here ]\n"
            f"serial = {folder}/serial\nsigner_cert = {folder}/tsa.pem\nsigner_key = {folder}/tsa.key\n"
            "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\ness_cert_id_alg = sha256\n")
        self.requests = 0
        server = self

        class Answer(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = folder / "query"
                query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
                subprocess.run(["openssl", "ts", "-reply", "-config", folder / "tsa.cnf", "-queryfile", query,
                                "-out", folder / "reply"], check=True, capture_output=True, timeout=60)
                reply = (folder / "reply").read_bytes()
                server.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Answer)
        self.url = f"http://127.0.0.1:{self.http.server_port}/"
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()


class SigningTest(unittest.TestCase):
    """`--target package` (CPack on the build's own configuration) with and
    without a certificate in the environment."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="corvel signing "))
        key, cert = cls.tmp / "signer.key", cls.tmp / "signer.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Corvel test signing/O=quandor", "-keyout", key, "-out", cert,
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True, timeout=60)
        cls.certificate = cls.tmp / "signer.p12"
        cls.password = "a throwaway pass phrase"
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", cls.certificate,
                        "-passout", "pass:" + cls.password], check=True, capture_output=True, timeout=60)
        cls.signer = cert
        cls.time_stamps = TimeStampServer(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.time_stamps.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def package(self, name, **signing):
        """Runs the package step into a folder of its own; returns (result, folder)."""
        out = self.tmp / name
        env = {k: v for k, v in os.environ.items() if k not in SIGNING_VARIABLES}
        env.update(signing)
        done = subprocess.run([CPACK, "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(out)],
                              env=env, capture_output=True, timeout=600)
        return done, out

    def verified(self, path):
        return subprocess.run(["osslsigncode", "verify", "-in", str(path), "-CAfile", str(self.signer),
                               "-TSA-CAfile", str(self.tmp / "tsa.pem")], capture_output=True, timeout=60)

    def packaged(self, out):
        (msi,) = out.glob("Corvel-*-win-x64.msi")
        (archive,) = out.glob("Corvel-*-win-x64.zip")
        with zipfile.ZipFile(archive) as z:
            z.extractall(out / "unzipped")
        (top,) = (out / "unzipped").iterdir()
        return msi, top

    def test_a_given_certificate_signs_the_programs_and_the_installer_with_a_time_stamp(self):
        done, out = self.package("signed", CORVEL_SIGN_PKCS12=str(self.certificate),
                                 CORVEL_SIGN_PASSWORD=self.password, CORVEL_SIGN_TIMESTAMP_URL=self.time_stamps.url)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        msi, programs = self.packaged(out)
        signed = [programs / "Corvel.exe", programs / "backend" / "velkin-backend.exe", msi]
        for path in signed:
            with self.subTest(path.name):
                check = self.verified(path)
                self.assertEqual(check.returncode, 0, check.stdout.decode(errors="replace"))
        self.assertEqual(self.time_stamps.requests, len(signed))
        # Microsoft's loader keeps Microsoft's signature alone.
        self.assertEqual((programs / "WebView2Loader.dll").read_bytes(), (STAGE / "WebView2Loader.dll").read_bytes())
        # The installer puts down the signed programs, the zip's files.
        subprocess.run(["msiextract", "-C", str(out / "extracted"), str(msi)], check=True, capture_output=True,
                       timeout=120)
        self.assertEqual(files_of(out / "extracted" / "Programs" / "Corvel"), files_of(programs))
        self.assertFalse(list(out.rglob("signing-password")))

    def test_without_a_certificate_nothing_is_signed_and_nothing_fails(self):
        done, out = self.package("unsigned")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        msi, programs = self.packaged(out)
        for path in (programs / "Corvel.exe", programs / "backend" / "velkin-backend.exe", msi):
            with self.subTest(path.name):
                self.assertNotEqual(self.verified(path).returncode, 0)

    def test_a_certificate_that_cannot_sign_stops_the_package(self):
        done, out = self.package("wrong password", CORVEL_SIGN_PKCS12=str(self.certificate),
                                 CORVEL_SIGN_PASSWORD="not the pass phrase")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("Could not sign", (done.stdout + done.stderr).decode(errors="replace"))
        self.assertEqual(list(out.glob("Corvel-*-win-x64.*")), [], "a package went out unsigned")


if __name__ == "__main__":
    unittest.main()
