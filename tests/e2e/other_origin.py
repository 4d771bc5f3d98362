"""A second origin for the tests of the main window's navigation: a small
server of the test's own on 127.0.0.2 (another address than the backends'
127.0.0.1, so no port of theirs), which records what it is asked and answers
every page with a solid magenta."""
import http.server
import threading


class OtherOrigin:
    """A server on 127.0.0.2 whose pages are all a solid magenta."""

    def __init__(self, test):
        self.requested = []
        requested = self.requested

        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requested.append(self.path)
                body = b"<!doctype html><body style='margin:0;background:#ff00ff'>other</body>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Page)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        test.addCleanup(self.server.server_close)
        test.addCleanup(self.server.shutdown)
        self.origin = f"http://127.0.0.2:{self.server.server_address[1]}"

    def url(self, path):
        return self.origin + path
