"""Only our own backend is shown, and it is reached directly: a program that takes the port before
the backend binds it answers the health check in vain, and a proxy named in the environment without
exceptions for loopback stands neither between the window and the backend nor in the backend's way."""

import http.server
import os
import threading
import time
import unittest

from harness import ShellTest, free_port, wait_until

ENDED = "後端在就緒前結束（結束代碼 1）。請再開一次；持續失敗請聯絡開發者。"
FOREIGN_PAGE = b"<html><body style='background:#ff00ff'>not the backend</body></html>"


class ForeignServer:
    """Answers every GET with 200 and a magenta page, and notes the paths asked for."""

    def __init__(self, port):
        paths = self.paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(FOREIGN_PAGE)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ListenerTrustTest(ShellTest):
    def test_a_foreign_program_on_the_port_is_never_shown(self):
        session = self.session(backend_env={"VELKIN_BIND_DELAY": "3"})
        session.start()
        # The backend has started and waits; its port is taken from under it.
        port = int(session.backend_record()["argv"][1])
        foreign = ForeignServer(port)
        self.addCleanup(foreign.close)
        window = session.loading_window()

        wide_windows = []

        def reported():
            wide_windows.extend(w for w in session.windows() if w.mapped and w.width > 420)
            return ENDED in session.stderr_text()
        wait_until(reported, 30, step=0.05, what="the backend's failure to bind")
        self.assert_error_page(session, window, "foreign_listener.png")
        time.sleep(1)  # a main window made late would be here by now
        wide_windows.extend(w for w in session.windows() if w.mapped and w.width > 420)

        self.assertEqual(wide_windows, [])
        self.assertTrue(foreign.paths, "the probe never reached the foreign program")
        self.assertEqual(set(foreign.paths), {"/health"})
        self.assertEqual(session.corvel_lines(), [
            f"[corvel] port {port} is answered by another program (pid {os.getpid()} "
            f"{open('/proc/self/comm').read().strip()}), not by the backend: its pages are not opened",
            f"[corvel] {ENDED}",
        ])
        self.assertIn(f"cannot listen on 127.0.0.1:{port}", session.stderr_text())

    def test_a_proxy_without_exceptions_stands_not_between_window_and_backend(self):
        dead = f"http://127.0.0.1:{free_port()}"
        proxies = {"http_proxy": dead, "https_proxy": dead, "all_proxy": dead}
        session = self.session(env=proxies)
        session.start()
        self.revealed_main_window(session)
        self.assertEqual(session.backend_record()["proxy_variables"], proxies)
        self.assertEqual(session.corvel_lines(), [])


if __name__ == "__main__":
    unittest.main()
