"""The page released while the window is hidden: its window process and
WebKit's processes end, and the page comes back as it was (with what changed
elsewhere meanwhile) when the window shows again or a pop-up comes.

The program runs on its own (not launched by the driver, which would end it
with its session) with a WebDriver inspector address; a driver connects to
the window process at that address whenever there is one to drive."""

import os
import subprocess
import unittest

from account_backend import Backend
from harness import DesktopTest, descendants, free_port, listening, wait_until
from own_program import sign_in_new_user
from signed_in import App

WINDOW_PROGRAM = "shelf-mates-window"
WEBKIT_PROCESSES = ("WebKitWebProcess", "WebKitNetworkProcess")


class ReleaseTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.backend = Backend()
        self.env.update(self.backend.env)
        self.env["TZ"] = "UTC"
        self.inspector = free_port()
        self.env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector}"
        self.env["SHELF_MATES_RELEASE_PAGE_AFTER"] = "2"
        self.program = self.start_program("--automation")
        self.app = None

    def connect(self):
        """A driver session on the window process now running."""
        wait_until(lambda: listening(self.inspector), 30, "the page's inspector")
        port = free_port()
        self.start("WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{self.inspector}",
                   log_name="driver")
        wait_until(lambda: listening(port), 20, "WebKitWebDriver")
        self.app = App(port, "shelf-mates", [])
        self.addCleanup(self.app.close)
        return self.app

    def page_tree(self):
        [core] = self.program_pids()
        return [n for _, n in descendants(core) if n == WINDOW_PROGRAM or n in WEBKIT_PROCESSES]

    def hide_and_wait_for_release(self, releases):
        # A script's click: WebDriver's own waits for a frame the hidden window never paints.
        self.app.execute("document.getElementById('hideBtn').click()")
        wait_until(lambda: not self.visible_windows(), 10, "the window to hide")
        wait_until(lambda: self.output(self.program).count("releasing the page") == releases, 30,
                   "the page to be released")
        wait_until(lambda: not self.page_tree(), 20, "the page's processes to end")
        self.app.close()

    def test_the_page_comes_back_as_it_was_on_show_and_for_a_pop_up(self):
        self.wait_for_output(self.program, "page ready")
        app = self.connect()
        email = sign_in_new_user(app, self.backend, "release")

        # Something of the user's own to find again: a memo, and Tick due in
        # the minute after next, all day.
        app.click("settingsBtn")
        app.wait_shown("settings")
        if app.prop("workOn", "checked"):
            app.click("workOn")
        tick_at = app.set_tick_ahead(2)
        app.type("memoText", "Water the basil")
        app.click("memoSave")
        app.wait_for(lambda: "Water the basil" in app.text_of("memoList"), what="the memo")
        app.click("backBtn")
        app.wait_shown("home")
        before = {i: app.text_of(i) for i in ("what-water", "what-eyes", "todaySum", "tallyList")}

        self.hide_and_wait_for_release(1)
        # Meanwhile, on another device: a new streak target.
        other = self.backend.sign_in(email)
        self.backend.upsert("settings", {"user_id": other["user"]["id"], "streak_target": 42},
                            other["access_token"])

        # A second launch shows the window: a new page, drawn as the last,
        # which then learns of the other device's change.
        self.assertEqual(self.start_program().wait(timeout=30), 0)
        wait_until(lambda: self.visible_windows(), 20, "the window to show")
        wait_until(lambda: self.output(self.program).count("page ready") >= 2, 30,
                   "the new page")
        app = self.connect()
        app.wait_shown("home")
        self.assertEqual({i: app.text_of(i) for i in before}, before)
        app.click("settingsBtn")
        app.wait_shown("settings")
        app.wait_for(lambda: app.value_of("targetIn") == "42", timeout=30,
                     what="the other device's target")
        self.assertEqual(app.value_of("at-clock"), tick_at)
        self.assertIn("Water the basil", app.text_of("memoList"))
        app.click("backBtn")
        app.wait_shown("home")

        # Hidden and released again, Tick's pop-up brings the page back.
        self.hide_and_wait_for_release(2)
        wait_until(lambda: self.visible_windows(), 150, "Tick's pop-up to show the window")
        app = self.connect()
        app.wait_for(lambda: app.shown("stage") and app.attr("stage", "data-preview") != "1",
                     what="Tick's pop-up on the new page")
        self.screenshot("release-pop-up-after-release")
        app.click("doneBtn")
        app.wait_gone("stage")
        self.assertEqual(self.program.poll(), None)


if __name__ == "__main__":
    unittest.main()
