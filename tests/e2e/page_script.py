"""Runs script in a page of the real binary through WebKit's remote inspector.

A shell started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port> lists its
pages at that address; each page takes inspector commands over a WebSocket.
Nothing in the shell is changed for this: it is WebKitGTK's own switch.
"""

import html
import json
import re
import time
import urllib.request

import websocket

from harness import free_port, wait_until

TARGET = re.compile(r"""<div class="targeturl">([^<]*)</div>.*?Main\.html\?ws=' \+ window\.location\.host \+ '([^']+)'""",
                    re.S)


def inspector_env():
    """The environment switch and the address to pass to PageScript."""
    port = free_port()
    return {"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"}, port


def targets(port):
    """(page address, socket path) of every page the inspector lists."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=2) as answer:
            text = answer.read().decode("utf-8", "replace")
    except OSError:
        return []
    return [(html.unescape(url), path) for url, path in TARGET.findall(text)]


class PageScript:
    """Script evaluation in the first listed page whose address starts with `url_prefix`."""

    def __init__(self, port, url_prefix, timeout=30):
        path = wait_until(lambda: next((p for u, p in targets(port) if u.startswith(url_prefix)), None),
                          timeout, step=0.2, what=f"an inspectable page at {url_prefix}")
        self.socket = websocket.create_connection(f"ws://127.0.0.1:{port}{path}", timeout=timeout)
        self.target = None
        self.next_id = 0
        while self.target is None:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Target.targetCreated":
                self.target = message["params"]["targetInfo"]["targetId"]

    def close(self):
        self.socket.close()

    def evaluate(self, expression, user_gesture=False):
        """The expression's value, returned by value; with `user_gesture` it runs as if the user
        had just clicked (what a page needs to open windows)."""
        self.next_id += 1
        params = {"expression": expression, "returnByValue": True}
        if user_gesture:
            params["emulateUserGesture"] = True
        ask = {"id": self.next_id, "method": "Runtime.evaluate", "params": params}
        self.socket.send(json.dumps({"id": self.next_id, "method": "Target.sendMessageToTarget",
                                     "params": {"targetId": self.target, "message": json.dumps(ask)}}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            answer = json.loads(message["params"]["message"])
            if answer.get("id") != self.next_id:
                continue
            result = answer["result"]
            if result.get("wasThrown"):
                raise AssertionError(f"{expression} threw: {result['result'].get('description')}")
            return result["result"].get("value")

    def settle(self, promise_expression, timeout=15):
        """'ok:<JSON value>' or 'err:<message>' once the promise settles."""
        self.next_id += 1
        slot = f"__corvel_test_{self.next_id}"
        self.evaluate(f"window.{slot} = null; Promise.resolve().then(() => {promise_expression}).then("
                      f"v => window.{slot} = 'ok:' + JSON.stringify(v), "
                      f"e => window.{slot} = 'err:' + (e && e.message)); 0")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(f"window.{slot}")
            if value is not None:
                return value
            time.sleep(0.05)
        raise AssertionError(f"{promise_expression} did not settle in {timeout} s")

    def call(self, command, args=None):
        """What the shell answered to a bridge call made by the page's own script."""
        return self.settle(f"window.__corvel_bridge.invoke({json.dumps(command)}, {json.dumps(args or {})})")
