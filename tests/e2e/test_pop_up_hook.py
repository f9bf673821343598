"""The test hook: a second launch with --test-pop-up=<buddy> makes the
running program's buddy due at once, and its real pop-up comes."""

import unittest

from harness import wait_until
from own_program import OwnProgramTest


class PopUpHookTest(OwnProgramTest):
    release_page_after = "2"

    def test_a_second_launch_brings_the_real_pop_up_even_to_a_released_page(self):
        self.start_own()
        self.sign_in_new_user("hook")
        self.on_duty_all_day()
        self.app.execute("document.getElementById('hideBtn').click()")
        wait_until(lambda: not self.visible_windows(), 10, "the window to hide")
        wait_until(lambda: not self.page_tree(), 30, "the page to be released")

        self.assertEqual(self.launch("--test-pop-up=water"), 0)
        wait_until(self.visible_windows, 30, "the pop-up to show the window")
        app = self.connect()
        app.wait_for(lambda: app.shown("stage") and app.attr("stage", "data-preview") != "1",
                     what="Gulp's pop-up")
        self.assertEqual(app.text_of("popTitle"), "Sip sip!")
        self.screenshot("hook-pop-up")
        app.click("doneBtn")
        app.wait_gone("stage")
        app.wait_for(lambda: app.text_of("todaySum").startswith("Today: 1"), what="Done counted")
        self.assertNotIn("warning", self.output(self.program).split("page ready", 1)[1])


if __name__ == "__main__":
    unittest.main()
