"""Runs the shell on a display without a screen: takes screenshots of the
loading window and of the main window, then closes the main window and waits
for the shell to end."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))
import harness  # noqa: E402


class Cleanups:
    def __init__(self):
        self.calls = []

    def addCleanup(self, call):
        self.calls.append(call)

    def run(self):
        for call in reversed(self.calls):
            call()


def main(stage, out):
    harness.STAGE = Path(stage)
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    owner = Cleanups()
    try:
        session = harness.Session(owner, backend_env={"VELKIN_SLOW_START": "2"}).start()
        splash = session.loading_window()
        time.sleep(0.8)  # let the page paint
        session.display.screenshot().save(out / "1-loading-window.png")
        print(f"loading window: {splash.width}x{splash.height} at {splash.x},{splash.y}")
        main_window = session.main_window(timeout=60)
        time.sleep(1.0)
        session.display.screenshot().save(out / "2-main-window.png")
        print(f"main window: {main_window.width}x{main_window.height} at {main_window.x},{main_window.y}")
        session.display.close(main_window)
        status = session.wait_exit(30)
        print(f"the shell ended with status {status}")

        # The loading page follows the system's dark preference.
        dark = harness.Session(owner, backend_env={"VELKIN_SLOW_START": "30"},
                               env={"GTK_THEME": "Adwaita:dark"}).start()
        dark.loading_window()
        time.sleep(0.8)
        dark.display.screenshot().save(out / "3-loading-window-dark.png")
        dark.display.close(dark.loading_window())
        dark.wait_exit(30)
        print(f"screenshots in {out}")
        return status
    finally:
        owner.run()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
