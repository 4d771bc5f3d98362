"""Corvel.exe itself under Wine, its web views on the WebView2 test double
(build/windows/webview2-double/WebView2Loader.dll, put in place of Microsoft's
loader in a private copy of the install): the loading window and its page
from the asset table, the backend's start and probe, the hidden main window
on the backend's address and its reveal, the text scale, the command bridge,
new windows and downloads, a second launch, closing, and the failures of
the web view itself.

Each test class runs in a private Wine prefix, HOME and Xvfb display with a
window manager, all made here and ended here by process id. CTest (windows
preset) names the build folder and the staged install in CORVEL_WIN_BUILD and
CORVEL_WIN_STAGE."""

import base64
import json
import subprocess
import time
import unittest
import zipfile

from wine_desktop import (ASSET_COLOUR, ASSET_ORIGIN, BACKEND_COLOUR, BUILD, DOUBLE, LOADING_URL, SOURCE, STAGE,
                          STOPPED_URL, TITLE, DesktopTest, harness, who_answers, window_with_title, windows_path,
                          wine)


class ProductTest(DesktopTest):
    def assert_backend_gone(self, run):
        """Nothing of this run's backend (nor of its install) runs; the message
        says who answers on its port if anything does."""
        port = run.port()
        self.assertEqual(run.processes(), [], f"after the run; port {port} answered by {who_answers(port)}")

    def test_start_reveal_bridge_new_windows_downloads_and_close(self):
        self.desktop.wine(["reg", "add", r"HKCU\Software\Microsoft\Accessibility", "/v", "TextScaleFactor",
                           "/t", "REG_DWORD", "/d", "150", "/f"])
        self.addCleanup(self.desktop.wine, ["reg", "delete", r"HKCU\Software\Microsoft\Accessibility",
                                            "/v", "TextScaleFactor", "/f"])
        run = self.run_corvel("success", backend_env={"VELKIN_SLOW_START": "8"})

        # The loading window: 420 x 280 client area, centred, the asset page in it.
        loading = window_with_title(self.desktop, (420, 280), 90, "the loading window")
        self.assertLessEqual(abs(loading.x + loading.width // 2 - 960), 2, loading)
        self.assertLessEqual(abs(loading.y + loading.height // 2 - 540), 2, loading)
        served = run.wait_for(lambda e: e.get("event") == "resource" and e.get("uri") == LOADING_URL, 30,
                              "the loading page served")[0]
        self.assertEqual(served["status"], 200)
        self.assertIn("Content-Type: text/html; charset=utf-8", served["headers"])
        self.assertEqual(base64.b64decode(served["body"]), (SOURCE / "ui/loading.html").read_bytes())
        self.painted(loading, ASSET_COLOUR, "win-1-loading.png", "the loading page", timeout=10)
        # Until it has drawn, the view shows the loading page's own background, never white.
        backgrounds = [e["colour"] for e in run.calls("put_DefaultBackgroundColor")]
        self.assertEqual(backgrounds[:1], ["#f5f5f7"], backgrounds)
        self.assertIn("background:#f5f5f7", (SOURCE / "ui/loading.html").read_text())

        # The bridge answers the asset origin, also after an in-page navigation.
        run.command(op="web_message", view=ASSET_ORIGIN, source=LOADING_URL + "#later",
                    json=json.dumps({"corvel_bridge": True, "id": 7, "command": "windows.title", "args": {}}))
        answer = run.wait_for(lambda e: e.get("call") == "PostWebMessageAsJson", 20, "the bridge's answer")[0]
        self.assertEqual(json.loads(answer["json"]),
                         {"corvel_bridge": True, "id": 7, "ok": True, "value": TITLE})

        # The table serves its own pages only: any other address on the asset origin is a 404.
        for path in ("/missing.html", "/", "/loading.html/x"):
            run.command(op="navigate", view=ASSET_ORIGIN + "/", uri=ASSET_ORIGIN + path)
            missing = run.wait_for(lambda e: e.get("event") == "resource" and e.get("uri") == ASSET_ORIGIN + path,
                                   20, f"the answer for {path}")[0]
            self.assertEqual(missing["status"], 404, missing)

        # The backend is started with the port, then probed; the hidden main
        # window goes to its address and is revealed on its page.
        port = harness.wait_until(lambda: run.record.exists() and run.port(), 30, what="the backend's record")
        backend_url = f"http://127.0.0.1:{port}/"
        run.wait_for(lambda e: e.get("call") == "Navigate" and e.get("uri") == backend_url, 60,
                     "the main window on the backend's address")
        main = window_with_title(self.desktop, (1360, 880), 60, "the main window")
        harness.wait_until(lambda: not [w for w in self.desktop.x.titled(TITLE) if (w.width, w.height) == (420, 280)],
                           20, what="the loading window gone")
        self.painted(main, BACKEND_COLOUR, "win-2-main.png", "the backend's page", timeout=10)
        # The backend is the one process of the run's backend folder, and names itself on its port.
        backend_pid = json.loads(run.record.read_text())["pid"]
        self.assertEqual([line.split()[0] for line in run.processes("backend")], [str(backend_pid)])
        self.assertEqual(who_answers(port), run.identity())

        # The text scale: zoom 1.5 and the page's property.
        zooms = [e for e in run.calls("put_ZoomFactor")]
        self.assertIn(1.5, [z["zoom"] for z in zooms], zooms)
        scripts = [e["script"] for e in run.calls("ExecuteScript") if e.get("uri") == backend_url]
        self.assertTrue(any("--sys-text-scale" in s and "'1.5'" in s for s in scripts), scripts)

        # The backend's page is refused every command, with the text pages see.
        run.command(op="web_message", view=backend_url, source=backend_url,
                    json=json.dumps({"corvel_bridge": True, "id": 8, "command": "windows.title", "args": {}}))
        refused = run.wait_for(lambda e: e.get("call") == "PostWebMessageAsJson" and '"id":8' in e["json"], 20,
                               "the refusal")[0]
        self.assertEqual(json.loads(refused["json"]),
                         {"corvel_bridge": True, "id": 8, "ok": False,
                          "error": "Command windows.title not allowed by ACL"})

        # New windows go to the desktop's browser; downloads land in Downloads under free names.
        run.command(op="new_window", view=backend_url, uri="https://example.test/help?x=1", user=True)
        harness.wait_until(lambda: self.desktop.opened.exists() and self.desktop.opened.read_text(), 30,
                           what="the default browser's call")
        self.assertEqual(self.desktop.opened.read_text(), "https://example.test/help?x=1 unset\n")
        environments = run.calls("CreateCoreWebView2EnvironmentWithOptions")
        self.assertTrue(environments)
        for call in environments:
            self.assertEqual(call["browser_arguments"],
                             "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection")
        downloads = self.desktop.user_folder("Downloads")
        for body, name in (("first", "report.csv"), ("second", "report (1).csv")):
            run.command(op="download", view=backend_url, name="report.csv",
                        uri=f"{backend_url}download?name=report.csv&body={body}")
            harness.wait_until(lambda: (downloads / name).exists() and (downloads / name).read_text(), 30,
                               what=f"the download kept as {name}")
            self.assertEqual((downloads / name).read_text(), body)

        # A second launch hands over and ends with 0; the first's main window,
        # minimised, is restored and comes forward.
        subprocess.run(["xdotool", "windowminimize", str(main.id)], env=self.desktop.env, check=True)
        harness.wait_until(lambda: not self.current(main).mapped, 20, what="the main window minimised")
        second = run.second_launch()
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        harness.wait_until(lambda: self.current(main).mapped and self.active() == main.id, 30,
                           what="the main window restored and active")
        self.assertEqual(len(run.launches.read_text().splitlines()), 1, "backends started")

        # Closing the main window ends the backend's tree and the run with 0.
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assert_backend_gone(run)
        self.assertEqual(run.violations(), [])
        self.assertEqual(run.corvel_lines(), [])
        self.assertEqual(run.unseen_holder_lines(), [
            f"[corvel] cannot tell which program answers on port {port} (its process cannot be seen): "
            "its answer is taken"])

    def test_the_main_windows_place_size_and_maximized_state_come_back_next_time(self):
        state_file = self.desktop.user_folder("AppData", "Roaming", "org.quandor.corvel", ".window-state.json")
        self.addCleanup(lambda: state_file.unlink(missing_ok=True))
        state_file.unlink(missing_ok=True)

        # The user moves and resizes the main window, then maximizes it.
        run = self.run_corvel("window state 1")
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        placed = self.place_main(run, "move", "200", "150", "1000", "700",
                                 until=lambda p: (p["x"], p["y"], p["width"], p["height"]) == (200, 150, 1000, 700))
        self.place_main(run, "maximize", until=lambda p: p["maximized"])
        time.sleep(1)  # the user looks at it before closing it
        maximized = self.place_main(run)
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        # Written exactly: the client size from before maximizing, the
        # maximized frame's corner, the corner it had before, in this form.
        expected = {"main": {"width": 1000, "height": 700, "x": maximized["x"], "y": maximized["y"],
                             "prev_x": 200, "prev_y": 150, "maximized": True, "visible": True,
                             "decorated": True, "fullscreen": False}}
        self.assertEqual(state_file.read_text(encoding="utf-8"), json.dumps(expected, indent=2))
        self.assertNotEqual((maximized["x"], maximized["y"]), (placed["x"], placed["y"]))

        # The next run opens it maximized; brought back, it stands where it was.
        run = self.run_corvel("window state 2")
        main = harness.wait_until(lambda: [w for w in self.desktop.x.titled(TITLE) if w.width > 1360], 90, step=0.1,
                                  what="the main window, maximized")[0]
        self.assertTrue(self.place_main(run)["maximized"])
        self.place_main(run, "restore", until=lambda p: not p["maximized"])
        restored = self.place_main(run)
        self.assertEqual((restored["x"], restored["y"], restored["width"], restored["height"]), (200, 150, 1000, 700))
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        saved = json.loads(state_file.read_text(encoding="utf-8"))["main"]
        self.assertEqual([saved[k] for k in ("width", "height", "x", "y", "maximized")], [1000, 700, 200, 150, False])

    def test_a_backend_that_ends_under_the_main_window_gives_the_page_and_a_restart(self):
        run = self.run_corvel("backend ends")
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        port = run.port()
        backend_url = f"http://127.0.0.1:{port}/"
        self.painted(main, BACKEND_COLOUR, "win-crash-1-main.png", "the backend's page")
        first = json.loads(run.record.read_text())

        ended = self.desktop.wine(["taskkill", "/F", "/PID", str(first["pid"])])
        self.assertEqual(ended.returncode, 0, ended.stderr.decode(errors="replace"))
        served = run.wait_for(lambda e: e.get("event") == "resource" and e.get("uri") == STOPPED_URL, 30,
                              "the page for a backend that stopped")[0]
        self.assertEqual(served["status"], 200)
        self.assertEqual(base64.b64decode(served["body"]), (SOURCE / "ui/backend_stopped.html").read_bytes())
        self.painted(main, ASSET_COLOUR, "win-crash-2-stopped.png", "the page in the main window")
        lines = run.corvel_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^\[corvel\] 後端意外結束（結束代碼 (\d+|0x[0-9A-F]{8})）$")
        self.assertEqual(run.processes("backend"), [], f"port {port} answered by {who_answers(port)}")

        # The page's restart button: the backend comes back on its port and the window on its page.
        run.command(op="web_message", view=STOPPED_URL, source=STOPPED_URL,
                    json=json.dumps({"corvel_bridge": True, "id": 21, "command": "backend.restart", "args": {}}))
        harness.wait_until(lambda: len(run.launches.read_text().splitlines()) == 2, 60, what="a second backend")
        run.wait_for(lambda e: e.get("call") == "Navigate" and e.get("uri") == backend_url
                     and e["seq"] > served["seq"], 60, "the main window sent back to the backend's address")
        self.painted(main, BACKEND_COLOUR, "win-crash-3-back.png", "the backend's page again")
        second = json.loads(run.record.read_text())
        self.assertNotEqual(second["pid"], first["pid"])
        self.assertEqual(run.port(), port)
        self.assertEqual(who_answers(port), run.identity())
        self.assertEqual(len(run.corvel_lines()), 1, run.corvel_lines())

        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assert_backend_gone(run)
        self.assertEqual(run.violations(), [])
        # Both backends of the run wrote to the run's one backend.log.
        said = f"velkin-backend listening on 127.0.0.1:{port}"
        backend_log = self.desktop.user_folder("AppData", "Local", "org.quandor.corvel", "logs", "backend.log")
        self.assertEqual(backend_log.read_text(encoding="utf-8").count(said), 2, backend_log.read_text())

    def test_an_early_exit_is_reported_at_once_and_the_run_keeps_its_log(self):
        logs = self.desktop.user_folder("AppData", "Local", "org.quandor.corvel", "logs")
        # Another run of this desktop left corvel.log (one runs here first if none did).
        if not (logs / "corvel.log").exists():
            first = self.run_corvel("before the early exit", backend_env={"VELKIN_EXIT_AT_ONCE": "1"})
            first.wait_exit(90)
        earlier = (logs / "corvel.log").read_bytes()

        started = time.monotonic()
        run = self.run_corvel("early exit", backend_env={"VELKIN_EXIT_AT_ONCE": "1",
                                                         "VELKIN_EXIT_CODE": "0xC0000005"})
        message = "後端在就緒前結束（結束代碼 0xC0000005）。請再開一次；持續失敗請聯絡開發者。"
        shown = run.wait_for(lambda e: e.get("call") == "ExecuteScript" and message in e.get("script", ""),
                             60, "the message in the loading window")[0]
        # At once: well before the probe's 90 seconds, Wine's own start included.
        self.assertLess(time.monotonic() - started, 45)
        self.assertEqual(shown["uri"], LOADING_URL)
        self.assertEqual(run.wait_exit(60), 1, run.corvel_lines())
        self.assertEqual(run.corvel_lines(), ["[corvel] " + message])

        # The run's log has the line with its time stamp; the earlier run's log was turned over.
        log = (logs / "corvel.log").read_text(encoding="utf-8")
        self.assertRegex(log, r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[corvel\] " + message)
        self.assertEqual((logs / "corvel.1.log").read_bytes(), earlier)

    def active(self):
        value = self.desktop.x.root.get_full_property(self.desktop.x.x.intern_atom("_NET_ACTIVE_WINDOW"),
                                                      harness.Xatom.WINDOW)
        return value.value[0] if value is not None and len(value.value) else None

    def test_a_view_dropped_while_the_browser_makes_it_is_forgotten_when_it_comes(self):
        # The browser takes 8 s to make each environment. The standby view is
        # asked for once the loading page is in (about 10 s after the start
        # under Wine), and the backend is ready at about 16 s, before the
        # browser has answered for the standby view (about 19 s): the main
        # window makes a view of its own and the standby view goes, destroyed
        # while the browser still works on it. The browser's late answer must
        # find it gone: no controller is asked for on its behalf.
        run = self.run_corvel("dropped standby", delays={"environment": 8000},
                              backend_env={"VELKIN_SLOW_START": "14"})
        main = window_with_title(self.desktop, (1360, 880), 120, "the main window")
        harness.wait_until(lambda: len([e for e in run.entries() if e.get("event") == "completed"
                                        and e.get("of") == "CreateCoreWebView2EnvironmentWithOptions"]) == 3,
                           30, step=0.1, what="the three environments made")
        time.sleep(1)
        self.assertEqual(len(run.calls("CreateCoreWebView2EnvironmentWithOptions")), 3)
        # Asked for either way (with options where the window has a page colour).
        asked = run.calls("CreateCoreWebView2Controller") + run.calls("CreateCoreWebView2ControllerWithOptions")
        self.assertEqual(len(asked), 2, "a controller for the dropped view")
        self.assertEqual(run.violations(), [])
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())

    def test_a_browser_that_cannot_be_made_ends_the_run_as_the_shell_failing(self):
        # (the system's text for the HRESULT stands between the call and the code)
        cases = [
            ("export", {"create_call": "0x80070005"},
             ("WebView2: CreateCoreWebView2EnvironmentWithOptions: ", "(0x80070005)"), 30),
            ("environment", {"environment": "0x80070005"},
             ("WebView2: CreateCoreWebView2Environment: ", "(0x80070005)"), 30),
            ("controller", {"controller": "0x80004005"},
             ("WebView2: CreateCoreWebView2Controller: ", "(0x80004005)"), 30),
            # The loading window's view is asked for with options (its first background).
            ("controller call", {"controller_call": "0x80070057"},
             ("WebView2: CreateCoreWebView2ControllerWithOptions: ", "(0x80070057)"), 30),
            ("no answer", {"controller_never": True}, ("WebView2 made no web view within 20 s", ""), 60),
        ]
        for name, fail, (reason, code), limit in cases:
            with self.subTest(name):
                run = self.run_corvel("fail " + name, fail=fail)
                started = time.monotonic()
                self.assertEqual(run.wait_exit(limit), 101, run.corvel_lines())
                self.assertLess(time.monotonic() - started, limit)
                lines = run.corvel_lines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("[corvel] 視窗外殼啟動失敗：" + reason), lines)
                self.assertTrue(lines[0].endswith(code), lines)
                # The backend starts beside the loading window; the run's end stopped it.
                if run.record.exists():
                    self.assert_backend_gone(run)


    def test_a_main_window_whose_view_cannot_be_made_is_a_start_up_error(self):
        # The loading window's view is made; every view after it fails (the
        # standby view, then the main window's own).
        run = self.run_corvel("fail main", fail={"controller": "0x80004005", "controller_from": 2})
        shown = run.wait_for(lambda e: e.get("call") == "ExecuteScript" and "無法建立主視窗。" in e.get("script", "")
                             and e.get("uri") == LOADING_URL, 90, "the message in the loading window")
        self.assertTrue(shown)
        self.assertEqual(run.wait_exit(60), 1, run.corvel_lines())
        lines = run.corvel_lines()
        self.assertEqual(lines[-1], "[corvel] 無法建立主視窗。", lines)
        self.assertTrue([line for line in lines if "main" in line
                         and "WebView2: CreateCoreWebView2Controller: " in line and line.endswith("(0x80004005)")],
                        lines)
        self.assert_backend_gone(run)
        self.assertEqual(run.violations(), [])

    def test_the_main_window_tells_its_view_of_moves_and_minimising_and_is_let_come_forward(self):
        # The backend is ready only once the standby view has long been made,
        # so that the main window takes it even on a busy machine.
        run = self.run_corvel("moves", backend_env={"VELKIN_SLOW_START": "8"})
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        backend_url = f"http://127.0.0.1:{run.port()}/"
        shown = run.wait_for(lambda e: e.get("call") == "Navigate" and e.get("uri") == backend_url, 30,
                             "the main window's page")[0]
        # The view made in advance (the second, after the loading window's),
        # moved into the main window; a controller and its view share their number.
        view = shown["view"]
        self.assertEqual(view, 2, "the main window did not take the standby view")

        def after(seq, call, **values):
            return run.wait_for(lambda e: e["seq"] > seq and e.get("controller") == view and e.get("call") == call
                                and all(e.get(k) == v for k, v in values.items()), 20,
                                f"{call} {values} on the main window's view")[0]

        mark = run.entries()[-1]["seq"]
        self.place_main(run, "move", "300", "200", "1360", "880", until=lambda p: (p["x"], p["y"]) == (300, 200))
        after(mark, "NotifyParentWindowPositionChanged")
        self.place_main(run, "minimize", until=lambda p: p["minimized"])
        hidden = after(mark, "put_IsVisible", value=False)
        self.place_main(run, "restore", until=lambda p: not p["minimized"])
        after(hidden["seq"], "put_IsVisible", value=True)
        # The loading window's view, gone with its window, was closed.
        self.assertTrue([e for e in run.entries() if e.get("controller") == 1 and e.get("call") == "Close"])

        # The second launch lets the running instance take the foreground
        # before it hands over (Wine lets any process, so the call is what shows).
        owner = self.place_main(run)["pid"]
        self.desktop.wine(["reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                           "/d", "user32.AllowSetForegroundWindow", "/f"])
        self.addCleanup(self.desktop.wine, ["reg", "delete", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/f"])
        second = wine.run([run.install / "Corvel.exe"], dict(run.env, WINEDEBUG="+relay"), timeout=90,
                          cwd=run.dir)
        self.assertEqual(second.returncode, 0)
        calls = [line for line in second.stderr.decode(errors="replace").splitlines()
                 if "Call user32.AllowSetForegroundWindow" in line]
        self.assertTrue([line for line in calls if line.endswith("AllowSetForegroundWindow(%08x)" % owner)
                         or "AllowSetForegroundWindow(%08x) " % owner in line], (owner, calls))

        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assertEqual(run.violations(), [])

    def test_the_browsers_settings_go_as_options_never_through_the_environment(self):
        run = self.run_corvel("options")
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        environments = run.calls("CreateCoreWebView2EnvironmentWithOptions")
        self.assertTrue(environments)
        for call in environments:
            self.assertTrue(call["options"], call)
            self.assertEqual(call["options_arguments"],
                             "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection")
            self.assertIsNone(call["arguments_variable"], call)
        # A view whose window has its page's colour (the loading window's) is
        # asked for with the controller's options, which name that colour for
        # the first frame; no view's colour travels through the environment.
        asked = [e for e in run.entries() if e.get("call", "").startswith("CreateCoreWebView2Controller")
                 and "parent" in e]
        self.assertTrue(asked)
        self.assertEqual({e["call"] for e in asked[:1]}, {"CreateCoreWebView2ControllerWithOptions"})
        self.assertEqual(asked[0]["default_background"], "#fff5f5f7")
        self.assertEqual([e for e in asked if e["background_variable"] is not None], [])
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assertEqual(run.violations(), [])

    def test_the_main_windows_first_frame_is_its_page_drawn(self):
        # The page loads while the main window is hidden, and WebView2 draws
        # nothing for a hidden window: once shown, the window must not be
        # seen before the view has drawn the page (the double logs an
        # undrawn frame that is seen).
        run = self.run_corvel("first frame after the reveal")
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        backend_url = f"http://127.0.0.1:{run.port()}/"
        view = run.wait_for(lambda e: e.get("call") == "Navigate" and e.get("uri") == backend_url, 30,
                            "the main window's page")[0]["view"]
        run.wait_for(lambda e: e.get("controller") == view and e.get("event") == "frame_drawn", 20,
                     "the page drawn once the window showed")
        held = [e for e in run.entries() if e.get("controller") == view and e.get("event") == "frame_held"]
        self.assertTrue(held, "the page did not load while the window was hidden")
        seen = [e for e in run.entries() if e.get("event") == "undrawn_frame_shown"]
        self.assertEqual(seen, [])
        self.painted(main, BACKEND_COLOUR, "win-reveal-first-frame.png", "the backend's page", timeout=10)
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assertEqual(run.violations(), [])

    def test_at_the_end_of_the_session_the_runs_end_is_done_before_the_answer(self):
        state_file = self.desktop.user_folder("AppData", "Roaming", "org.quandor.corvel", ".window-state.json")
        log = self.desktop.user_folder("AppData", "Local", "org.quandor.corvel", "logs", "corvel.log")
        self.addCleanup(lambda: state_file.unlink(missing_ok=True))
        # Asked first (wx closes the main window then), or, at a forced
        # log-off, only told.
        for mode in ("asked", "forced"):
            with self.subTest(mode):
                state_file.unlink(missing_ok=True)
                run = self.run_corvel("end session " + mode)
                window_with_title(self.desktop, (1360, 880), 90, "the main window")
                self.place_main(run, "move", "250", "120", "1100", "700",
                                until=lambda p: (p["x"], p["y"], p["width"], p["height"]) == (250, 120, 1100, 700))
                time.sleep(1)  # the move has settled
                backend = json.loads(run.record.read_text())["pid"]

                # Windows may end the process as soon as its windows have
                # answered, and does so here.
                ended = wine.run([BUILD / "end_session.exe", TITLE, windows_path(state_file), backend, mode],
                                 run.env, timeout=120)
                run.kill()
                self.assertEqual(ended.returncode, 0, ended.stderr.decode(errors="replace"))
                at_answer = json.loads(ended.stdout)
                self.assertTrue(at_answer["file_exists"], at_answer)
                self.assertFalse(at_answer["process_running"], at_answer)
                saved = json.loads(state_file.read_text(encoding="utf-8"))["main"]
                self.assertEqual([saved[k] for k in ("x", "y", "width", "height")], [250, 120, 1100, 700])
                # How the backend's tree was ended: Wine's taskkill refuses /T, and the job ends the rest.
                self.assertRegex(log.read_text(encoding="utf-8"),
                                 r"backend's tree: taskkill exited with 1; the \d+ processes left in its job "
                                 r"were ended")


class PackageTest(unittest.TestCase):
    def test_the_zip_ships_microsofts_loader_never_the_double(self):
        archives = sorted(BUILD.glob("Corvel-*-win-x64.zip"))
        self.assertEqual(len(archives), 1, "scripts/test makes the package before the tests")
        with zipfile.ZipFile(archives[0]) as archive:
            loaders = [n for n in archive.namelist() if n.lower().endswith("webview2loader.dll")]
            self.assertEqual(len(loaders), 1, loaders)
            shipped = archive.read(loaders[0])
            self.assertFalse([n for n in archive.namelist() if "double" in n.lower()])
        self.assertNotEqual(shipped, DOUBLE.read_bytes())
        self.assertEqual(shipped, (STAGE / "WebView2Loader.dll").read_bytes())


if __name__ == "__main__":
    unittest.main()
