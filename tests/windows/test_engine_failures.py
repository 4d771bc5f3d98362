"""Corvel.exe under Wine when WebView2's processes fail under its windows (the double's
process_failed, which behaves as the runtime does for each kind): a renderer that ended is
replaced by the page loaded again, a second end within a minute and a renderer silent for ten
seconds give the shell's page for a stopped page, and a browser that ended gives the window a new
web view on its address. One line per failure; the backend runs on; the window keeps its place.

CTest (windows preset) names the build folder and the staged install in CORVEL_WIN_BUILD and
CORVEL_WIN_STAGE."""

import base64
import json
import time
import unittest

from wine_desktop import (ASSET_COLOUR, ASSET_ORIGIN, BACKEND_COLOUR, LOADING_URL, SOURCE, DesktopTest, harness, mostly,
                          shot, window_with_title)

STOPPED_URL = ASSET_ORIGIN + "/page_stopped.html"
MAIN = "[corvel] web engine failure in the main window: "
RELOADED = MAIN + "renderer crashed; the page is loaded again"
GIVEN_UP = MAIN + "renderer crashed; the page is given up"


class EngineFailureTest(DesktopTest):
    def main_on_backend(self, run, name):
        main = window_with_title(self.desktop, (1360, 880), 90, "the main window")
        backend_url = f"http://127.0.0.1:{run.port()}/"
        self.painted(main, BACKEND_COLOUR, f"win-engine-{name}-main.png", "the backend's page")
        return main, backend_url, json.loads(run.record.read_text())["pid"]

    def navigated_after(self, run, seq, uri, what):
        return run.wait_for(lambda e: e.get("call") == "Navigate" and e.get("uri") == uri and e["seq"] > seq,
                            30, what)[0]

    def stopped_page_served(self, run, after):
        served = run.wait_for(lambda e: e.get("event") == "resource" and e.get("uri") == STOPPED_URL
                              and e["seq"] > after, 30, "the stopped page")[0]
        self.assertEqual(served["status"], 200)
        self.assertEqual(base64.b64decode(served["body"]), (SOURCE / "ui/page_stopped.html").read_bytes())
        return served

    def press(self, run, command, id):
        run.command(op="web_message", view=STOPPED_URL, source=STOPPED_URL,
                    json=json.dumps({"corvel_bridge": True, "id": id, "command": command, "args": {}}))

    def assert_untouched(self, run, main, backend, place):
        self.assertIsNone(run.process.poll())
        self.assertEqual(json.loads(run.record.read_text())["pid"], backend)
        self.assertEqual(len(run.launches.read_text().splitlines()), 1)
        self.assertNotEqual(run.processes("backend"), [])
        self.assertEqual(self.current(main).geometry, place)

    def end(self, run, main):
        self.desktop.x.close(main)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assertEqual(run.violations(), [])

    def test_an_ended_renderer_is_reloaded_and_a_second_end_gives_the_stopped_page(self):
        run = self.run_corvel("renderer ends")
        main, backend_url, backend = self.main_on_backend(run, "render")
        place = self.current(main).geometry

        seq = run.command_taken(op="process_failed", view=backend_url, kind="render_exited")
        self.navigated_after(run, seq, backend_url, "the page loaded again")
        self.painted(main, BACKEND_COLOUR, "win-engine-render-back.png", "the backend's page again")
        self.assertEqual(run.corvel_lines(), [RELOADED])
        self.assert_untouched(run, main, backend, place)

        seq = run.command_taken(op="process_failed", view=backend_url, kind="render_exited")
        served = self.stopped_page_served(run, seq)
        self.painted(main, ASSET_COLOUR, "win-engine-render-stopped.png", "the stopped page")
        self.assertEqual(run.corvel_lines(), [RELOADED, GIVEN_UP])
        self.assert_untouched(run, main, backend, place)

        # 重新載入 goes back to the address the window showed.
        self.press(run, "page.reload", 31)
        self.navigated_after(run, served["seq"], backend_url, "the stopped page's reload")
        self.painted(main, BACKEND_COLOUR, "win-engine-render-reloaded.png", "the backend's page once more")
        self.assert_untouched(run, main, backend, place)
        self.end(run, main)

    def test_a_renderer_out_of_memory_is_reloaded_and_named(self):
        run = self.run_corvel("renderer out of memory")
        main, backend_url, backend = self.main_on_backend(run, "memory")
        place = self.current(main).geometry
        seq = run.command_taken(op="process_failed", view=backend_url, kind="render_exited",
                               reason="out_of_memory")
        self.navigated_after(run, seq, backend_url, "the page loaded again")
        self.painted(main, BACKEND_COLOUR, "win-engine-memory-back.png", "the backend's page again")
        self.assertEqual(run.corvel_lines(), [MAIN + "renderer exceeded its memory limit; the page is loaded again"])
        self.assert_untouched(run, main, backend, place)
        self.end(run, main)

    def test_a_renderer_silent_for_ten_seconds_gives_the_stopped_page_whose_quit_ends_the_run(self):
        run = self.run_corvel("renderer silent")
        main, backend_url, backend = self.main_on_backend(run, "silent")
        place = self.current(main).geometry
        first = run.command_taken(op="process_failed", view=backend_url, kind="render_unresponsive")
        began = time.monotonic()
        # The runtime tells it again every few seconds while the renderer does not answer.
        while not [e for e in run.entries() if e.get("event") == "resource" and e.get("uri") == STOPPED_URL]:
            self.assertLess(time.monotonic() - began, 30, "no stopped page")
            time.sleep(2)
            run.command(op="process_failed", view=backend_url, kind="render_unresponsive")
        self.assertGreaterEqual(time.monotonic() - began, 10)
        self.stopped_page_served(run, first)
        self.painted(main, ASSET_COLOUR, "win-engine-silent-stopped.png", "the stopped page")
        self.assertEqual(run.corvel_lines(), [MAIN + "renderer unresponsive"])
        self.assert_untouched(run, main, backend, place)
        self.press(run, "page.quit", 32)
        self.assertEqual(run.wait_exit(60), 0, run.corvel_lines())
        self.assertEqual(run.violations(), [])

    def test_a_browser_that_ended_gives_the_main_window_a_new_view_on_its_address(self):
        run = self.run_corvel("browser ends")
        main, backend_url, backend = self.main_on_backend(run, "browser")
        place = self.current(main).geometry
        made = len(run.calls("CreateCoreWebView2EnvironmentWithOptions"))

        seq = run.command_taken(op="process_failed", view=backend_url, kind="browser_exited")
        run.wait_for(lambda e: e.get("event") == "browser_gone" and e["seq"] > seq, 20, "the old view closed")
        renewed = self.navigated_after(run, seq, backend_url, "a new view on the backend's address")["view"]
        self.assertEqual(len(run.calls("CreateCoreWebView2EnvironmentWithOptions")), made + 1)
        self.painted(main, BACKEND_COLOUR, "win-engine-browser-back.png", "the backend's page in the new view")
        self.assertEqual(run.corvel_lines(), [MAIN + "browser process exited; the page is loaded again"])
        self.assert_untouched(run, main, backend, place)
        # The window had the focus: the new page has the keyboard.
        run.wait_for(lambda e: e.get("controller") == renewed and e.get("call") == "MoveFocus", 20,
                     "the keyboard in the new view")
        # The new view is the window's own: it hears of the window's moves.
        mark = run.entries()[-1]["seq"]
        self.place_main(run, "move", "300", "200", "1360", "880")
        run.wait_for(lambda e: e["seq"] > mark and e.get("controller") == renewed
                     and e.get("call") == "NotifyParentWindowPositionChanged", 20, "the new view told of a move")
        main = harness.wait_until(lambda: (lambda w: w if w.geometry != place else None)(self.current(main)), 10,
                                  what="the moved window")
        place = main.geometry
        # And it is the main window's as the first was: an application's context menu (none on
        # the page itself), and a page's way to another origin stopped in it, the address going to
        # the browser.
        mark = run.entries()[-1]["seq"]
        run.command(op="context_menu", view=backend_url, target="page")
        shown = run.wait_for(lambda e: e["seq"] > mark and e.get("event") == "context_menu_shown", 20,
                             "the new view's context menu")[0]
        self.assertFalse(shown["shown"], shown)
        run.command(op="navigate", view=backend_url, uri="http://127.0.0.2:9/elsewhere")
        run.wait_for(lambda e: e["seq"] > mark and e.get("event") == "navigation_cancelled", 20,
                     "the new view's navigation to another origin cancelled")
        harness.wait_until(lambda: self.desktop.opened.exists()
                           and "http://127.0.0.2:9/elsewhere" in self.desktop.opened.read_text(), 30,
                           what="the browser asked for the other origin")

        # A second end within the minute is a loop: the new view shows the stopped page.
        seq = run.command_taken(op="process_failed", view=backend_url, kind="browser_exited")
        served = self.stopped_page_served(run, seq)
        self.painted(main, ASSET_COLOUR, "win-engine-browser-stopped.png", "the stopped page in a new view")
        # It stays: the new view's own first page does not come after it.
        time.sleep(2)
        self.assertEqual([e for e in run.calls("Navigate") if e["seq"] > served["seq"]], [])
        self.assertTrue(mostly(shot(self.desktop, main, "win-engine-browser-stopped-2.png"), ASSET_COLOUR))
        self.assertEqual(run.corvel_lines(), [MAIN + "browser process exited; the page is loaded again",
                                              MAIN + "browser process exited; the page is given up"])
        self.assert_untouched(run, main, backend, place)
        self.press(run, "page.reload", 33)
        self.navigated_after(run, served["seq"], backend_url, "the stopped page's reload")
        self.painted(main, BACKEND_COLOUR, "win-engine-browser-reloaded.png", "the backend's page again")
        self.end(run, main)

    def test_a_browser_that_ended_under_the_loading_window_gives_it_a_new_view(self):
        run = self.run_corvel("browser ends at start", backend_env={"VELKIN_SLOW_START": "12"})
        loading = window_with_title(self.desktop, (420, 280), 90, "the loading window")
        self.painted(loading, ASSET_COLOUR, "win-engine-loading.png", "the loading page")
        seq = run.command_taken(op="process_failed", view=LOADING_URL, kind="browser_exited")
        self.navigated_after(run, seq, LOADING_URL, "a new view on the loading page")
        self.painted(loading, ASSET_COLOUR, "win-engine-loading-back.png", "the loading page in the new view")
        # The start goes on: the main window shows the backend's page.
        main, _, _ = self.main_on_backend(run, "loading")
        self.assertEqual(run.corvel_lines(),
                         ["[corvel] web engine failure in the loading window: browser process exited; "
                          "the page is loaded again"])
        self.end(run, main)

    def test_a_browser_that_ends_as_the_loading_page_loads_gives_it_a_new_view_on_that_page(self):
        # wx hears of the page's content after the browser has ended, when the
        # old view can no longer say what it showed.
        run = self.run_corvel("browser ends as the page loads", backend_env={"VELKIN_SLOW_START": "12"},
                              fail={"browser_exits_at_content_loaded": LOADING_URL})
        loading = window_with_title(self.desktop, (420, 280), 90, "the loading window")
        ended = run.wait_for(lambda e: e.get("event") == "browser_exits_at_content_loaded", 30, "the browser's end")
        new_view = self.navigated_after(run, ended[0]["seq"], LOADING_URL, "a new view on the loading page")
        self.assertNotEqual(new_view["view"], ended[0]["view"])
        self.assertEqual([e for e in run.calls("Navigate") if e.get("uri") != LOADING_URL
                          and e["seq"] < new_view["seq"]], [])
        self.painted(loading, ASSET_COLOUR, "win-engine-loading-at-content.png", "the loading page in the new view")
        main, _, _ = self.main_on_backend(run, "loading-at-content")
        self.end(run, main)

    def test_a_loading_window_whose_new_view_cannot_be_made_ends_as_the_shell_failing(self):
        # The loading window's view is the first controller, the standby view the second: the
        # third, the loading window's new one, fails.
        run = self.run_corvel("browser ends, no new view", backend_env={"VELKIN_SLOW_START": "12"},
                              fail={"controller": "0x80004005", "controller_from": 3})
        loading = window_with_title(self.desktop, (420, 280), 90, "the loading window")
        self.painted(loading, ASSET_COLOUR, "win-engine-loading-2.png", "the loading page")
        run.wait_for(lambda e: e.get("event") == "completed" and e.get("of") == "CreateCoreWebView2Controller"
                     and e.get("controller") == 2, 30, "the standby view")
        run.command_taken(op="process_failed", view=LOADING_URL, kind="browser_exited")
        self.assertEqual(run.wait_exit(60), 101, run.corvel_lines())
        lines = run.corvel_lines()
        self.assertTrue(any(line.startswith("[corvel] 視窗外殼啟動失敗：") for line in lines), lines)
        self.assertEqual(run.processes("backend"), [])

    def test_a_main_window_whose_new_view_cannot_be_made_ends_as_the_shell_failing(self):
        # The loading window's view is the first controller, the standby view (the main window's)
        # the second: the third, the main window's new one, fails.
        run = self.run_corvel("browser ends, no new main view",
                              fail={"controller": "0x80004005", "controller_from": 3})
        _, backend_url, backend = self.main_on_backend(run, "no-new-view")
        self.assertNotEqual(run.processes("backend"), [])
        run.command_taken(op="process_failed", view=backend_url, kind="browser_exited")
        self.assertEqual(run.wait_exit(60), 101, run.corvel_lines())
        lines = run.corvel_lines()
        self.assertTrue(lines[-1].startswith("[corvel] 視窗外殼啟動失敗：a new web view after the browser ended: "
                                             "WebView2: CreateCoreWebView2Controller: "), lines)
        self.assertTrue(lines[-1].endswith("(0x80004005)"), lines)
        self.assertEqual(run.processes("backend"), [])


if __name__ == "__main__":
    unittest.main()
