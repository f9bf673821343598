"""The real program's pop-up on X11 with a window manager (openbox), brought
by the test hook to a page that was released while the window was hidden:
compact, at the top right, above other windows, as tall as its card, and
afterwards hidden again; shown again later, on top only as the person chose
and still on every workspace."""

import re
import subprocess
import unittest

from harness import wait_until
from own_program import OwnProgramTest

SCREEN = (1280, 1024)  # the harness's Xvfb screen; openbox keeps no panels


class OpenboxPopUpTest(OwnProgramTest):
    release_page_after = "2"

    def x(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout

    def geometry(self, window):
        g = dict(line.split("=") for line in self.x("xdotool", "getwindowgeometry", "--shell",
                                                    window).split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def test_the_first_pop_up_after_a_release_is_placed_and_leaves_the_window_as_it_was(self):
        self.start("openbox", "--sm-disable", log_name="openbox")
        self.start_own()
        self.sign_in_new_user("x11")
        self.on_duty_all_day()
        [window] = self.visible_windows()
        self.assertEqual(self.x("xprop", "-id", window, "WM_CLASS").split(" = ")[-1].strip(),
                         '"app.shelfmates.ShelfMates", "app.shelfmates.ShelfMates"')
        front = self.app.prop("frontOn", "checked")
        self.app.execute("document.getElementById('hideBtn').click()")
        wait_until(lambda: not self.visible_windows(), 10, "the window to hide")
        wait_until(lambda: not self.page_tree(), 30, "the page to be released")

        self.assertEqual(self.launch("--test-pop-up=water"), 0)
        [window] = wait_until(self.visible_windows, 30, "the pop-up to show the window")
        app = self.connect()
        app.wait_for(lambda: app.shown("stage") and app.attr("stage", "data-preview") != "1",
                     what="Gulp's pop-up")
        card = app.execute("return Math.ceil(document.getElementById('pop')"
                           ".getBoundingClientRect().height)")
        # The card measures itself once the new page has loaded, after the
        # placement rounds: the window still ends around it, at the top right.
        expected = (SCREEN[0] - 388, 16, 372, min(card + 20, 760))
        wait_until(lambda: self.geometry(window) == expected, 10,
                   f"the compact window at {expected} (at {self.geometry(window)})")
        self.assertIn("_NET_WM_STATE_ABOVE", self.x("xprop", "-id", window, "_NET_WM_STATE"))
        self.screenshot("x11-pop-up")

        app.click("doneBtn")
        wait_until(lambda: not self.visible_windows(), 10, "the window hidden again")
        self.assertEqual(self.launch(), 0)
        [window] = wait_until(self.visible_windows, 30, "the window shown again")
        wait_until(lambda: "= 4294967295" in self.x("xprop", "-id", window, "_NET_WM_DESKTOP"),
                   10, "the window on every workspace")
        above = "_NET_WM_STATE_ABOVE" in self.x("xprop", "-id", window, "_NET_WM_STATE")
        self.assertEqual(above, front, "on top other than the person chose")


if __name__ == "__main__":
    unittest.main()
