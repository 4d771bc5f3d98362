"""A service worker that a backend page registers ends with the run: in the next run, on the same
port and so the same origin, the main window shows the backend's own page, not the worker's."""

import unittest

from harness import ShellTest, pixels_near, save, shows_page, wait_until
from page_script import PageScript, inspector_env

WORKER_PAGE = (255, 0, 255)


class ServiceWorkerTest(ShellTest):
    def test_a_worker_registered_in_one_run_does_not_answer_the_next(self):
        session = self.session()
        env, inspector = inspector_env()
        session.env.update(env)

        session.start()
        main = self.revealed_main_window(session)
        page = PageScript(inspector, "http://127.0.0.1:")
        self.assertEqual(page.settle(
            "navigator.serviceWorker.register('/service-worker.js', {scope: '/'})"
            ".then(() => navigator.serviceWorker.ready).then(() => 'registered')"), 'ok:"registered"')
        # The worker is in charge now: a reload gets its page. Without this
        # the test would show nothing.
        page.evaluate("location.reload(); 0")
        page.close()
        worker = wait_until(lambda: (lambda i: i if len(pixels_near(i, WORKER_PAGE)) > 10000 else None)(
            session.display.window_image(main)), 30, step=0.2, what="the worker's page in the main window")
        save(worker, "service-worker-first-run.png")
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())

        session.start()  # the same home, the same port: the same origin
        main = session.main_window(timeout=60)
        image = wait_until(lambda: (lambda i: i if shows_page(i) else None)(
            session.display.window_image(main)), 30, step=0.2, what="the backend's page")
        save(image, "service-worker-next-run.png")
        self.assertEqual(pixels_near(image, WORKER_PAGE), [])
        session.display.close(main)
        self.assertEqual(session.wait_exit(30), 0, session.stderr_text())


if __name__ == "__main__":
    unittest.main()
