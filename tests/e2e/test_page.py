"""The page inside the real program, driven through WebKitWebDriver."""

import http.server
import os
import signal
import threading
import unittest

from harness import DesktopTest, PROGRAM, wait_until
from webdriver import Session

APP = "shelf-mates://app/"


class LoopbackServer:
    """Counts every request that reaches it: none should, from the page."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class PageTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.page = Session(self.start_driver(), PROGRAM, ["--automation"])
        self.addCleanup(self.page.close)

    def test_square_corners_while_no_compositor_runs(self):
        """Without a compositor the window's see-through corners would keep
        stale pixels: the page is told, and told again when one starts or ends."""
        opaque = lambda: self.page.execute("return document.body.classList.contains('opaque')")
        self.page.wait_for(opaque, what="the page told there is no compositor")
        compositor = self.start("xcompmgr", log_name="compositor")
        self.page.wait_for(lambda: not opaque(), what="the page told a compositor runs")
        os.killpg(compositor.pid, signal.SIGTERM)
        compositor.wait(timeout=10)
        self.page.wait_for(opaque, what="the page told the compositor is gone")

    def test_the_page_loads_from_the_app_scheme_without_console_errors(self):
        self.assertEqual(self.page.url(), APP + "index.html")
        email = self.page.find("#gateEmail")
        # The e-mail pane is shown by a view operation from the core once the
        # page reported ready: both directions of the bridge work.
        self.page.wait_for(lambda: self.page.displayed(email), what="the e-mail pane")
        self.assertEqual(self.page.text(self.page.find("#gatecard h1")), "Shelf Mates")
        self.page.screenshot_to(self, "gate")

        # Its script runs and its style sheets apply, all from the app.
        self.assertEqual(self.page.execute("return typeof window.shelfMates"), "object")
        self.assertNotEqual(self.page.execute(
            "return getComputedStyle(document.body).backgroundColor"), "rgba(0, 0, 0, 0)")
        sources = self.page.execute("""return [...document.scripts].map(s => s.src)
            .concat([...document.styleSheets].map(s => s.href),
                    [...document.querySelectorAll('link[href]')].map(l => l.href))""")
        self.assertTrue(sources)
        for url in sources:
            self.assertTrue(url.startswith(APP), url)
        log = self.output(self.driver)
        self.assertNotIn("page error", log)
        self.assertNotIn("page message dropped", log)

    def test_no_request_leaves_the_app(self):
        server = LoopbackServer()
        self.addCleanup(server.stop)
        self.page.wait_for(lambda: self.page.displayed(self.page.find("#gateEmail")),
                           what="the e-mail pane")
        self.page.execute("""
            const url = arguments[0];
            const img = document.createElement('img'); img.src = url + '/image';
            document.body.appendChild(img);
            const script = document.createElement('script'); script.src = url + '/script.js';
            document.head.appendChild(script);
            const inline = document.createElement('script');
            inline.textContent = 'document.title = "injected"';
            document.head.appendChild(inline);
            fetch(url + '/fetch').catch(() => {});
            window.open(url + '/window');
            location.href = url + '/navigate';
        """, server.url)
        wait_until(lambda: "navigation refused" in self.output(self.driver), 20,
                   "the refused navigation")
        self.assertEqual(server.requests, [])
        self.assertEqual(self.page.url(), APP + "index.html")
        self.assertEqual(self.page.execute("return document.title"), "Shelf Mates")
        # The page itself saw each attempt fail.
        for blocked in ("img-src", "script-src-elem", "connect-src"):
            self.assertIn(f"page error: blocked by {blocked}", self.output(self.driver))


if __name__ == "__main__":
    unittest.main()
